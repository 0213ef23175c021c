/*
 * Draws one symbol, with an optional disc behind it, in a frame sized wholly by the button's look.
 * The constructor and setLook both fix the widget to sizeHint, so a new look can resize the
 * button, while setSymbol only repaints and leaves the layout alone.
 */
#include "Views/Viewer/ViewerButton.h"

#include "Views/IconMap.h"
#include "Views/Theme.h"

#include <QPainter>

#include <cmath>

namespace tallowpin {

ViewerButton::ViewerButton(const QString& symbol, const Look& look, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
    , look_(look)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(sizeHint());
}

void ViewerButton::setSymbol(const QString& symbol)
{
    if (symbol_ == symbol)
        return;
    symbol_ = symbol;
    update();
}

void ViewerButton::setLook(const Look& look)
{
    look_ = look;
    setFixedSize(sizeHint());
    update();
}

QSize ViewerButton::sizeHint() const
{
    const double width = look_.width > 0 ? look_.width : look_.side;
    // Fractions round up so the frame is not cut short: 28.5 gives 29.
    return {int(std::ceil(width)), int(std::ceil(look_.side))};
}

void ViewerButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect());
    if (look_.circleOpacity > 0) {
        // The shorter side sets the diameter: a frame of 40 by 28 gets a circle of 28 at its
        // centre.
        const double d = std::min(frame.width(), frame.height());
        QRectF circle(0, 0, d, d);
        circle.moveCenter(frame.center());
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(Qt::white, look_.circleOpacity));
        painter.drawEllipse(circle);
    }
    const double opacity = isEnabled() ? look_.symbolOpacity : look_.disabledOpacity;
    IconMap::paintIcon(painter, frame, symbol_, look_.points, withOpacity(Qt::white, opacity));
}

} // namespace tallowpin

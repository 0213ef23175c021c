/*
 * Draws a round colour swatch and supplies two helpers, a thin divider and the escaping of menu
 * titles. The swatch's setters repaint only on a real change, and its colour string is turned into
 * a colour at each painting.
 */
#include "Views/Categories/CategoryButtons.h"

#include "Views/Components/Divider.h"
#include "Views/IconMap.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QEvent>
#include <QFontMetrics>

#include <QPainter>
#include <QPainterPath>

namespace tallowpin {

SwatchButton::SwatchButton(const QString& colorHex, double diameter, QWidget* parent)
    : QToolButton(parent), colorHex_(colorHex), diameter_(diameter)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Within the constructor this calls the class's own sizeHint, which needs diameter_ to be set
    // already.
    setFixedSize(sizeHint());
}

void SwatchButton::setColorHex(const QString& colorHex)
{
    if (colorHex == colorHex_)
        return;
    colorHex_ = colorHex;
    update();
}

void SwatchButton::setRinged(bool ringed)
{
    if (ringed == ringed_)
        return;
    ringed_ = ringed;
    update();
}

QSize SwatchButton::sizeHint() const
{
    // Rounded up so that a fractional diameter is not cut off: 12.5 gives a square of 13.
    const int side = int(std::ceil(diameter_));
    return QSize(side, side);
}

void SwatchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, diameter_, diameter_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hexColor(colorHex_));
    painter.drawEllipse(circle);
    if (ringed_) {
        QPen ring(withOpacity(Qt::white, 0.9), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 to either side of its path, hence the inset of 1.
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));   // inside the edge
    }
}

}   // namespace tallowpin

namespace tallowpin {

QWidget* sheetDivider(QWidget* parent)
{
    return new Divider(Divider::Look::row(0.5), parent);
}

QString menuTitle(const QString& name)
{
    QString escaped = name;
    // Qt menus read a single "&" as a shortcut mark and hide it.
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}   // namespace tallowpin

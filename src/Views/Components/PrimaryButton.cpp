#include "Views/Components/PrimaryButton.h"

#include "Views/Components/PaintedWidget.h"
#include "Views/UiFont.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tallowpin {

PrimaryButton::Look PrimaryButton::Look::prominent()
{
    return Look{};
}

PrimaryButton::Look PrimaryButton::Look::compact()
{
    Look look;
    look.points = 12;
    look.focus = Qt::TabFocus;
    look.pressedOpacity = 0.8;
    return look;
}

PrimaryButton::Look PrimaryButton::Look::plain()
{
    Look look;
    look.points = 12;
    look.weight = QFont::Medium;
    look.padding = QSizeF(6, 7);
    look.fill.reset();
    look.ink = Theme::textSecondary();
    look.disabledOpacity = 1.0;
    return look;
}

PrimaryButton::PrimaryButton(const QString& text, const Look& look, QWidget* parent)
    : QAbstractButton(parent), look_(look)
{
    setText(text);
    setFont(uiFont(look.points, look.weight));
    setFocusPolicy(look.focus);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent) : PrimaryButton(text, Look::prominent(), parent) {}

double PrimaryButton::drawnOpacity() const
{
    if (!isEnabled())
        return look_.disabledOpacity;
    return isDown() ? look_.pressedOpacity : 1.0;
}

QSize PrimaryButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return PaintedWidget::pixelSize(QSizeF(metrics.horizontalAdvance(text()) + 2 * look_.padding.width(),
                                           metrics.height() + 2 * look_.padding.height()));
}

void PrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    if (look_.fill) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), look_.radius, look_.radius);
        painter.fillPath(path, look_.fill->resolve(this));
    }
    painter.setFont(font());
    painter.setPen(look_.ink.resolve(this));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void PrimaryButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace tallowpin

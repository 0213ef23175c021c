/*
 * Paints one antialiased circle centred in a widget of fixed size, repainting when its colour
 * really changes.
 */
#include "Views/Components/StatusDot.h"

#include <QPainter>

#include <cmath>

namespace tallowpin {

StatusDot::StatusDot(double side, QWidget* parent) : PaintedWidget(parent), side_(side)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusDot::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QSize StatusDot::sizeHint() const
{
    // A fractional side is rounded up so the circle fits: 7.5 gives an 8 pixel widget with 0.25
    // left free on each side.
    const int side = int(std::ceil(side_));
    return {side, side};
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    const QRectF area = rect();
    painter.drawEllipse(QRectF(area.center().x() - side_ / 2, area.center().y() - side_ / 2, side_, side_));
}

}   // namespace tallowpin

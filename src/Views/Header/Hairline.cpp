/*
 * Filling the whole rectangle draws a line because the height is fixed at one pixel while the
 * width follows the layout.
 */
#include "Views/Header/Hairline.h"

#include "Views/Theme.h"

#include <QPainter>

namespace tallowpin {

Hairline::Hairline(QWidget* parent) : PaintedWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::border().resolve());
}

} // namespace tallowpin

/*
 * Paints a hairline in the theme's border colour, its thickness pinned to one logical pixel by the
 * constructor and its length left to the layout.
 */
#include "Views/Components/PaneDivider.h"

#include "Views/Theme.h"

#include <QPainter>

namespace tallowpin {

PaneDivider::PaneDivider(Qt::Orientation orientation, QWidget* parent)
    : PaintedWidget(parent), orientation_(orientation)
{
    if (orientation == Qt::Vertical)
        setFixedWidth(1);
    else
        setFixedHeight(1);
}

void PaneDivider::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::border().resolve(palette()));
}

} // namespace tallowpin

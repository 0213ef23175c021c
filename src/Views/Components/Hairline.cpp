/*
 * Paints a one-pixel rule in the theme's border colour, looked up at each paint so that a palette
 * change shows.
 */
#include "Views/Components/Hairline.h"

#include "Views/Theme.h"

#include <QPainter>

namespace tallowpin {

Hairline::Hairline(QWidget* parent) : Hairline(1, 0, parent) {}

Hairline::Hairline(double opacity, double indent, QWidget* parent)
    : PaintedWidget(parent), opacity_(opacity), indent_(indent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int from = int(indent_);
    // The indent is on the leading side: with width 200 and indent 12, x runs from 12 to 199, or
    // from 0 to 187 right to left.
    const QRect line = layoutDirection() == Qt::RightToLeft ? QRect(0, 0, width() - from, 1)
                                                             : QRect(from, 0, width() - from, 1);
    painter.fillRect(line, withOpacity(Theme::border().resolve(palette()), opacity_));
}

} // namespace tallowpin

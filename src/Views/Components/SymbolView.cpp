/*
 * Draws one icon, its colour resolved against the widget's palette at each paint, in a fixed
 * square sized from the point size alone.
 */
#include "Views/Components/SymbolView.h"

#include "Views/IconMap.h"

#include <QPainter>

namespace tallowpin {

SymbolView::SymbolView(const QString& symbol, double points, const DynamicColor& color, double opacity, QWidget* parent)
    : PaintedWidget(parent), symbol_(symbol), points_(points), color_(color), opacity_(opacity)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A fixed colour is stored as a DynamicColor with two equal halves, so painting has one path for
// both kinds.
SymbolView::SymbolView(const QString& symbol, double points, const QColor& color, QWidget* parent)
    : SymbolView(symbol, points, DynamicColor{color, color}, 1, parent)
{}

// The size does not depend on the symbol, so a repaint is enough and no layout is asked for.
void SymbolView::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

QSize SymbolView::sizeHint() const
{
    const double side = IconMap::glyphSide(points_);
    return pixelSize(QSizeF(side, side));
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    IconMap::paintIcon(painter, rect(), symbol_, points_, withOpacity(color_.resolve(this), opacity_));
}

}   // namespace tallowpin

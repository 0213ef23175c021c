#include "Views/Components/StatLabel.h"

#include "Views/Components/Painting.h"

#include <QPainter>

#include <cmath>

namespace tallowpin {

StatLabel::StatLabel(const QString& symbol, qint64 value, QWidget* parent)
    : PaintedWidget(parent), symbol_(symbol), value_(value)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatLabel::setValue(qint64 value)
{
    if (value == value_)
        return;
    value_ = value;
    updateGeometry();
    update();
}

void StatLabel::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

QSize StatLabel::sizeHint() const
{
    return pixelSize(Paint::statLabelSize(symbol_, value_));
}

void StatLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint::paintStatLabel(painter, QPointF(0, 0), symbol_, value_);
}

} // namespace tallowpin

/*
 * Shows a symbol beside a compact count, with the measuring and drawing both done by the Paint
 * helpers. sizeHint and paintEvent pass the same symbol, value and point sizes, which keeps the
 * reserved room and the drawn content in step. The setters all go through setStat, the one place
 * that decides whether to lay out or repaint.
 */
#include "Views/Components/StatLabel.h"

#include "Views/Components/CompactFormat.h"
#include "Views/Components/Painting.h"

#include <QPainter>

namespace tallowpin {

StatLabel::Look StatLabel::Look::compact(const DynamicColor& color)
{
    return {9.5, 10.5, color};
}

StatLabel::StatLabel(const QString& symbol, qint64 value, QWidget* parent) : StatLabel(Look{}, symbol, value, parent) {}

StatLabel::StatLabel(const Look& look, const QString& symbol, qint64 value, QWidget* parent)
    : PaintedWidget(parent), look_(look), symbol_(symbol), value_(value)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatLabel::setValue(qint64 value)
{
    setStat(symbol_, value);
}

void StatLabel::setSymbol(const QString& symbol)
{
    setStat(symbol, value_);
}

void StatLabel::setStat(const QString& symbol, qint64 value)
{
    // Setting the same pair again costs neither a layout pass nor a repaint, so callers may
    // refresh on every change of state.
    if (symbol == symbol_ && value == value_)
        return;
    const bool resized = value != value_;
    symbol_ = symbol;
    value_ = value;
    if (resized)
        updateGeometry();
    update();
}

QString StatLabel::text() const
{
    return compactFormatted(value_);
}

QSize StatLabel::sizeHint() const
{
    return pixelSize(Paint::statLabelSize(symbol_, value_, {look_.symbolPoints, look_.textPoints}));
}

void StatLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint::paintStatLabel(painter, QPointF(0, 0), symbol_, value_, {look_.symbolPoints, look_.textPoints},
                          look_.color.resolve(painter));
}

}   // namespace tallowpin

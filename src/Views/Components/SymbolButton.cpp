#include "Views/Components/SymbolButton.h"

#include "Views/IconMap.h"

#include <QEvent>
#include <QPainter>

namespace tallowpin {

SymbolButton::SymbolButton(const QString& symbol, double points, QSize frame, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), points_(points), frame_(frame), color_(Theme::textSecondary())
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(frame);
    setCursor(Qt::ArrowCursor);
}

void SymbolButton::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void SymbolButton::setColor(const DynamicColor& color, double opacity)
{
    color_ = color;
    opacity_ = opacity;
    update();
}

void SymbolButton::setFixedColor(const QColor& color)
{
    setColor(DynamicColor{color, color});
}

void SymbolButton::setRotation(double degrees)
{
    if (degrees == rotation_)
        return;
    rotation_ = degrees;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QColor ink = withOpacity(color_.resolve(this), opacity_);
    if (isDown())
        ink = withOpacity(ink, 0.6);
    const QRectF area(rect());
    if (rotation_ != 0) {
        painter.translate(area.center());
        painter.rotate(rotation_);
        painter.translate(-area.center());
    }
    IconMap::paintIcon(painter, area, symbol_, points_, ink);
}

bool SymbolButton::hitButton(const QPoint& pos) const
{
    if (!round_)
        return rect().contains(pos);
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    const double r = std::min(width(), height()) / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void SymbolButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace tallowpin

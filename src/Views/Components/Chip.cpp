/*
 * A capsule whose behaviour is set by its Look: the factories fill in sizes, colour source, click
 * handling and pixel rounding, and the methods read those flags. The size hint, the cutting of the
 * text and the painting use the same sizes and symbol flag, so they agree with each other. New
 * content updates the geometry, while a new colour only repaints.
 */
#include "Views/Components/Chip.h"

#include "Views/ThemeInk.h"

#include <QMouseEvent>
#include <QPainter>

namespace tallowpin {

Chip::Look Chip::Look::tag(bool answersClicks)
{
    Look look;
    look.answersClicks = answersClicks;
    return look;
}

Chip::Look Chip::Look::mediaLabel()
{
    Look look = tag(true);
    look.wholePixels = true;
    return look;
}

Chip::Look Chip::Look::category(bool compact)
{
    Look look;
    look.sizes = Paint::categoryChipSizes(compact);
    look.ownColor = true;
    look.keepsSymbolPlace = true;
    return look;
}

Chip::Chip(const Look& look, const QString& symbol, const QString& text, QWidget* parent)
    : PaintedWidget(parent), look_(look), symbol_(symbol), text_(text), color_(hexColor(QString()))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (look.answersClicks)
        setCursor(Qt::PointingHandCursor);
    // The text is painted rather than held by a label, so assistive tools learn it only from this
    // name.
    setAccessibleName(text);
}

void Chip::setCategory(const Category& category)
{
    // Both setters skip equal values, so a category that changes only its colour causes no new
    // layout.
    setContent(category.symbol, category.name);
    setColor(hexColor(category.colorHex));
}

void Chip::setContent(const QString& symbol, const QString& text)
{
    if (symbol == symbol_ && text == text_)
        return;
    symbol_ = symbol;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void Chip::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QColor Chip::fillColor() const
{
    return look_.ownColor ? Theme::chipFill(color_) : look_.fill.resolve(this);
}

QColor Chip::inkColor() const
{
    return look_.ownColor ? Theme::chipInk(color_, Theme::isDark(this)) : look_.ink.resolve(this);
}

QSize Chip::sizeHint() const
{
    return pixelSize(Paint::chipSize(look_.sizes, withSymbol(), text_, look_.wholePixels));
}

QString Chip::shownText() const
{
    // Cut only when squeezed below its size: measured by advance, the text may be drawn a little wider.
    const double room = width() >= sizeHint().width() ? Paint::unbounded : width();
    return Paint::chipText(look_.sizes, withSymbol(), text_, room);
}

void Chip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QString shown = shownText();
    // Outside whole-pixel looks the capsule is measured from the shown text, so it shrinks with a
    // text that has been cut.
    const QRectF capsule =
        look_.wholePixels ? QRectF(rect()) : QRectF(QPointF(0, 0), Paint::chipSize(look_.sizes, withSymbol(), shown));
    // With keepsSymbolPlace an empty symbol is still passed as a string, not as nullopt, which is
    // how the painter can tell a kept place from none.
    Paint::paintChip(painter, capsule, look_.sizes, withSymbol() ? std::optional<QString>(symbol_) : std::nullopt,
                     shown, fillColor(), inkColor());
}

void Chip::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must fall inside the chip, so pressing it and dragging away cancels the click.
    if (look_.answersClicks && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    PaintedWidget::mouseReleaseEvent(event);
}

}   // namespace tallowpin

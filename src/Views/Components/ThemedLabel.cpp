/*
 * Keeps a QLabel's palette in a theme colour and can draw its text as one shortened line. Colour
 * changes go through applyColor, which also runs when the palette changes, so the label follows a
 * switch of appearance. When elided, paintEvent draws the line itself and remembers it in
 * shownLine_, and resizeEvent compares against that to decide on a full repaint.
 */
#include "Views/Components/ThemedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace tallowpin {

ThemedLabel::ThemedLabel(const QFont& font, const DynamicColor& color, double opacity, QWidget* parent)
    : ThemedLabel(QString(), font, color, opacity, parent)
{}

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, const DynamicColor& color, double opacity,
                         QWidget* parent)
    : QLabel(parent), color_(color), opacity_(opacity)
{
    // The format is set before any text arrives, so markup in the text is never interpreted.
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
    applyColor();
}

ThemedLabel::ThemedLabel(const QString& text, const DynamicColor& color, QWidget* parent)
    : QLabel(parent), color_(color), opacity_(1.0)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    applyColor();
}

void ThemedLabel::setFixedColor(const QColor& color)
{
    setColor(DynamicColor{color, color});
}

void ThemedLabel::setColor(const DynamicColor& color, double opacity)
{
    color_ = color;
    opacity_ = opacity;
    applyColor();
}

void ThemedLabel::setElided(bool elided)
{
    elided_ = elided;
    updateGeometry();
    update();
}

void ThemedLabel::setSelectable(bool selectable)
{
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                       : Qt::NoTextInteraction);
    if (selectable)
        setCursor(Qt::IBeamCursor);
}

// An elided label may shrink to 40 pixels: a natural width of 200 becomes 40, while 25 stays 25.
// The height is kept.
QSize ThemedLabel::minimumSizeHint() const
{
    const QSize natural = QLabel::minimumSizeHint();
    return elided_ ? QSize(std::min(natural.width(), 40), natural.height()) : natural;
}

void ThemedLabel::paintEvent(QPaintEvent* event)
{
    if (!elided_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Stored for resizeEvent, which needs to know what is on the screen now.
    shownLine_ = cutLine();
    painter.setPen(palette().color(QPalette::WindowText));
    // As a label that is not cut: the line reads in its own direction, the alignment following it.
    const int direction = shownLine_.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine | direction, shownLine_);
}

QString ThemedLabel::cutLine() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ThemedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // With static contents Qt repaints only the newly exposed area, which would leave the old cut
    // and its ellipsis standing. A line cut the same way at the new width needs no full repaint.
    if (elided_ && testAttribute(Qt::WA_StaticContents) && cutLine() != shownLine_)
        update();
}

void ThemedLabel::applyColor()
{
    // Setting the same palette again sends no event, so this settles after one round. The colour
    // follows the palette the label sits in: its own text roles are the ones written here.
    QPalette p = palette();
    // Resolved against the parent, because this label's own palette already holds the colours
    // written by the previous call.
    const QColor color = withOpacity(color_.resolve(parentWidget()), opacity_);
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

void ThemedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        applyColor();
}

}   // namespace tallowpin

/*
 * Shows plain text in a theme colour with an opacity, which is resolved into the palette again
 * when the application's palette changes. In elided mode it paints the line itself, cut with an
 * ellipsis to the width at hand.
 */
#include "Views/Header/ThemedLabel.h"

#include <QEvent>
#include <QPainter>

namespace tallowpin {

ThemedLabel::ThemedLabel(const QFont& font, const DynamicColor& color, double opacity, QWidget* parent)
    : QLabel(parent), color_(color), opacity_(opacity)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    applyColor();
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

QSize ThemedLabel::minimumSizeHint() const
{
    const QSize natural = QLabel::minimumSizeHint();
    // Elided text can be cut, so 40 is enough: a natural width of 200 becomes 40, while 25 stays
    // 25.
    return elided_ ? QSize(std::min(natural.width(), 40), natural.height()) : natural;
}

void ThemedLabel::paintEvent(QPaintEvent* event)
{
    if (!elided_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString line = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, line);
}

void ThemedLabel::applyColor()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, withOpacity(color_.resolve(), opacity_));
    setPalette(p);
}

void ThemedLabel::changeEvent(QEvent* event)
{
    // applyColor's setPalette raises PaletteChange, so answering that event too would call back
    // into itself.
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColor();
    QLabel::changeEvent(event);
}

} // namespace tallowpin

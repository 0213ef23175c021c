/*
 * Paints a symbol, a title and hint lines as one vertically centred block. paintEvent() makes two
 * passes over the content: it measures every wrapped text to find the total height, then draws
 * downwards from the top edge that follows from it. Both passes must use the same fonts, width and
 * flags, or the texts would no longer fit the boxes measured for them.
 */
#include "Views/Components/CenteredNotice.h"

#include "Views/IconMap.h"
#include "Views/Theme.h"
#include "Views/UiFont.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tallowpin {

namespace {

constexpr double spacing = 10;
constexpr double sidePadding = 24;
constexpr double symbolPoints = 28;
constexpr double titlePoints = 14;
constexpr double linePoints = 12;

// Shared by measuring and drawing, so that lines break at the same places in both.
constexpr int wrapFlags = Qt::AlignHCenter | Qt::TextWordWrap;

}   // namespace

CenteredNotice::CenteredNotice(Content content, QWidget* parent) : PaintedWidget(parent), content_(std::move(content))
{}

void CenteredNotice::setContent(Content content)
{
    content_ = std::move(content);
    update();
}

void CenteredNotice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Held at 0 when the widget is narrower than the two paddings, 48 points together.
    const double width = std::max(0.0, double(this->width()) - 2 * sidePadding);
    const QFont titleFont = uiFont(titlePoints, QFont::DemiBold);
    const QFont lineFont = uiFont(linePoints);

    // Measure first, so the whole block sits in the middle.
    const double symbolSide = content_.symbol.isEmpty() ? 0 : IconMap::glyphSide(symbolPoints);
    // The height of 1e6 is as good as unlimited, so only the width makes the text wrap.
    const QRectF titleBox = QFontMetricsF(titleFont).boundingRect(QRectF(0, 0, width, 1e6), wrapFlags, content_.title);
    QList<QRectF> lineBoxes;
    for (const QString& line : content_.lines)
        lineBoxes.append(QFontMetricsF(lineFont).boundingRect(QRectF(0, 0, width, 1e6), wrapFlags, line));
    double total = titleBox.height();
    if (symbolSide > 0)
        total += symbolSide + spacing;
    for (const QRectF& box : lineBoxes)
        total += spacing + box.height();

    // Negative when the block is taller than the widget, which then overflows equally at top and
    // bottom.
    double y = (height() - total) / 2;
    if (symbolSide > 0) {
        const QColor faint = withOpacity(Theme::textSecondary().resolve(palette()), 0.4);
        IconMap::paintIcon(p, QRectF((this->width() - symbolSide) / 2, y, symbolSide, symbolSide), content_.symbol,
                           symbolPoints, faint);
        y += symbolSide + spacing;
    }
    p.setFont(titleFont);
    p.setPen(Theme::textPrimary().resolve(palette()));
    p.drawText(QRectF(sidePadding, y, width, titleBox.height()), wrapFlags, content_.title);
    y += titleBox.height();
    p.setFont(lineFont);
    p.setPen(Theme::textSecondary().resolve(palette()));
    for (int i = 0; i < lineBoxes.size(); ++i) {
        y += spacing;
        p.drawText(QRectF(sidePadding, y, width, lineBoxes[i].height()), wrapFlags, content_.lines[i]);
        y += lineBoxes[i].height();
    }
}

}   // namespace tallowpin

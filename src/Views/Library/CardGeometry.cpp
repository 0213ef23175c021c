#include "Views/Library/CardGeometry.h"

#include "Views/IconMap.h"
#include "Views/UiFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tallowpin {

CardGeometry::CardGeometry(int cachedTexts) : texts_(cachedTexts) {}

double CardGeometry::aspectRatio(const MediaItem& item)
{
    if (item.width && item.height && *item.width > 0 && *item.height > 0)
        return double(*item.width) / double(*item.height);
    return defaultAspectRatio;
}

double CardGeometry::mediaHeight(const Bookmark& bookmark, double columnWidth)
{
    if (bookmark.media.isEmpty())
        return 0;
    const double height = columnWidth / aspectRatio(bookmark.media.first());
    return std::clamp(height, minMediaHeight, maxMediaHeight);
}

double CardGeometry::thumbnailPoints(const Bookmark& bookmark, double columnWidth)
{
    if (bookmark.media.isEmpty() || !(columnWidth > 0))
        return 0;
    const double ratio = aspectRatio(bookmark.media.first());
    const double box = mediaHeight(bookmark, columnWidth);
    // Filling the box, the image is as tall as the larger of the box and the width at its ratio.
    const double shownHeight = std::max(box, columnWidth / ratio);
    const double longest = std::max(shownHeight, shownHeight * ratio);
    return std::min(maxThumbnailPoints, std::ceil(longest / thumbnailStep) * thumbnailStep);
}

int CardGeometry::maxTextLines(const Bookmark& bookmark)
{
    return bookmark.media.isEmpty() ? linesWithoutMedia : linesUnderMedia;
}

QFont CardGeometry::textFont()
{
    static const QFont font = uiFont(textPoints);
    return font;
}

double CardGeometry::textLineHeight()
{
    static const double height = QFontMetricsF(textFont()).height();
    return height;
}

namespace {

// Right-to-left characters are ordered by the line drawn on its own; such texts are drawn from
// their strings.
bool hasRightToLeft(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x0590)
            continue;
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

CardGeometry::ShapedLine shapedLine(const QTextLine& line)
{
    return {line.glyphRuns(), line.ascent()};
}

// A line of its own (the one cut with "…"), shaped as drawing its string would.
CardGeometry::ShapedLine shapedAlone(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? shapedLine(line) : CardGeometry::ShapedLine{};
}

} // namespace

void CardGeometry::draw(QPainter& painter, const TextBlock& block, QPointF topLeft, double step)
{
    const double ascent = QFontMetricsF(textFont()).ascent();
    const bool shaped = block.shaped.size() == block.lines.size();
    painter.setFont(textFont());
    for (qsizetype i = 0; i < block.lines.size(); ++i) {
        const double baseline = topLeft.y() + i * step + ascent;
        if (!shaped) {
            painter.drawText(QPointF(topLeft.x(), baseline), block.lines[i]);
            continue;
        }
        const ShapedLine& line = block.shaped[i];
        for (const QGlyphRun& run : line.runs)
            painter.drawGlyphRun(QPointF(topLeft.x(), baseline - line.ascent), run);
    }
}

CardGeometry::TextBlock CardGeometry::measure(const QString& text, double width, int maxLines, double lineSpacing,
                                              bool shape)
{
    TextBlock block;
    if (text.isEmpty() || width <= 0)
        return block;
    const QFont font = textFont();
    // No more of a long text is shaped than the lines shown can hold, even in the narrowest glyphs.
    const qsizetype room = qsizetype(maxLines + 1) * qsizetype(std::ceil(width / 2.5) + 1);
    const bool truncated = text.size() > room;
    QString shaped = truncated ? text.left(room) : text;
    // A text layout breaks lines only at line separators: the post's own line breaks become those, so
    // paragraphs stay apart as the inspector shows them.
    shaped.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shaped.replace(QLatin1Char('\n'), QChar::LineSeparator);
    while (shaped.endsWith(QChar::LineSeparator))
        shaped.chop(1);
    if (shaped.isEmpty())
        return block;
    QTextLayout layout(shaped, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // One line more than shown tells whether the text goes on.
    QList<QTextLine> lines;
    for (int i = 0; i <= maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.append(line);
    }
    layout.endLayout();
    const bool cut = lines.size() > maxLines || truncated;
    const qsizetype shown = std::min<qsizetype>(lines.size(), maxLines);
    const auto chopBreak = [](QString part) {
        while (part.endsWith(QChar::LineSeparator))
            part.chop(1);
        return part;
    };
    shape = shape && !hasRightToLeft(shaped);
    for (qsizetype i = 0; i < shown; ++i) {
        const QTextLine& line = lines[i];
        QString part = chopBreak(shaped.mid(line.textStart(), line.textLength()));
        const bool last = i == shown - 1 && cut;
        if (shape && !last)
            block.shaped.append(shapedLine(line));
        if (last) {
            // The last line shown takes on into the next one, up to the paragraph's end, and is cut to
            // fit with "…".
            const bool paragraphEnds = shaped.mid(line.textStart(), line.textLength()).endsWith(QChar::LineSeparator);
            QString more = paragraphEnds ? part : shaped.mid(line.textStart(), 2 * line.textLength() + 8);
            if (const qsizetype end = more.indexOf(QChar::LineSeparator); end >= 0)
                more.truncate(end);
            part = QFontMetricsF(font).elidedText(more.simplified() + QChar(0x2026), Qt::ElideRight, width);
            if (shape)
                block.shaped.append(shapedAlone(part, font));
        }
        block.lines.append(part);
    }
    block.height = shown * textLineHeight() + std::max<qsizetype>(0, shown - 1) * lineSpacing;
    return block;
}

const CardGeometry::TextBlock& CardGeometry::text(const Bookmark& bookmark, double width)
{
    const int maxLines = maxTextLines(bookmark);
    const double textWidth = width - 2 * textPaddingSide;
    const QString key = bookmark.id + QLatin1Char('#') + QString::number(textWidth, 'f', 2);
    // The post's own text tells whether the lines kept still hold: the cleaned text follows from it
    // alone, and cleaning it (a search for trailing links) on every paint would cost more than the
    // comparison.
    if (CachedText* hit = texts_.object(key); hit && hit->maxLines == maxLines && hit->text == bookmark.text)
        return hit->block;
    const QString text = bookmark.cleanText();
    if (text.isEmpty())
        return empty_;
    auto* entry = new CachedText{bookmark.text, maxLines, measure(text, textWidth, maxLines, textLineSpacing, true)};
    texts_.insert(key, entry);
    return entry->block;
}

double CardGeometry::circleClearance()
{
    // The circle's bottom edge and a gap of 4, less the text's own top padding.
    return buttonInset + IconMap::glyphSide(selectionSymbolPoints) + 4 - textPaddingTop;
}

CardGeometry::Layout CardGeometry::layout(const Bookmark& bookmark, double width, bool circlesShown)
{
    Layout out;
    out.width = width;
    double y = 0;
    const double media = mediaHeight(bookmark, width);
    if (media > 0) {
        out.media = QRectF(0, 0, width, media);
        y = media;
    } else if (circlesShown) {
        // The circle stays at its corner; the first letters of the text are not drawn under it.
        y = circleClearance();
    }
    const TextBlock& block = text(bookmark, width);
    if (!block.lines.isEmpty()) {
        y += textPaddingTop;
        out.text = QRectF(textPaddingSide, y, width - 2 * textPaddingSide, block.height);
        out.textLines = int(block.lines.size());
        y += block.height;
    }
    out.footer = QRectF(0, y, width, footerHeight);
    out.avatar = QRectF(footerPaddingSide, y + footerPaddingVertical, avatarSize, avatarSize);
    // Whole points, so the card's edges fall on pixels.
    out.height = std::ceil(y + footerHeight);

    const double circle = IconMap::glyphSide(selectionSymbolPoints);
    out.selectionCircle = QRectF(buttonInset, buttonInset, circle, circle);
    out.hoverButton = QRectF(width - buttonInset - hoverButtonSide, buttonInset, hoverButtonSide, hoverButtonSide);
    return out;
}

} // namespace tallowpin

#include "Views/Details/InspectorWidgets.h"

#include "Views/Components/Painting.h"
#include "Views/Components/SectionCaption.h"
#include "Views/IconMap.h"
#include "Views/Details/InspectorRules.h"
#include "Views/Motion.h"
#include "Views/UiFont.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tallowpin {

ThemedLabel* sectionTitleLabel(const QString& title, const SectionTitleLook& look)
{
    auto* caption = new SectionCaption(title, look.caption);
    caption->setColor(look.ink, look.opacity);
    return caption;
}

// ---- clamping ----

namespace {

// The lines of `text` laid out at `width`, at most `limit` of them: (start, length) of each.
QList<std::pair<int, int>> layoutLines(const QString& text, const QFont& font, double width, int limit)
{
    QString layoutText = text;
    layoutText.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(layoutText, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    QList<std::pair<int, int>> lines;
    layout.beginLayout();
    while (lines.size() < limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return lines;
}

// The first lines of a text that runs on, the last one cut with an ellipsis.
ClampedText clampedFrom(const QString& text, const QList<std::pair<int, int>>& lines, const QFont& font, double width,
                        int maxLines)
{
    auto lineText = [&text](const std::pair<int, int>& line) {
        QString part = text.mid(line.first, line.second);
        while (part.endsWith(QLatin1Char('\n')) || part.endsWith(QLatin1Char('\r')))
            part.chop(1);
        return part;
    };
    QStringList shown;
    for (int i = 0; i < maxLines - 1; ++i)
        shown.append(lineText(lines.at(i)));
    const QString ellipsis = QStringLiteral("…");
    const QFontMetricsF metrics(font);
    QString last = lineText(lines.at(maxLines - 1));
    while (last.endsWith(QLatin1Char(' ')))
        last.chop(1);
    QString cut = metrics.elidedText(last, Qt::ElideRight, std::max(0.0, width - metrics.horizontalAdvance(ellipsis)));
    if (cut == last)
        cut += ellipsis;
    shown.append(cut);
    return {shown.join(QLatin1Char('\n')), true};
}

}   // namespace

ClampedText clampLines(const QString& text, const QFont& font, double width, int maxLines)
{
    if (maxLines <= 0 || width <= 0 || text.isEmpty())
        return {text, false};
    // One line more than shown tells whether anything is left over. A line holds no more characters
    // than it is pixels wide, so a prefix is enough to lay out (the shaping of a huge text would
    // cost more than a frame); only when the prefix falls short is the whole text laid out.
    const qsizetype prefix = qsizetype(maxLines + 1) * qsizetype(std::ceil(width)) * 4;
    QList<std::pair<int, int>> lines;
    if (text.size() > prefix)
        lines = layoutLines(text.left(prefix), font, width, maxLines + 1);
    if (lines.size() <= maxLines)
        lines = layoutLines(text, font, width, maxLines + 1);
    if (lines.size() <= maxLines)
        return {text, false};
    return clampedFrom(text, lines, font, width, maxLines);
}

ClampedLabel::ClampedLabel(const QFont& font, const DynamicColor& color, double opacity, QWidget* parent)
    : ThemedLabel(QString(), font, color, opacity, parent)
{
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ClampedLabel::setFullText(const QString& text)
{
    if (text == fullText_ && laidOutWidth_ >= 0)
        return;
    fullText_ = text;
    laidOutWidth_ = -1;
    relayout();
}

void ClampedLabel::setMaxLines(int lines)
{
    if (lines == maxLines_)
        return;
    maxLines_ = lines;
    laidOutWidth_ = -1;
    relayout();
}

void ClampedLabel::resizeEvent(QResizeEvent* event)
{
    ThemedLabel::resizeEvent(event);
    if (width() != laidOutWidth_)
        relayout();
}

void ClampedLabel::relayout()
{
    laidOutWidth_ = width();
    const int margin = contentsMargins().left() + contentsMargins().right() + 2 * this->margin() + 2 * indent();
    const ClampedText clamped = maxLines_ > 0 ? clampLines(fullText_, font(), std::max(1, width() - margin), maxLines_)
                                              : ClampedText{fullText_, false};
    truncated_ = clamped.truncated;
    if (text() != clamped.text) {
        setText(clamped.text);
        updateGeometry();
    }
}

}   // namespace tallowpin

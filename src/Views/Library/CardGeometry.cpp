#include "Views/Library/CardGeometry.h"

#include "Views/IconMap.h"
#include "Views/UiFont.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QRawFont>
#include <QSemaphore>
#include <QSet>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>

#include <optional>
#include <utility>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tallowpin {

CardGeometry::CardGeometry(int cachedTexts) : texts_(cachedTexts), shapes_(std::max(16, cachedTexts / 8))
{
    // Made here, on the main thread, before any other thread measures a text or asks for the threads.
    textLineHeight();
    textThreads();
}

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
    // Its glyphs are read after the layout: kept, they are not shaped a second time for that.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? shapedLine(line) : CardGeometry::ShapedLine{};
}

}   // namespace

void CardGeometry::draw(QPainter& painter, const TextBlock& block, QPointF topLeft, double step)
{
    const double ascent = QFontMetricsF(textFont()).ascent();
    const bool shaped = block.shaped.size() == block.lines.size();
    const bool directed = block.directions.size() == block.lines.size();
    const Qt::LayoutDirection before = painter.layoutDirection();
    painter.setFont(textFont());
    for (qsizetype i = 0; i < block.lines.size(); ++i) {
        const double baseline = topLeft.y() + i * step + ascent;
        if (directed) {
            const LineDirection& direction = block.directions[i];
            painter.setLayoutDirection(direction.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
            painter.drawText(QPointF(topLeft.x() + direction.x, baseline), block.lines[i]);
            continue;
        }
        if (!shaped) {
            painter.drawText(QPointF(topLeft.x(), baseline), block.lines[i]);
            continue;
        }
        const ShapedLine& line = block.shaped[i];
        for (const QGlyphRun& run : line.runs)
            painter.drawGlyphRun(QPointF(topLeft.x(), baseline - line.ascent), run);
    }
    painter.setLayoutDirection(before);
}

namespace {

// A card's text as it is laid out: no more of a long text than the lines shown can hold (even in the
// narrowest glyphs), the post's own line breaks made line separators (a text layout breaks lines only
// at those, so paragraphs stay apart as the inspector shows them), none at the end.
struct Prepared {
    QString text;
    bool truncated = false;
};

// `fits` below 0: no limit.
Prepared prepare(const QString& text, qsizetype fits)
{
    Prepared out;
    out.truncated = fits >= 0 && text.size() > fits;
    out.text = out.truncated ? text.left(fits) : text;
    out.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    while (out.text.endsWith(QChar::LineSeparator))
        out.text.chop(1);
    return out;
}

QString chopBreak(QString part)
{
    while (part.endsWith(QChar::LineSeparator))
        part.chop(1);
    return part;
}

// The lines of a prepared text made into the card's block, from a source of lines: `lineAt(i)` gives
// the i-th line's start and length, `glyphsAt(i)` its glyphs, `elide(start, candidate)` the last line
// shown when the text goes on, cut with "…" (nullopt: unsure).
template <typename LineAt, typename GlyphsAt, typename Elide>
std::optional<CardGeometry::TextBlock> assemble(const Prepared& prepared, qsizetype lineCount, int maxLines,
                                                double lineSpacing, bool shape, LineAt lineAt, GlyphsAt glyphsAt,
                                                Elide elide)
{
    CardGeometry::TextBlock block;
    const QString& shaped = prepared.text;
    const bool cut = lineCount > maxLines || prepared.truncated;
    const qsizetype shown = std::min<qsizetype>(lineCount, maxLines);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto [start, length] = lineAt(i);
        QString part = chopBreak(shaped.mid(start, length));
        const bool last = i == shown - 1 && cut;
        if (shape && !last)
            block.shaped.append(glyphsAt(i));
        if (last) {
            // The last line shown takes on into the next one, up to the paragraph's end, and is cut to
            // fit with "…".
            const bool paragraphEnds = shaped.mid(start, length).endsWith(QChar::LineSeparator);
            QString more = paragraphEnds ? part : shaped.mid(start, 2 * length + 8);
            if (const qsizetype end = more.indexOf(QChar::LineSeparator); end >= 0)
                more.truncate(end);
            std::optional<std::pair<QString, CardGeometry::ShapedLine>> ended = elide(start, more.simplified());
            if (!ended)
                return std::nullopt;
            part = ended->first;
            if (shape)
                block.shaped.append(ended->second);
        }
        block.lines.append(part);
    }
    block.height = shown * CardGeometry::textLineHeight() + std::max<qsizetype>(0, shown - 1) * lineSpacing;
    return block;
}

// Whether the first strong character of `text` (outside isolates) reads right to left; none without
// one.
std::optional<bool> firstStrongRightToLeft(QStringView text)
{
    int isolates = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[i], text[++i]);
        switch (QChar::direction(c)) {
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
            ++isolates;
            break;
        case QChar::DirPDI:
            isolates = std::max(0, isolates - 1);
            break;
        case QChar::DirL:
            if (isolates == 0)
                return false;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            if (isolates == 0)
                return true;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

// Whether the last strong character of `text` reads right to left; none without one.
std::optional<bool> lastStrongRightToLeft(QStringView text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        switch (text[i].direction()) {
        case QChar::DirL:
            return false;
        case QChar::DirR:
        case QChar::DirAL:
            return true;
        default:
            break;
        }
    }
    return std::nullopt;
}

// A zero-width mark of that direction.
QChar directionMark(bool rightToLeft)
{
    return rightToLeft ? QChar(0x200F) : QChar(0x200E);
}

// The direction of each line shown of `text` (as laid out in `lines`, drawn as `shown`): its
// paragraph's, the text between the line separators around it; a paragraph without a strong
// character (an empty one, one of digits) takes the text's. A right-to-left line is placed to end at
// `width`.
// A line drawn on its own would lose what its paragraph tells the characters at its ends that have no
// direction of their own (digits, punctuation, spaces): a number that begins a line after a Latin
// word ended the one before belongs to the Latin run. Each line in `shown` takes a zero-width mark of
// the direction of the strong character before it in its paragraph (and after it, within its trailing
// spaces), where that is not the paragraph's.
QList<CardGeometry::LineDirection> lineDirections(const QString& text, const QList<QTextLine>& lines,
                                                  QStringList& shown, const QFont& font, double width)
{
    QList<CardGeometry::LineDirection> out;
    out.reserve(shown.size());
    const QFontMetricsF metrics(font);
    const bool textRightToLeft = firstStrongRightToLeft(text).value_or(false);
    qsizetype paragraphStart = -1;
    bool rightToLeft = false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const qsizetype start = lines[i].textStart();
        const qsizetype from = start > 0 ? text.lastIndexOf(QChar::LineSeparator, start - 1) + 1 : 0;
        if (from != paragraphStart) {
            paragraphStart = from;
            const qsizetype end = text.indexOf(QChar::LineSeparator, from);
            rightToLeft = firstStrongRightToLeft(QStringView(text).mid(from, end < 0 ? -1 : end - from))
                              .value_or(textRightToLeft);
        }
        const qsizetype end = text.indexOf(QChar::LineSeparator, start);
        const qsizetype lineEnd = std::min(start + lines[i].textLength(), end < 0 ? text.size() : end);
        const std::optional<bool> before = lastStrongRightToLeft(QStringView(text).mid(from, start - from));
        const std::optional<bool> after = i + 1 < shown.size() || lines.size() <= shown.size()
            ? firstStrongRightToLeft(QStringView(text).mid(lineEnd, (end < 0 ? text.size() : end) - lineEnd))
            : std::nullopt;   // the last line shown, cut: nothing of the paragraph follows it
        QString& line = shown[i];
        if (after && *after != rightToLeft) {
            qsizetype kept = line.size();
            while (kept > 0 && line[kept - 1].isSpace())
                --kept;
            line.insert(kept, directionMark(*after));
        }
        if (before && *before != rightToLeft)
            line.prepend(directionMark(*before));
        out.append({rightToLeft, rightToLeft ? width - metrics.horizontalAdvance(shown[i]) : 0.0});
    }
    return out;
}

// measure() in `font`, the card text's font as the calling thread has it.
CardGeometry::TextBlock measureIn(const QFont& font, const QString& text, double width, int maxLines,
                                  double lineSpacing, bool shape)
{
    if (text.isEmpty() || width <= 0)
        return CardGeometry::TextBlock();
    const Prepared prepared = prepare(text, CardGeometry::textRoom(width, maxLines));
    if (prepared.text.isEmpty())
        return CardGeometry::TextBlock();
    QTextLayout layout(prepared.text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The lines' glyphs are read after the layout: kept, the text is not shaped again for each line.
    layout.setCacheEnabled(true);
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
    const bool bidi = hasRightToLeft(prepared.text);
    shape = shape && !bidi;
    CardGeometry::TextBlock block = *assemble(
        prepared, lines.size(), maxLines, lineSpacing, shape,
        [&](qsizetype i) { return std::pair<qsizetype, qsizetype>(lines[i].textStart(), lines[i].textLength()); },
        [&](qsizetype i) { return shapedLine(lines[i]); },
        [&](qsizetype, const QString& candidate) {
            const QString part = QFontMetricsF(font).elidedText(candidate + QChar(0x2026), Qt::ElideRight, width);
            return std::optional(std::pair(part, shape ? shapedAlone(part, font) : CardGeometry::ShapedLine{}));
        });
    if (bidi)
        block.directions = lineDirections(prepared.text, lines, block.lines, font, width);
    return block;
}

}   // namespace

CardGeometry::TextBlock CardGeometry::measure(const QString& text, double width, int maxLines, double lineSpacing,
                                              bool shape)
{
    return measureIn(textFont(), text, width, maxLines, lineSpacing, shape);
}

qsizetype CardGeometry::textRoom(double width, int maxLines)
{
    return qsizetype(maxLines + 1) * qsizetype(std::ceil(width / 2.5) + 1);
}

QString CardGeometry::keptText(const QString& text)
{
    return prepare(text, -1).text;
}

std::optional<CardGeometry::TextBlock> CardGeometry::measure(const ShapedText& kept, qsizetype textSize, double width,
                                                             int maxLines, double lineSpacing)
{
    if (width <= 0 || textSize > textRoom(width, maxLines))
        return std::nullopt;
    const std::optional<QList<ShapedText::Line>> lines = kept.lines(width, maxLines + 1);
    if (!lines)
        return std::nullopt;
    Prepared prepared{kept.text(), false};
    return assemble(
        prepared, lines->size(), maxLines, lineSpacing, true,
        [&](qsizetype i) { return std::pair<qsizetype, qsizetype>((*lines)[i].start, (*lines)[i].length); },
        [&](qsizetype i) {
            return ShapedLine{kept.glyphRuns((*lines)[i].start, (*lines)[i].drawn), 0};
        },
        [&](qsizetype start, const QString& candidate) -> std::optional<std::pair<QString, ShapedLine>> {
            std::optional<ShapedText::Elided> elided = kept.elided(start, candidate, width);
            if (!elided)
                return std::nullopt;
            return std::pair(elided->text, ShapedLine{elided->runs, 0});
        });
}

namespace {

QString textKey(const Bookmark& bookmark, double textWidth)
{
    return bookmark.id + QLatin1Char('#') + QString::number(textWidth, 'f', 2);
}

}   // namespace

QThreadPool& CardGeometry::textThreads()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 3));
        pool->setExpiryTimeout(-1);
    }
    return *pool;
}

namespace {

// Texts laid out at once by the calling thread and the laying-out threads, each taking the next one
// not taken yet.
struct Layouts {
    struct Job {
        QString key;
        QString source;   // the post's text
        QString text;     // as cleaned
        double width = 0;
        int maxLines = 0;
        // Laid out by the drawing thread, or by another one (see TextsAhead).
        std::optional<CardGeometry::TextBlock> block;
        std::optional<CardGeometry::TextsAhead::Entry> ahead;
    };
    std::vector<Job> jobs;
    std::atomic<std::size_t> next{0};
    QSemaphore done;   // released once for each job finished

    // On a laying-out thread, in a font of this thread's own. A text with glyphs of another face (a
    // fallback for characters the font lacks, a script of its own) is left for the drawing thread.
    void layOutHere()
    {
        const QFont font = uiFont(CardGeometry::textPoints);
        const QRawFont face = QRawFont::fromFont(font);
        for (std::size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1)) {
            Job& job = jobs[i];
            job.ahead = CardGeometry::TextsAhead::laidOut(font, face, job.source, job.text, job.width, job.maxLines);
            done.release();
        }
    }
    // On the drawing thread, as text() would.
    void layOutOnThisThread()
    {
        for (std::size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1)) {
            Job& job = jobs[i];
            job.block = CardGeometry::measure(job.text, job.width, job.maxLines, CardGeometry::textLineSpacing, true);
            done.release();
        }
    }
};

}   // namespace

void CardGeometry::prepareTexts(const std::vector<const Bookmark*>& posts, double width)
{
    prepared_.clear();
    const double textWidth = width - 2 * textPaddingSide;
    // Waking a thread costs this one about a text, and the others start a few texts late: for a few
    // texts (a scroll's, the cards coming in at the screen's end) it does not pay, and those are not
    // even looked at here.
    constexpr std::size_t fewest = 8;
    if (posts.size() < fewest)
        return;
    auto layouts = std::make_shared<Layouts>();
    QSet<QString> taken;
    for (const Bookmark* post : posts) {
        const QString key = textKey(*post, textWidth);
        if (texts_.contains(key) || taken.contains(key))
            continue;
        const int maxLines = maxTextLines(*post);
        QString text = post->cleanText();
        if (text.isEmpty())
            continue;
        // A text laid out already while its page came is taken from there.
        if (ahead_->holds(post->id))
            continue;
        // A text text() breaks from its kept shaping, or shapes now at its second width, is its own.
        if (text.size() <= textRoom(textWidth, maxLines) && shapes_.contains(post->id)) {
            const KeptShape* kept = shapes_.object(post->id);
            if (kept->source == post->text && (!kept->tried || kept->shaped))
                continue;
        }
        taken.insert(key);
        layouts->jobs.push_back({key, post->text, std::move(text), textWidth, maxLines, std::nullopt, std::nullopt});
        prepared_.insert(key, CachedText{post->text, maxLines, TextBlock()});
    }
    if (layouts->jobs.size() < fewest) {
        prepared_.clear();
        return;
    }
    // Set here before the threads read it.
    textLineHeight();
    // One thread is woken from here and wakes the others: a wake costs the waker about as much as a text.
    QThreadPool& threads = textThreads();
    const int helpers = int(std::min<std::size_t>(std::size_t(threads.maxThreadCount()), layouts->jobs.size() - 1));
    threads.start([layouts, helpers, &threads] {
        for (int i = 1; i < helpers && layouts->next.load() < layouts->jobs.size(); ++i)
            threads.start([layouts] { layouts->layOutHere(); });
        layouts->layOutHere();
    });
    // This thread takes its share too: with the others busy elsewhere it lays them all out itself.
    layouts->layOutOnThisThread();
    layouts->done.acquire(int(layouts->jobs.size()));
    for (Layouts::Job& job : layouts->jobs) {
        if (job.block)
            prepared_[job.key].block = std::move(*job.block);
        else if (job.ahead)
            prepared_[job.key].block = drawnHere(std::move(*job.ahead));
        else
            prepared_.remove(job.key);
    }
}

const CardGeometry::TextBlock& CardGeometry::text(const Bookmark& bookmark, double width)
{
    const int maxLines = maxTextLines(bookmark);
    const double textWidth = width - 2 * textPaddingSide;
    const QString key = textKey(bookmark, textWidth);
    // The post's own text tells whether the lines kept still hold: the cleaned text follows from it
    // alone, and cleaning it (a search for trailing links) on every paint would cost more than the
    // comparison.
    if (CachedText* hit = texts_.object(key); hit && hit->maxLines == maxLines && hit->text == bookmark.text)
        return hit->block;
    const QString text = bookmark.cleanText();
    if (text.isEmpty())
        return empty_;
    auto* entry = new CachedText{bookmark.text, maxLines, TextBlock()};
    // A text laid out at a second width is shaped once and kept: a width that moves (a live resize, a
    // side column sliding) lays out the same texts at a new width every frame. One laid out at a
    // single width (a scroll) is laid out as it is.
    std::optional<TextBlock> block;
    if (text.size() <= textRoom(textWidth, maxLines)) {
        KeptShape* kept = shapes_.object(bookmark.id);
        if (!kept || kept->source != bookmark.text) {
            shapes_.insert(bookmark.id, new KeptShape{bookmark.text, nullptr, false});
        } else {
            if (!kept->shaped && !kept->tried) {
                kept->shaped = ShapedText::make(keptText(text), textFont());
                kept->tried = true;
            }
            if (kept->shaped)
                block = measure(*kept->shaped, text.size(), textWidth, maxLines);
        }
    }
    if (!block) {
        // Laid out ahead by prepareTexts(), for the post's text as it stands.
        if (auto ahead = prepared_.find(key); ahead != prepared_.end()) {
            if (ahead->text == bookmark.text && ahead->maxLines == maxLines)
                block = std::move(ahead->block);
            prepared_.erase(ahead);
        }
    }
    if (block) {
        entry->block = std::move(*block);
    } else if (std::optional<TextsAhead::Entry> ahead = ahead_->take(bookmark.id, bookmark.text, textWidth, maxLines)) {
        entry->block = drawnHere(std::move(*ahead));
    } else {
        entry->block = measure(text, textWidth, maxLines, textLineSpacing, true);
    }
    texts_.insert(key, entry);
    return entry->block;
}

CardGeometry::TextBlock CardGeometry::drawnHere(TextsAhead::Entry&& ahead)
{
    if (!drawnFont_.isValid())
        drawnFont_ = QRawFont::fromFont(textFont());
    TextBlock block{std::move(ahead.lines), ahead.height, {}, std::move(ahead.directions)};
    block.shaped.reserve(ahead.shaped.size());
    for (const TextsAhead::Line& line : ahead.shaped) {
        ShapedLine drawn{{}, line.ascent};
        drawn.runs.reserve(line.runs.size());
        for (const TextsAhead::Run& run : line.runs) {
            QGlyphRun glyphs;
            glyphs.setRawFont(drawnFont_);
            glyphs.setGlyphIndexes(run.glyphs);
            glyphs.setPositions(run.positions);
            glyphs.setFlags(run.flags);
            glyphs.setBoundingRect(run.bounds);
            drawn.runs.append(std::move(glyphs));
        }
        block.shaped.append(std::move(drawn));
    }
    return block;
}

std::optional<CardGeometry::TextsAhead::Entry>
CardGeometry::TextsAhead::laidOut(const QFont& font, const QRawFont& face, const QString& source, const QString& text,
                                  double textWidth, int maxLines)
{
    Entry entry{source, textWidth, maxLines, {}, 0, {}};
    // The glyphs made here (and their fonts) are let go on this thread.
    TextBlock block = measureIn(font, text, textWidth, maxLines, textLineSpacing, true);
    for (const ShapedLine& line : block.shaped) {
        Line kept{{}, line.ascent};
        for (const QGlyphRun& run : line.runs) {
            if (run.rawFont() != face)
                return std::nullopt;
            kept.runs.append(Run{run.glyphIndexes(), run.positions(), run.flags(), run.boundingRect()});
        }
        entry.shaped.append(std::move(kept));
    }
    entry.lines = std::move(block.lines);
    entry.height = block.height;
    entry.directions = std::move(block.directions);
    return entry;
}

void CardGeometry::TextsAhead::layOut(const Bookmark& bookmark, double width)
{
    const QString text = bookmark.cleanText();
    if (text.isEmpty())
        return;
    // A font of this thread's own: a font keeps the engines of the thread that used it last, so the
    // main thread's is not used here.
    const QFont font = uiFont(textPoints);
    std::optional<Entry> entry = laidOut(font, QRawFont::fromFont(font), bookmark.text, text,
                                         width - 2 * textPaddingSide, maxTextLines(bookmark));
    if (!entry)
        return;
    QMutexLocker locker(&lock_);
    if (!entries_.contains(bookmark.id))
        order_.push_back(bookmark.id);
    entries_.insert(bookmark.id, std::move(*entry));
    while (entries_.size() > maxEntries && !order_.empty()) {
        entries_.remove(order_.front());
        order_.pop_front();
    }
    // Ids taken since are forgotten now and then.
    if (qsizetype(order_.size()) > 2 * maxEntries) {
        std::deque<QString> kept;
        for (QString& id : order_)
            if (entries_.contains(id))
                kept.push_back(std::move(id));
        order_.swap(kept);
    }
}

std::optional<CardGeometry::TextsAhead::Entry> CardGeometry::TextsAhead::take(const QString& id, const QString& source,
                                                                              double textWidth, int maxLines)
{
    QMutexLocker locker(&lock_);
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return std::nullopt;
    if (found->source != source || found->textWidth != textWidth || found->maxLines != maxLines)
        return std::nullopt;
    Entry entry = std::move(*found);
    entries_.erase(found);
    return entry;
}

qsizetype CardGeometry::TextsAhead::size() const
{
    QMutexLocker locker(&lock_);
    return entries_.size();
}

bool CardGeometry::TextsAhead::holds(const QString& id) const
{
    QMutexLocker locker(&lock_);
    return entries_.contains(id);
}

void CardGeometry::TextsAhead::clear()
{
    QMutexLocker locker(&lock_);
    entries_.clear();
    order_.clear();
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

}   // namespace tallowpin

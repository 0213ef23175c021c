#include "Views/Library/ShapedText.h"

#include <QFontInfo>
#include <QHash>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tallowpin {

namespace {

constexpr char16_t lineSeparator = 0x2028;
constexpr char16_t ellipsis = 0x2026;

// The toolkit keeps lengths in 1/64 of a pixel and takes a width by cutting off what lies below.
std::int64_t fixed(double value)
{
    return std::int64_t(value * 64);
}

std::int32_t fixedRound(double value)
{
    return std::int32_t(std::llround(value * 64));
}

// Characters whose glyphs may not stand one for each character, or that the breaking below does
// not follow: direction and joining, marks, invisible and control characters, tabs, soft hyphens,
// and the scripts whose lines break by a dictionary or tailored rules.
bool followed(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0xad || c == 0x2029)
        return false;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
        return false;
    default:
        break;
    }
    switch (QChar::direction(c)) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirWS:
    case QChar::DirON:
    case QChar::DirB:
        break;
    default:
        return false;
    }
    const QChar::JoiningType joining = QChar::joiningType(c);
    if (joining != QChar::Joining_None && joining != QChar::Joining_Transparent)
        return false;
    switch (QChar::script(c)) {
    case QChar::Script_Hangul:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
    case QChar::Script_Tibetan:
        return false;
    default:
        return true;
    }
}

bool strongScript(char32_t c)
{
    return QChar::script(c) > QChar::Script_Common;
}

}   // namespace

std::unique_ptr<ShapedText> ShapedText::make(const QString& text, const QFont& font)
{
    const qsizetype n = text.size();
    if (n == 0 || n > INT_MAX / 2)
        return nullptr;
    auto out = std::unique_ptr<ShapedText>(new ShapedText);
    out->text_ = text;
    out->font_ = font;
    out->metrics_ = QFontMetricsF(font);
    out->minRightBearing_ = std::min<std::int64_t>(0, fixed(out->metrics_.minRightBearing()));
    out->flags_.assign(std::size_t(n), 0);
    out->x_.assign(std::size_t(n) + 1, 0);
    out->glyphOf_.assign(std::size_t(n), -1);

    int script = -1;
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        const bool pair = text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        if (c != lineSeparator && !followed(c))
            return nullptr;
        // One script beside the common characters: a line cut on its own keeps the script the text
        // gave its characters.
        if (strongScript(c)) {
            if (script >= 0 && script != int(QChar::script(c)))
                script = -2;
            else if (script == -1)
                script = int(QChar::script(c));
        }
        std::uint8_t& f = out->flags_[std::size_t(i)];
        f |= clusterStart;
        if (c == lineSeparator)
            f |= separator;
        else if (QChar::isSpace(c) && QChar::decompositionTag(c) != QChar::NoBreak)
            f |= space;
        if (pair)
            ++i;
    }
    out->oneScript_ = script != -2;

    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    for (qsizetype p = lines.toNextBoundary(); p > 0 && p < n; p = lines.toNextBoundary())
        out->flags_[std::size_t(p)] |= breakBefore;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    out->flags_[0] |= graphemeStart;
    for (qsizetype p = graphemes.toNextBoundary(); p > 0 && p < n; p = graphemes.toNextBoundary())
        out->flags_[std::size_t(p)] |= graphemeStart;
    for (qsizetype i = 0; i < n; ++i) {
        // A grapheme of more than one character is a cluster this does not follow.
        const bool starts = out->flags_[std::size_t(i)] & clusterStart;
        const bool grapheme = out->flags_[std::size_t(i)] & graphemeStart;
        if (starts != grapheme)
            return nullptr;
    }

    // Each paragraph as one line, shaped once (and kept while its glyphs are read).
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QList<QTextLine> paragraphs;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(1e7);
        paragraphs.append(line);
    }
    layout.endLayout();

    const QString family = QFontInfo(font).family();
    qsizetype covered = 0;
    for (const QTextLine& line : paragraphs) {
        const qsizetype start = line.textStart();
        qsizetype end = start + line.textLength();
        if (start != covered)
            return nullptr;
        covered = end;
        if (end > start && text[end - 1] == QChar(lineSeparator))
            --end;
        // The glyphs in order: each the character's own, or one for several (a ligature).
        qsizetype at = start;
        std::int32_t last = 0;
        for (const QGlyphRun& run : line.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            qsizetype font = out->fonts_.indexOf(raw);
            if (font < 0) {
                font = out->fonts_.size();
                out->fonts_.append(raw);
                if (out->primary_ < 0 && raw.familyName() == family)
                    out->primary_ = int(font);
            }
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < glyphs.size(); ++g) {
                if (at >= end)
                    return nullptr;
                const std::int32_t x = fixedRound(positions[g].x());
                if (x < last)
                    return nullptr;
                last = x;
                qsizetype following = out->next(at);
                quint32 owns[2] = {0, 0};
                int count = 2;
                if (!raw.glyphIndexesForChars(text.constData() + at, int(following - at), owns, &count) || count != 1)
                    return nullptr;
                const quint32 own = owns[0];
                const bool ligature = own != glyphs[g];
                if (ligature) {
                    // As far as the characters after it are drawn by the same glyph at the same place.
                    while (following < end) {
                        const QList<QGlyphRun> one =
                            line.glyphRuns(int(following), int(out->next(following) - following));
                        if (one.size() != 1 || one[0].glyphIndexes().size() != 1
                            || one[0].glyphIndexes()[0] != glyphs[g] || fixedRound(one[0].positions()[0].x()) != x)
                            break;
                        following = out->next(following);
                    }
                    if (following == out->next(at))
                        return nullptr;
                }
                out->glyphOf_[std::size_t(at)] = std::int32_t(out->glyphs_.size());
                out->glyphs_.push_back({glyphs[g], x, std::uint16_t(font), ligature});
                for (qsizetype u = at; u < following; ++u) {
                    out->x_[std::size_t(u)] = x;
                    if (u > at)
                        out->flags_[std::size_t(u)] &= std::uint8_t(~clusterStart);
                }
                at = following;
            }
        }
        if (at != end)
            return nullptr;
        // The paragraph's end: the last glyph's own advance (nothing follows it to kern with), which
        // is also the line's when it ends in a glyph with ink.
        std::int32_t paragraphEnd = 0;
        if (end > start) {
            const Glyph& glyph = out->glyphs_.back();
            const QList<QPointF> advances =
                out->fonts_[glyph.font].advancesForGlyphIndexes(QList<quint32>{glyph.index});
            if (advances.size() != 1)
                return nullptr;
            paragraphEnd = glyph.x + fixedRound(advances[0].x());
            if (!(out->flags_[std::size_t(end - 1)] & space) && paragraphEnd != fixedRound(line.horizontalAdvance()))
                return nullptr;
        }
        for (qsizetype u = end; u <= std::min(covered, n); ++u)
            out->x_[std::size_t(u)] = paragraphEnd;
    }
    if (covered != n)
        return nullptr;
    if (out->primary_ < 0) {
        // A text all in fallback faces: the font's own still gives the ellipsis of a cut line.
        out->fonts_.append(QRawFont::fromFont(font));
        out->primary_ = int(out->fonts_.size() - 1);
    }
    return out;
}

qsizetype ShapedText::next(qsizetype at) const
{
    const qsizetype n = text_.size();
    return at + 1 < n && !(flags_[std::size_t(at + 1)] & clusterStart) ? at + 2 : at + 1;
}

qsizetype ShapedText::clusterBefore(qsizetype end) const
{
    qsizetype at = end - 1;
    while (at > 0 && !(flags_[std::size_t(at)] & clusterStart))
        --at;
    return at;
}

bool ShapedText::startsRun(qsizetype at) const
{
    if (at <= 0 || glyphOf_[std::size_t(at)] < 0)
        return true;
    const qsizetype before = clusterBefore(at);
    return glyphOf_[std::size_t(before)] < 0
        || glyphs_[std::size_t(glyphOf_[std::size_t(before)])].font
        != glyphs_[std::size_t(glyphOf_[std::size_t(at)])].font;
}

std::optional<bool> ShapedText::exceeds(std::int64_t base, Ink ink, std::int64_t width)
{
    if (base + ink.low > width)
        return true;
    if (base + ink.high <= width)
        return false;
    return std::nullopt;
}

ShapedText::Ink ShapedText::ink(qsizetype at) const
{
    const std::int32_t index = glyphOf_[std::size_t(at)];
    if (index < 0)
        return unknownInk();
    const Glyph& glyph = glyphs_[std::size_t(index)];
    const QChar c = text_[at];
    // The toolkit's metrics give the glyph its font engine for the character's script has for the
    // character: the font's own face for what it holds, else the fallback of the script the
    // character's text run has, which is the character's own when that is not a common one.
    if (!c.isSurrogate() && !glyph.ligature && (glyph.font == primary_ || strongScript(c.unicode()))) {
        const std::int64_t bearing = fixed(metrics_.rightBearing(c));
        const std::int64_t past = bearing < 0 ? -bearing : 0;
        return {past, past};
    }
    const QRawFont& font = fonts_[glyph.font];
    const QRectF box = font.boundingRect(glyph.index);
    const QList<QPointF> advances = font.advancesForGlyphIndexes(QList<quint32>{glyph.index});
    if (advances.size() != 1)
        return unknownInk();
    const std::int64_t bearing = fixed(std::round(advances[0].x()) - box.x() - box.width());
    return {std::max<std::int64_t>(0, -(bearing + 64)), std::max<std::int64_t>(0, -(bearing - 64))};
}

std::optional<ShapedText::Line> ShapedText::lineFrom(qsizetype from, std::int64_t width, bool anywhere) const
{
    // The toolkit's line breaking, step for step: words (or, with `anywhere`, graphemes) are taken
    // on while the line with the spaces before them and the ink of their last glyph past its
    // advance still fits; a line takes its first word whatever its width. The ink is looked at only
    // within the font's largest overhang of the edge.
    const qsizetype n = text_.size();
    std::int64_t line = 0;   // the width taken
    qsizetype length = 0;
    std::int64_t spaces = 0;   // the spaces after it
    qsizetype spaceLength = 0;
    Ink overhang;   // the ink the toolkit holds at the moment, once it has looked
    bool overhangKnown = false;
    qsizetype previousGlyph = -1;   // the glyph before the word in hand
    bool previousUnsure = false;
    bool lastWasSpace = false;
    bool rejected = false;
    bool manual = false;
    const auto previousInk = [&] {
        if (previousUnsure)
            return unknownInk();
        return previousGlyph < 0 ? Ink{} : ink(previousGlyph);
    };
    qsizetype p = from;
    while (p < n) {
        overhangKnown = false;
        overhang = Ink{};
        const std::uint8_t f = flags_[std::size_t(p)];
        if (f & separator) {
            // The paragraph ends the line: it takes the separator, and the ink of the glyph before.
            ++length;
            overhang = previousInk();
            overhangKnown = true;
            manual = true;
            break;
        }
        if (f & space) {
            lastWasSpace = true;
            while (p < n && (flags_[std::size_t(p)] & space)) {
                spaces += advance(p);
                ++spaceLength;
                ++p;
            }
            continue;
        }
        lastWasSpace = false;
        // The glyph before the word: the toolkit reads it from the text run the word is in, so at the
        // start of another run it is not the one before (and not known here).
        previousGlyph = p > 0 ? clusterBefore(p) : -1;
        previousUnsure = p > from && startsRun(p);
        std::int64_t word = 0;
        qsizetype wordLength = 0;
        do {
            const qsizetype following = next(p);
            word += advance(p);
            wordLength += following - p;
            p = following;
            if (p >= n || (flags_[std::size_t(p)] & (space | separator | breakBefore)))
                break;
            // A word going on into another text run is taken up again there, from a glyph before it
            // the toolkit does not read right.
            if (startsRun(p))
                previousUnsure = true;
        } while (!anywhere || !(flags_[std::size_t(p)] & graphemeStart));
        const std::int64_t wanted = line + spaces + word;
        Ink last;
        bool lastKnown = false;
        if (wanted - minRightBearing_ > width) {
            last = ink(clusterBefore(p));
            lastKnown = true;
        }
        if (length > 0) {
            const std::optional<bool> over = exceeds(wanted, last, width);
            if (!over)
                return std::nullopt;
            if (*over) {
                // The word goes to the next line; the line keeps the ink of the glyph before it.
                overhang = previousInk();
                overhangKnown = true;
                rejected = true;
                break;
            }
        }
        line = wanted;
        length += spaceLength + wordLength;
        spaces = 0;
        spaceLength = 0;
        overhang = last;
        overhangKnown = lastKnown;
        // This word's last glyph is the one before whatever comes next.
        previousGlyph = clusterBefore(p);
        previousUnsure = false;
    }
    if (!rejected && !manual) {
        // The text's end: the trailing spaces join the line when they fit.
        bool join = length == 0;
        if (!join) {
            const std::optional<bool> over = exceeds(line + spaces, overhangKnown ? overhang : Ink{}, width);
            if (!over)
                return std::nullopt;
            join = !*over;
        }
        if (join) {
            line += spaces;
            length += spaceLength;
            spaces = 0;
            spaceLength = 0;
        }
        if (!overhangKnown && !lastWasSpace && length > 0) {
            overhang = ink(clusterBefore(n));
            overhangKnown = true;
        }
    }
    // A line whose first word alone does not fit is broken within that word instead.
    if (!anywhere) {
        const std::optional<bool> over = exceeds(line, overhangKnown ? overhang : Ink{}, width);
        if (!over)
            return std::nullopt;
        if (*over)
            return lineFrom(from, width, true);
    }
    // The toolkit draws the line's characters up to its trailing spaces, and one more when a line
    // separator ends it (what stands there: a space before the separator, or the separator).
    return Line{from, length + spaceLength, length};
}

std::optional<QList<ShapedText::Line>> ShapedText::lines(double width, int maxLines) const
{
    const std::int64_t bound = std::clamp<std::int64_t>(fixed(width), 0, INT_MAX / 256);
    QList<Line> out;
    qsizetype from = 0;
    while (from < text_.size() && out.size() < maxLines) {
        const std::optional<Line> line = lineFrom(from, bound, false);
        if (!line || line->length <= 0)
            return std::nullopt;
        out.append(*line);
        from += line->length;
    }
    return out;
}

namespace {

// Glyphs placed one after another along a line, gathered into one run for each face in turn.
class RunGatherer {
public:
    RunGatherer(const QList<QRawFont>& fonts, QList<QGlyphRun>& runs) : fonts_(fonts), runs_(runs) {}

    // `x` in 1/64 from the line's start.
    void place(int font, quint32 glyph, std::int64_t x)
    {
        if (font != font_) {
            finish();
            font_ = font;
        }
        indexes_.append(glyph);
        positions_.append(QPointF(double(x) / 64.0, 0));
    }

    void finish()
    {
        if (indexes_.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(fonts_[font_]);
        run.setGlyphIndexes(indexes_);
        run.setPositions(positions_);
        runs_.append(run);
        indexes_.clear();
        positions_.clear();
    }

private:
    const QList<QRawFont>& fonts_;
    QList<QGlyphRun>& runs_;
    QList<quint32> indexes_;
    QList<QPointF> positions_;
    int font_ = -1;
};

}   // namespace

void ShapedText::appendRuns(QList<QGlyphRun>& runs, qsizetype start, qsizetype end, std::int64_t origin) const
{
    RunGatherer gathered(fonts_, runs);
    for (qsizetype at = start; at < end; at = next(at)) {
        const std::int32_t glyph = glyphOf_[std::size_t(at)];
        if (glyph < 0)
            continue;
        const Glyph& g = glyphs_[std::size_t(glyph)];
        gathered.place(g.font, g.index, g.x - origin);
    }
    gathered.finish();
}

QList<QGlyphRun> ShapedText::glyphRuns(qsizetype start, qsizetype length) const
{
    QList<QGlyphRun> runs;
    appendRuns(runs, start, start + length, x_[std::size_t(start)]);
    return runs;
}

namespace {

// The advance of the glyph of `cluster` followed by "…" in `font`, in 1/64, after a letter of the
// text's script (so they are shaped as that script's run); nullopt when the three do not take one
// glyph each. Main thread only (the answers are kept for the next cut lines).
std::optional<std::int64_t> advanceBeforeEllipsis(const QFont& font, QChar lead, QStringView cluster)
{
    static QHash<QString, std::int64_t> known;
    const QString three = QString(lead) + cluster.toString() + QChar(ellipsis);
    const QString key = three + QLatin1Char('|') + font.key();
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    QTextLayout layout(three, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e7);
    layout.endLayout();
    std::vector<double> xs;
    for (const QGlyphRun& run : line.glyphRuns()) {
        for (const QPointF& position : run.positions())
            xs.push_back(position.x());
    }
    if (xs.size() != 3)
        return std::nullopt;
    std::sort(xs.begin(), xs.end());
    const std::int64_t advance = fixedRound(xs[2]) - fixedRound(xs[1]);
    if (known.size() > 4096)
        known.clear();
    known.insert(key, advance);
    return advance;
}

}   // namespace

std::optional<ShapedText::Elided> ShapedText::elided(qsizetype start, const QString& candidate, double width) const
{
    const qsizetype n = text_.size();
    if (!oneScript_ || start < 0 || start >= n)
        return std::nullopt;
    const QFont& font = font_;
    const QRawFont& face = fonts_[primary_];
    const QList<quint32> spaceAndEllipsis = face.glyphIndexesForString(QStringLiteral(" ") + QChar(ellipsis));
    if (spaceAndEllipsis.size() != 2 || spaceAndEllipsis[1] == 0)
        return std::nullopt;
    const quint32 spaceGlyph = spaceAndEllipsis[0];
    const quint32 ellipsisGlyph = spaceAndEllipsis[1];
    if (candidate.isEmpty()) {
        // Nothing but the ellipsis, which is kept whatever the width.
        QGlyphRun run;
        run.setRawFont(face);
        run.setGlyphIndexes({ellipsisGlyph});
        run.setPositions({QPointF(0, 0)});
        return Elided{QString(QChar(ellipsis)), {run}};
    }

    // Where each character of the candidate stands in this text: the same character, or for a space
    // the last of a run of white space that the simplifying made one (its leading white space gone).
    qsizetype t = start;
    while (t < n && text_[t].isSpace() && !(flags_[std::size_t(t)] & separator))
        ++t;
    std::vector<qsizetype> textAt(std::size_t(candidate.size()));
    for (qsizetype i = 0; i < candidate.size(); ++i) {
        if (t >= n || (flags_[std::size_t(t)] & separator))
            return std::nullopt;
        if (candidate[i] == QLatin1Char(' ') && text_[t].isSpace()) {
            while (t + 1 < n && text_[t + 1].isSpace() && !(flags_[std::size_t(t + 1)] & separator))
                ++t;
        } else if (candidate[i] != text_[t]) {
            return std::nullopt;
        }
        textAt[std::size_t(i)] = t++;
    }
    const auto glyphAt = [&](qsizetype at) -> const Glyph* {
        const std::int32_t index = glyphOf_[std::size_t(at)];
        return index < 0 ? nullptr : &glyphs_[std::size_t(index)];
    };
    // The first letter of the text's script among the candidate's first `count` characters: shaped on
    // their own, they keep the script the text gave them only if there is one.
    const auto lead = [&](qsizetype count) -> qsizetype {
        for (qsizetype i = 0; i < count; ++i) {
            if (!candidate[i].isSurrogate() && strongScript(candidate[i].unicode()))
                return i;
        }
        return -1;
    };
    const qsizetype leadAll = lead(candidate.size());
    if (leadAll < 0)
        return std::nullopt;
    // The advance of the glyph of the cluster at candidate position `i` when `following` comes after
    // it: the text's own where the same glyph follows there, else against the ellipsis.
    const auto advanceBefore = [&](qsizetype i, qsizetype end, bool ellipsisNext,
                                   qsizetype leadAt) -> std::optional<std::int64_t> {
        const qsizetype at = textAt[std::size_t(i)];
        const Glyph* glyph = glyphAt(at);
        if (!glyph)
            return std::nullopt;
        if (ellipsisNext)
            return advanceBeforeEllipsis(font, candidate[leadAt], QStringView(candidate).mid(i, end - i));
        const qsizetype after = next(at);
        const qsizetype following = textAt[std::size_t(end)];
        if (following != after) {
            // White space the simplifying made one space: its first character must be drawn as a space.
            const Glyph* first = glyphAt(after);
            if (!first || first->index != spaceGlyph || first->font != primary_)
                return std::nullopt;
        }
        if (candidate[i] == QLatin1Char(' ') && (glyph->index != spaceGlyph || glyph->font != primary_))
            return std::nullopt;
        return x_[std::size_t(after)] - x_[std::size_t(at)];
    };
    // The candidate's clusters (a ligature is one, for its characters) and their advances followed
    // by the ellipsis.
    struct Cluster {
        qsizetype begin = 0;
        qsizetype end = 0;
        std::int64_t advance = 0;
    };
    std::vector<Cluster> clusters;
    for (qsizetype i = 0; i < candidate.size();) {
        const qsizetype at = textAt[std::size_t(i)];
        if (!(flags_[std::size_t(at)] & clusterStart))
            return std::nullopt;
        const qsizetype end = i + (next(at) - at);
        if (end > candidate.size())
            return std::nullopt;
        for (qsizetype k = i + 1; k < end; ++k) {
            if (textAt[std::size_t(k)] != at + (k - i))
                return std::nullopt;
        }
        const std::optional<std::int64_t> advance = advanceBefore(i, end, end == candidate.size(), leadAll);
        if (!advance)
            return std::nullopt;
        clusters.push_back({i, end, *advance});
        i = end;
    }
    const QList<QPointF> ellipsisAdvance = face.advancesForGlyphIndexes(QList<quint32>{ellipsisGlyph});
    if (ellipsisAdvance.size() != 1)
        return std::nullopt;
    const std::int64_t ellipsisWidth = fixedRound(ellipsisAdvance[0].x());
    const std::int64_t bound = fixed(width);
    std::int64_t whole = ellipsisWidth;
    for (const Cluster& cluster : clusters)
        whole += cluster.advance;
    const QString cut = candidate + QChar(ellipsis);
    Elided out;
    qsizetype pos = cut.size();
    if (whole > bound) {
        const std::int64_t available = bound - ellipsisWidth;
        if (available < 0)
            return std::nullopt;
        // Graphemes are taken while the width so far stays below the room beside the ellipsis; the
        // one that reaches it is left out. A grapheme takes the width of the glyph it begins; one
        // within a ligature takes none.
        std::int64_t taken = 0;
        qsizetype nextBreak = 0;
        std::size_t cluster = 0;
        do {
            pos = nextBreak;
            nextBreak = pos + (cut[pos].isHighSurrogate() ? 2 : 1);
            if (pos == candidate.size()) {
                taken += ellipsisWidth;
            } else if (cluster < clusters.size() && clusters[cluster].begin == pos) {
                taken += clusters[cluster].advance;
                ++cluster;
            }
        } while (nextBreak < cut.size() && taken < available);
        if (pos == 0)
            return std::nullopt;
        out.text = cut.left(pos) + QChar(ellipsis);
    } else {
        out.text = cut;
    }
    // Laid out on its own, the cut line has the candidate's glyphs up to the cut, the last kerned
    // against the ellipsis, and the ellipsis.
    const qsizetype kept = std::min(pos, candidate.size());
    const qsizetype leadKept = lead(kept);
    if (leadKept < 0)
        return std::nullopt;
    RunGatherer gathered(fonts_, out.runs);
    std::int64_t x = 0;
    for (const Cluster& cluster : clusters) {
        if (cluster.begin >= kept)
            break;
        if (cluster.end > kept)
            return std::nullopt;
        const Glyph* glyph = glyphAt(textAt[std::size_t(cluster.begin)]);
        gathered.place(glyph->font, glyph->index, x);
        if (cluster.end == kept) {
            const std::optional<std::int64_t> last = advanceBefore(cluster.begin, cluster.end, true, leadKept);
            if (!last)
                return std::nullopt;
            x += *last;
        } else {
            x += cluster.advance;
        }
    }
    gathered.place(primary_, ellipsisGlyph, x);
    gathered.finish();
    return out;
}

}   // namespace tallowpin

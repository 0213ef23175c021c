#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tallowpin {

// A text shaped once in one font and broken into lines at any width afterwards: the lines, and the
// glyphs drawn for each, are those the toolkit's text layout gives the same text at that width
// (wrapping at word boundaries, and anywhere within a word longer than the line), without shaping
// the text again. Paragraphs end at line separators.
//
// Only texts whose glyphs stand one for each character, left to right, are kept (make() gives null
// for the others: right-to-left or joining scripts, combining marks, ligatures such as emoji
// sequences, tabs, soft hyphens, invisible characters); they are laid out by the toolkit. Where a
// line's end would hang on how far a glyph's ink reaches past its advance and that is not known
// here, lines() says so and the toolkit decides too.
class ShapedText {
public:
    static std::unique_ptr<ShapedText> make(const QString& text, const QFont& font);

    const QString& text() const { return text_; }

    struct Line {
        qsizetype start = 0;
        // As QTextLine::textLength(): the line's trailing spaces and its line separator included.
        qsizetype length = 0;
        // The characters whose glyphs the line draws, from its start (its trailing spaces are not drawn).
        qsizetype drawn = 0;
    };
    // The first `maxLines` lines (fewer when the text ends) at `width`, as QTextLayout with
    // QTextOption::WrapAtWordBoundaryOrAnywhere makes them; nullopt where unsure (see above).
    std::optional<QList<Line>> lines(double width, int maxLines) const;

    // The glyphs of the characters [start, start + length) of one paragraph as a line starting at
    // `start` draws them: placed from x 0 at the line's start, their baseline at y 0.
    QList<QGlyphRun> glyphRuns(qsizetype start, qsizetype length) const;

    // What QFontMetricsF::elidedText(candidate + "…", Qt::ElideRight, width) gives, for a
    // `candidate` that is this text from `start` on with its white space simplified, and the glyphs
    // of that cut line as laid out on its own (placed as glyphRuns() places them); nullopt where
    // the answer cannot be told from this text's glyphs (the toolkit is asked then).
    struct Elided {
        QString text;
        QList<QGlyphRun> runs;
    };
    std::optional<Elided> elided(qsizetype start, const QString& candidate, double width) const;

private:
    ShapedText() = default;

    enum Flag : std::uint8_t {
        breakBefore = 1,     // a line may break before this character
        graphemeStart = 2,   // a grapheme begins here
        space = 4,           // white space a line may break at (not a no-break space)
        separator = 8,       // a line separator
        clusterStart = 16,   // the first code unit of a character with a glyph
    };
    struct Glyph {
        quint32 index = 0;
        std::int32_t x = 0;   // from its paragraph's start, in 1/64 of a pixel
        std::uint16_t font = 0;
        bool ligature = false;   // it stands for more than one character
    };
    // How far a glyph's ink reaches past its advance, in 1/64: somewhere from `low` to `high`.
    struct Ink {
        std::int64_t low = 0;
        std::int64_t high = 0;
    };
    // Whether `base` and the ink exceed `width`; nullopt when that depends on where in its range
    // the ink lies.
    static std::optional<bool> exceeds(std::int64_t base, Ink ink, std::int64_t width);

    // The line from `from`, breaking at word boundaries or, with `anywhere`, between any two
    // graphemes; nullopt where unsure.
    std::optional<Line> lineFrom(qsizetype from, std::int64_t width, bool anywhere) const;
    // The advance of the character at `at` (a cluster start) in 1/64.
    std::int64_t advance(qsizetype at) const { return x_[std::size_t(next(at))] - x_[std::size_t(at)]; }
    qsizetype next(qsizetype at) const;
    qsizetype clusterBefore(qsizetype end) const;
    // The part of the right bearing below 0 of the glyph of the character at `at` (a cluster
    // start), as the toolkit takes it: exact where the toolkit's own metrics give that glyph's,
    // else from the glyph's box and advance (whose rounding may differ by a pixel).
    Ink ink(qsizetype at) const;
    // What the toolkit's bound on any glyph's ink allows for a glyph not known here.
    Ink unknownInk() const { return {0, -minRightBearing_}; }
    // Whether a glyph run begins at the character `at`.
    bool startsRun(qsizetype at) const;
    void appendRuns(QList<QGlyphRun>& runs, qsizetype start, qsizetype end, std::int64_t origin) const;

    QString text_;
    QFont font_;
    QFontMetricsF metrics_{QFont()};
    std::int64_t minRightBearing_ = 0;   // the font's, in 1/64, at most 0
    std::vector<std::uint8_t> flags_;
    // Per code unit (and one past the end): the pen position at it within its paragraph, in 1/64.
    std::vector<std::int32_t> x_;
    // Per code unit: its glyph, -1 for none.
    std::vector<std::int32_t> glyphOf_;
    std::vector<Glyph> glyphs_;
    QList<QRawFont> fonts_;
    int primary_ = -1;         // the font's own face among fonts_
    bool oneScript_ = false;   // no two scripts beside the common characters
};

}   // namespace tallowpin

/*
 * Estimates how tall each post's card will be from its data alone and spreads the cards over
 * columns by those heights. A post is first reduced to a few numbers that do not depend on the
 * width, so a table of them can be estimated again at each new width. Every estimate then goes to
 * the column that is lowest so far, which makes the result depend on the order of the cards. The
 * one-card estimate and the two-card steps of the table hold the same formula and must change
 * together.
 */
#include "Views/Library/GalleryLayout.h"

#include "Models/Graphemes.h"
#include "Views/Library/CardGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallowpin::GalleryLayout {

double availableWidth(double galleryWidth, double padding)
{
    return galleryWidth - 2 * padding;
}

int columnCount(double available)
{
    const double fit = std::floor(available / columnTarget);
    if (!(fit >= minColumns))   // also for a width that is no number
        return minColumns;
    // Compared before the cast, as a double too large for int has no defined conversion. 900 wide
    // gives 3.1, so 3 columns; 2000 gives 6.9, held at 5.
    return fit > maxColumns ? maxColumns : int(fit);
}

double columnWidth(double available, int columns, double gap)
{
    // There is one gap fewer than columns: 900 wide with 3 columns and gaps of 14 leaves 872,
    // about 290.7 each. `columns` must not be 0.
    return (available - (columns - 1) * gap) / columns;
}

qsizetype characterCount(const QString& text)
{
    // Text without combining marks, joiners or surrogates has one character per code unit.
    bool simple = true;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // A carriage return leaves the short way too, since "\r\n" is two code units but one
        // character.
        if (u >= 0x300 || u == u'\r') {
            simple = false;
            break;
        }
    }
    if (simple)
        return text.size();
    return Graphemes::count(text);
}

namespace {

bool isLineBreak(char16_t u)
{
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

}   // namespace

CardFacts cardFacts(const Bookmark& bookmark)
{
    CardFacts facts;
    facts.hasMedia = !bookmark.media.isEmpty();
    if (facts.hasMedia)
        facts.aspectRatio = CardGeometry::aspectRatio(bookmark.media.first());
    const QString text = bookmark.cleanText();
    if (text.isEmpty())
        return facts;
    // Breaks at either end open no paragraph; "\r\n" is one break.
    qsizetype first = 0, last = text.size();
    while (first < last && isLineBreak(text[first].unicode()))
        ++first;
    while (last > first && isLineBreak(text[last - 1].unicode()))
        --last;
    int breaks = 0;
    for (qsizetype i = first; i < last; ++i) {
        const char16_t u = text[i].unicode();
        // The second half of "\r\n" is passed over: "a\r\n\r\nb" has 2 breaks, so 3 paragraphs
        // (the middle one empty) and 4 - 2 = 2 characters.
        if (isLineBreak(u) && !(u == u'\n' && i > first && text[i - 1] == QLatin1Char('\r')))
            ++breaks;
    }
    // Each break is one user-perceived character, "\r\n" too.
    facts.characters =
        characterCount(first == 0 && last == text.size() ? text : text.mid(first, last - first)) - breaks;
    // Text of breaks alone ends up here with an empty range: one paragraph, no characters.
    facts.paragraphs = breaks + 1;
    return facts;
}

// For example, 280 wide with a ratio of 1.4 gives a box of 200, plus 40. 100 characters at 40 a
// line in one paragraph are 3.5 lines, capped at 3 under media: 54 + 10 more, 304 in all. Without
// media it is 40 + 63 + 10 = 113.
double estimatedHeight(const CardFacts& facts, double w)
{
    double height = 40;
    if (facts.hasMedia) {
        const double h = w / facts.aspectRatio;
        height = h <= CardGeometry::minMediaHeight ? 150 : std::min(h, CardGeometry::maxMediaHeight) + 40;
    }
    if (facts.paragraphs > 0) {
        const double perLine = std::max(20.0, w / 7);
        const double lines = double(facts.characters) / perLine + facts.paragraphs;
        const double cap = facts.hasMedia ? 3 : 9;
        height += std::min(cap, lines) * 18 + 10;
    }
    return height;
}

namespace {

// Clamped before narrowing, so a huge count cannot wrap to a negative one and shrink the estimate.
std::int32_t held(qsizetype count)
{
    return std::int32_t(std::clamp<qsizetype>(count, 0, std::numeric_limits<std::int32_t>::max()));
}

}   // namespace

void FactTable::clear()
{
    ratios_.clear();
    characters_.clear();
    paragraphs_.clear();
}

void FactTable::reserve(std::size_t cards)
{
    ratios_.reserve(cards);
    characters_.reserve(cards);
    paragraphs_.reserve(cards);
}

// The three lists share one index per card, so each change must touch all of them.
void FactTable::append(const CardFacts& facts)
{
    ratios_.push_back(facts.hasMedia ? facts.aspectRatio : -1.0);
    characters_.push_back(held(facts.characters));
    paragraphs_.push_back(held(facts.paragraphs));
}

// `card` must already be in the table; nothing is added here.
void FactTable::set(std::size_t card, const CardFacts& facts)
{
    ratios_[card] = facts.hasMedia ? facts.aspectRatio : -1.0;
    characters_[card] = held(facts.characters);
    paragraphs_[card] = held(facts.paragraphs);
}

CardFacts FactTable::at(std::size_t card) const
{
    CardFacts facts;
    // Written as "not below 0" so that a ratio that is no number still counts as media, as the
    // paired comparison in estimatedHeights() has it.
    facts.hasMedia = !(ratios_[card] < 0);
    facts.aspectRatio = facts.hasMedia ? ratios_[card] : 0;
    facts.characters = characters_[card];
    facts.paragraphs = paragraphs_[card];
    return facts;
}

void FactTable::estimatedHeights(double w, std::vector<double>& out) const
{
    const std::size_t count = size();
    out.resize(count);
    // Without SSE2 this stays 0 and the last loop takes every card; with it, at most one card is
    // left over.
    std::size_t i = 0;
#if defined(__SSE2__)
    const double* ratios = ratios_.data();
    const std::int32_t* characters = characters_.data();
    const std::int32_t* paragraphs = paragraphs_.data();
    double* heights = out.data();
    // A count past the 32-bit hold gives more lines than any cap either way.
    const double perLine = std::max(20.0, w / 7);
    // Two cards a step, every value computed for both and only chosen among, in the same operations
    // as estimatedHeight: minpd(a, b) is a < b ? a : b, which is std::min(b, a).
    const __m128d width = _mm_set1_pd(w), line = _mm_set1_pd(perLine), zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0), low = _mm_set1_pd(CardGeometry::minMediaHeight);
    const __m128d high = _mm_set1_pd(CardGeometry::maxMediaHeight), footer = _mm_set1_pd(40.0);
    const __m128d small = _mm_set1_pd(150.0), underMedia = _mm_set1_pd(3.0), alone = _mm_set1_pd(9.0);
    const __m128d perText = _mm_set1_pd(18.0), padding = _mm_set1_pd(10.0);
    const auto choose = [](__m128d mask, __m128d yes, __m128d no) {
        return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
    };
    for (; i + 2 <= count; i += 2) {
        const __m128d ratio = _mm_loadu_pd(ratios + i);
        const __m128d withMedia = _mm_cmpnlt_pd(ratio, zero);
        // A card without media divides by 1 instead of its -1 mark; the result is dropped when
        // `base` is chosen.
        const __m128d h = _mm_div_pd(width, choose(withMedia, ratio, one));
        // The operand order counts when h is no number: h then passes through, as in std::min(h,
        // maxMediaHeight).
        const __m128d tall = _mm_add_pd(_mm_min_pd(high, h), footer);
        const __m128d media = choose(_mm_cmple_pd(h, low), small, tall);
        const __m128d base = choose(withMedia, media, footer);
        const __m128d chars = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(characters + i)));
        const __m128d paras = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(paragraphs + i)));
        const __m128d lines = _mm_add_pd(_mm_div_pd(chars, line), paras);
        const __m128d capped = _mm_min_pd(lines, choose(withMedia, underMedia, alone));
        // Grouped as base + (lines * 18 + 10), like the += in estimatedHeight(), because another
        // grouping could round differently.
        const __m128d text = _mm_add_pd(base, _mm_add_pd(_mm_mul_pd(capped, perText), padding));
        _mm_storeu_pd(heights + i, choose(_mm_cmpgt_pd(paras, zero), text, base));
    }
#endif
    // The cards left over, one at a time.
    for (; i < count; ++i)
        out[i] = estimatedHeight(at(i), w);
}

void estimatedHeights(const std::vector<CardFacts>& facts, double w, std::vector<double>& out)
{
    FactTable table;
    table.reserve(facts.size());
    for (const CardFacts& f : facts)
        table.append(f);
    table.estimatedHeights(w, out);
}

double estimatedHeight(const Bookmark& bookmark, double w)
{
    return estimatedHeight(cardFacts(bookmark), w);
}

// At least one column, since place() writes to column 0 even when there is nothing to compare.
Columns::Columns(int count) : heights_(std::size_t(std::max(1, count)), 0.0) {}

// With heights 100, 80, 80, a card of 50 and a gap of 14 goes to column 1, which becomes 144. The
// running heights thus include a gap after the last card.
int Columns::place(double estimatedHeight, double gap)
{
    const std::size_t best = placement::leftmostLowest(heights_.data(), heights_.size());
    heights_[best] += estimatedHeight + gap;
    return int(best);
}

// `columns` is indexed from the first card of this call, while the heights go on from earlier
// calls.
void Columns::placeAll(const std::vector<double>& estimatedHeights, std::vector<int>& columns, double gap)
{
    columns.resize(estimatedHeights.size());
    placeEach(
        estimatedHeights, [&](std::size_t card, std::size_t column) { columns[card] = int(column); }, gap);
}

// Column numbers must fit in a byte.
void Columns::placeAll(const std::vector<double>& estimatedHeights, std::vector<std::uint8_t>& columns, double gap)
{
    columns.resize(estimatedHeights.size());
    placeEach(
        estimatedHeights, [&](std::size_t card, std::size_t column) { columns[card] = std::uint8_t(column); }, gap);
}

QList<QList<int>> distribute(const QList<Bookmark>& bookmarks, int columns, double w, double gap)
{
    // Kept to at least one list, as Columns does, so each column returned has its list.
    QList<QList<int>> lists(std::max(1, columns));
    Columns running(columns);
    for (qsizetype row = 0; row < bookmarks.size(); ++row)
        lists[running.place(estimatedHeight(bookmarks[row], w), gap)].append(int(row));
    return lists;
}

}   // namespace tallowpin::GalleryLayout

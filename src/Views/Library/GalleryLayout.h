#pragma once

#include "Models/Bookmark.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallowpin {

// The masonry of the gallery as plain arithmetic: how many columns a width holds, how wide they are,
// and which column each post goes into, by an estimate of its card's height from the data alone.
namespace GalleryLayout {

inline constexpr double spacing = 14;             // between columns and between cards of a column
inline constexpr double horizontalPadding = 20;   // on both sides of the columns
inline constexpr double verticalPadding = 16;     // above the first and below the last cards
inline constexpr double columnTarget = 290;
inline constexpr int minColumns = 2;
inline constexpr int maxColumns = 5;

// The width the columns share: the gallery's width without the side paddings.
double availableWidth(double galleryWidth, double padding = horizontalPadding);
// floor(available ÷ 290), kept within 2...5.
int columnCount(double availableWidth);
double columnWidth(double availableWidth, int columns, double gap = spacing);

// What the height estimate reads of a post, gathered once, so estimating again at another width
// is plain arithmetic.
struct CardFacts {
    bool hasMedia = false;
    double aspectRatio = 0;     // of the first media item (4:3 when unknown); 0 without media
    qsizetype characters = 0;   // user-perceived characters of the text, its line breaks not counted
    int paragraphs = 0;         // 0 without text; each line break starts another
};
CardFacts cardFacts(const Bookmark& bookmark);

// The card's height as the data tells it, without measuring anything: footer 40, the media box
// (150 for boxes up to 110 high, else at most 440, plus the footer) and up to 3 or 9 lines of 18,
// each paragraph of the text starting a line of its own.
double estimatedHeight(const CardFacts& facts, double columnWidth);
double estimatedHeight(const Bookmark& bookmark, double columnWidth);

// The facts of many cards, one array for each fact, so that a new width estimates several cards in
// each step (a new width estimates every loaded card): 16 bytes a card.
class FactTable {
public:
    std::size_t size() const { return ratios_.size(); }
    void clear();
    void reserve(std::size_t cards);
    void append(const CardFacts& facts);
    void set(std::size_t card, const CardFacts& facts);
    CardFacts at(std::size_t card) const;
    // The estimates of every card at one column width, each exactly as `estimatedHeight` gives it.
    void estimatedHeights(double columnWidth, std::vector<double>& out) const;

private:
    std::vector<double> ratios_;             // below 0 without media
    std::vector<std::int32_t> characters_;   // held at the largest 32-bit count, past which the lines are capped anyway
    std::vector<std::int32_t> paragraphs_;
};

// The estimates of many cards at one column width, each exactly as `estimatedHeight` gives it.
void estimatedHeights(const std::vector<CardFacts>& facts, double columnWidth, std::vector<double>& out);
// The number of user-perceived characters of a text.
qsizetype characterCount(const QString& text);

// The running state of a distribution, so a page appended continues where the last one ended.
class Columns {
public:
    explicit Columns(int count = minColumns);
    // The column the next card goes into: the shortest, the leftmost of equal ones. Adds its
    // estimated height and the gap to that column.
    int place(double estimatedHeight, double gap = spacing);
    // Places the cards of these estimates one after another, as `place` with each would; `columns`
    // takes each card's column.
    void placeAll(const std::vector<double>& estimatedHeights, std::vector<int>& columns, double gap = spacing);
    // The same with each column in a byte (a count is at most maxColumns).
    void placeAll(const std::vector<double>& estimatedHeights, std::vector<std::uint8_t>& columns,
                  double gap = spacing);
    // Places the cards as `placeAll` does, handing each card's column to `taken(card, column)` in
    // feed order as it is chosen (so a caller files the card in the same pass).
    template <typename Taken>
    void placeEach(const std::vector<double>& estimatedHeights, Taken&& taken, double gap = spacing);
    int count() const { return int(heights_.size()); }
    const std::vector<double>& heights() const { return heights_; }

private:
    std::vector<double> heights_;
};

// The posts' rows per column, in feed order within each column.
QList<QList<int>> distribute(const QList<Bookmark>& bookmarks, int columns, double columnWidth, double gap = spacing);

namespace placement {

// The leftmost of the lowest of `count` heights.
inline std::size_t leftmostLowest(const double* heights, std::size_t count)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < count; ++i)
        best = heights[i] < heights[best] ? i : best;
    return best;
}

#if defined(__SSE2__)
// Places the cards with the running heights of N columns in pairs of register lanes (lanes past N
// hold +inf and never take a card), for finite heights only. The lowest height is found by lane
// minima, its column by an equal comparison, and the card's height and gap are added through that
// mask, exactly nothing to the other lanes: fewer dependent steps from one card to the next than
// choosing an index first. Where the comparison names more than one column (a tie), the card goes
// to the leftmost of them, as `Columns::place` chooses.
template <std::size_t N, typename Taken>
void inLanes(std::vector<double>& running, const double* estimates, std::size_t cards, double gap, Taken& taken)
{
    constexpr std::size_t pairs = (N + 1) / 2;
    double start[2 * pairs];
    std::fill(start, start + 2 * pairs, std::numeric_limits<double>::infinity());
    std::copy(running.begin(), running.end(), start);
    __m128d h[pairs];
    for (std::size_t p = 0; p < pairs; ++p)
        h[p] = _mm_loadu_pd(start + 2 * p);
    // The lane masks of each pair for the two bits of a column's place in it.
    const __m128d laneMasks[4] = {_mm_setzero_pd(), _mm_castsi128_pd(_mm_set_epi64x(0, -1)),
                                  _mm_castsi128_pd(_mm_set_epi64x(-1, 0)), _mm_castsi128_pd(_mm_set1_epi64x(-1))};
    for (std::size_t card = 0; card < cards; ++card) {
        __m128d lowestPair = h[0];
        for (std::size_t p = 1; p < pairs; ++p)
            lowestPair = _mm_min_pd(lowestPair, h[p]);
        const __m128d lowestHeight = _mm_min_pd(lowestPair, _mm_shuffle_pd(lowestPair, lowestPair, 1));
        __m128d at[pairs];
        unsigned bits = 0;
        for (std::size_t p = 0; p < pairs; ++p) {
            at[p] = _mm_cmpeq_pd(h[p], lowestHeight);
            bits |= unsigned(_mm_movemask_pd(at[p])) << (2 * p);
        }
        if ((bits & (bits - 1)) != 0) {
            double now[2 * pairs];
            for (std::size_t p = 0; p < pairs; ++p)
                _mm_storeu_pd(now + 2 * p, h[p]);
            bits = 1u << leftmostLowest(now, N);
            for (std::size_t p = 0; p < pairs; ++p)
                at[p] = laneMasks[(bits >> (2 * p)) & 3];
        }
        const __m128d added = _mm_set1_pd(estimates[card] + gap);
        for (std::size_t p = 0; p < pairs; ++p)
            h[p] = _mm_add_pd(h[p], _mm_and_pd(at[p], added));
        taken(card, std::size_t(__builtin_ctz(bits)));
    }
    for (std::size_t p = 0; p < pairs; ++p)
        _mm_storeu_pd(start + 2 * p, h[p]);
    std::copy(start, start + N, running.begin());
}
#endif

}   // namespace placement

template <typename Taken>
void Columns::placeEach(const std::vector<double>& estimatedHeights, Taken&& taken, double gap)
{
    const std::size_t cards = estimatedHeights.size();
    const double* estimates = estimatedHeights.data();
#if defined(__SSE2__)
    // With finite heights the lowest is always one of the columns' own and equal to itself.
    const auto finite = [](double value) { return std::isfinite(value); };
    if (std::isfinite(gap) && std::all_of(heights_.begin(), heights_.end(), finite)
        && std::all_of(estimates, estimates + cards, finite)) {
        switch (heights_.size()) {
        case 2:
            return placement::inLanes<2>(heights_, estimates, cards, gap, taken);
        case 3:
            return placement::inLanes<3>(heights_, estimates, cards, gap, taken);
        case 4:
            return placement::inLanes<4>(heights_, estimates, cards, gap, taken);
        case 5:
            return placement::inLanes<5>(heights_, estimates, cards, gap, taken);
        default:
            break;
        }
    }
#endif
    for (std::size_t card = 0; card < cards; ++card) {
        const std::size_t best = placement::leftmostLowest(heights_.data(), heights_.size());
        heights_[best] += estimates[card] + gap;
        taken(card, best);
    }
}

}   // namespace GalleryLayout

}   // namespace tallowpin

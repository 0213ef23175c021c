#pragma once

#include "Models/Bookmark.h"

#include <QList>

#include <cstdint>
#include <vector>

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
    std::vector<double> ratios_;        // below 0 without media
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
    void placeAll(const std::vector<double>& estimatedHeights, std::vector<std::uint8_t>& columns, double gap = spacing);
    int count() const { return int(heights_.size()); }
    const std::vector<double>& heights() const { return heights_; }

private:
    template <typename Column>
    void placeInto(const std::vector<double>& estimatedHeights, std::vector<Column>& columns, double gap);

    std::vector<double> heights_;
};

// The posts' rows per column, in feed order within each column.
QList<QList<int>> distribute(const QList<Bookmark>& bookmarks, int columns, double columnWidth, double gap = spacing);

} // namespace GalleryLayout

} // namespace tallowpin

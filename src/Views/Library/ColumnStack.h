#pragma once

#include <cstddef>
#include <vector>

namespace tallowpin {

// One column of the gallery: the rows stacked in it, each card's height (measured once drawn,
// estimated before) and the gap between cards. Heights change one card at a time as cards are
// measured; a card's top, the column's bottom and the card at a height are found in logarithmic
// time over running sums, so a long column never walks all its cards.
class ColumnStack {
public:
    explicit ColumnStack(double gap = 0) : gap_(gap) {}

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    int row(std::size_t index) const { return rows_[index]; }
    double height(std::size_t index) const { return heights_[index]; }

    // Stacks a card below the last one; returns its index in the column.
    std::size_t append(int row, double height);
    // Replaces the whole column with these cards, top down (one pass, as many appends would give).
    // The column takes the two lists and leaves its former ones in them, emptied, so a new layout
    // reuses their memory.
    void assign(std::vector<int>& rows, std::vector<double>& heights);
    void reserve(std::size_t cards);
    void setHeight(std::size_t index, double height);

    // Distance from the column's top to the top of the card at `index` (the size: past the last card
    // and its gap).
    double top(std::size_t index) const;
    // Distance from the top to the bottom of the last card; 0 when empty.
    double bottom() const;
    // The index of the first card whose bottom lies below `y`; the size when none does.
    std::size_t firstEndingBelow(double y) const;

private:
    double prefix(std::size_t count) const;   // heights and gaps of the first `count` cards

    double gap_;
    std::vector<int> rows_;
    std::vector<double> heights_;
    std::vector<double> tree_;   // running sums of height + gap, one node per card
};

} // namespace tallowpin

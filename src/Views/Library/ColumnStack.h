#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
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
    // Replaces the whole column, top down, as many appends would give: the caller writes each
    // card's row and height through the arrays returned, up to their room (asking for more room on
    // the way, which keeps what is written), and then calls `refilled()` with the number written,
    // which builds the running sums in one pass. The lists keep their memory from the last fill
    // and are not cleared first.
    struct Fill {
        int* rows;
        double* heights;
        std::size_t room;
    };
    // Room for at least `cards` cards.
    Fill refill(std::size_t cards);
    // More room than the fill has now.
    Fill moreRoom();
    void refilled(std::size_t cards);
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

    // A list whose new entries are left as they are when it grows (a refill writes them all).
    template <typename T>
    struct Unset : std::allocator<T> {
        template <typename U>
        struct rebind {
            using other = Unset<U>;
        };
        Unset() = default;
        template <typename U>
        Unset(const Unset<U>&) noexcept
        {}
        template <typename U>
        void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>)
        {
            ::new (static_cast<void*>(at)) U;
        }
        template <typename U, typename... Args>
        void construct(U* at, Args&&... args)
        {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    };

    double gap_;
    std::vector<int, Unset<int>> rows_;
    std::vector<double, Unset<double>> heights_;
    std::vector<double, Unset<double>> tree_;   // running sums of height + gap, one node per card
};

}   // namespace tallowpin

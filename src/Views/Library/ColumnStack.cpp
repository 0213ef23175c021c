#include "Views/Library/ColumnStack.h"

#include <utility>

namespace tallowpin {

namespace {

std::size_t lowBit(std::size_t i)
{
    return i & (~i + 1);
}

} // namespace

std::size_t ColumnStack::append(int row, double height)
{
    const std::size_t index = rows_.size();
    rows_.push_back(row);
    heights_.push_back(height);
    // Node `index` covers the cards (index + 1 − lowBit(index + 1)) … index.
    const std::size_t position = index + 1;
    tree_.push_back(height + gap_ + prefix(index) - prefix(position - lowBit(position)));
    return index;
}

namespace {

// Sizes a list for `size` entries; when it must grow it takes some room to spare, since a column's
// cards vary by a few from one width to the next and each new block would be fresh memory.
template <typename List>
void fitTo(List& list, std::size_t size)
{
    if (list.capacity() < size)
        list.reserve(size + size / 8);
    list.resize(size);
}

} // namespace

ColumnStack::Fill ColumnStack::refill(std::size_t cards)
{
    fitTo(rows_, cards);
    fitTo(heights_, cards);
    return {rows_.data(), heights_.data()};
}

void ColumnStack::refilled()
{
    fitTo(tree_, rows_.size());
    for (std::size_t index = 0; index < heights_.size(); ++index)
        tree_[index] = heights_[index] + gap_;
    // Each node passes its sum on to the next node that covers it.
    for (std::size_t position = 1; position <= tree_.size(); ++position) {
        const std::size_t parent = position + lowBit(position);
        if (parent <= tree_.size())
            tree_[parent - 1] += tree_[position - 1];
    }
}

void ColumnStack::reserve(std::size_t cards)
{
    rows_.reserve(cards);
    heights_.reserve(cards);
    tree_.reserve(cards);
}

void ColumnStack::setHeight(std::size_t index, double height)
{
    const double delta = height - heights_[index];
    if (delta == 0)
        return;
    heights_[index] = height;
    for (std::size_t position = index + 1; position <= tree_.size(); position += lowBit(position))
        tree_[position - 1] += delta;
}

double ColumnStack::prefix(std::size_t count) const
{
    double sum = 0;
    for (std::size_t position = count; position > 0; position -= lowBit(position))
        sum += tree_[position - 1];
    return sum;
}

double ColumnStack::top(std::size_t index) const
{
    return prefix(index);
}

double ColumnStack::bottom() const
{
    return rows_.empty() ? 0 : prefix(rows_.size()) - gap_;
}

std::size_t ColumnStack::firstEndingBelow(double y) const
{
    // The card ending below y is the first whose running sum (its bottom plus the gap) exceeds
    // y + gap: descend the tree for the most cards whose sum stays at or under that.
    const double limit = y + gap_;
    std::size_t position = 0;
    double sum = 0;
    std::size_t step = 1;
    while (step * 2 <= tree_.size())
        step *= 2;
    for (; step > 0; step /= 2) {
        const std::size_t next = position + step;
        if (next <= tree_.size() && sum + tree_[next - 1] <= limit) {
            position = next;
            sum += tree_[next - 1];
        }
    }
    return position;
}

} // namespace tallowpin

#include "Views/Library/ColumnStack.h"

#include <algorithm>
#include <utility>

namespace tallowpin {

namespace {

std::size_t lowBit(std::size_t i)
{
    return i & (~i + 1);
}

}   // namespace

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

ColumnStack::Fill ColumnStack::refill(std::size_t cards)
{
    // A column's cards vary by a few between widths: a list that must grow takes some room to spare.
    if (rows_.capacity() < cards)
        rows_.reserve(cards + cards / 8);
    if (heights_.capacity() < cards)
        heights_.reserve(cards + cards / 8);
    // Within the memory the lists hold, growing them writes nothing.
    rows_.resize(std::max(cards, rows_.capacity()));
    heights_.resize(rows_.size());
    return {rows_.data(), heights_.data(), rows_.size()};
}

ColumnStack::Fill ColumnStack::moreRoom()
{
    const std::size_t room = rows_.size() + rows_.size() / 2 + 64;
    rows_.resize(room);
    heights_.resize(room);
    return {rows_.data(), heights_.data(), room};
}

void ColumnStack::refilled(std::size_t cards)
{
    rows_.resize(cards);
    heights_.resize(cards);
    if (tree_.capacity() < cards)
        tree_.reserve(cards + cards / 8);
    tree_.resize(cards);
    for (std::size_t index = 0; index < cards; ++index)
        tree_[index] = heights_[index] + gap_;
    // Each node passes its sum on to the next node that covers it.
    for (std::size_t position = 1; position <= cards; ++position) {
        const std::size_t parent = position + lowBit(position);
        if (parent <= cards)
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

}   // namespace tallowpin

#pragma once

#include "Models/Bookmark.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace tallowpin {

// The row of each id of a list of posts, answered without a scan of the list. It keeps no copy of
// an id: each slot holds a 32-bit hash of the id and the row, 8 bytes, at most half the slots used,
// and a hit is confirmed against the id standing on that row of the list. The list is read for
// that, so an entry must be removed before its row takes another id, and given again after.
class LoadedRowIndex {
public:
    explicit LoadedRowIndex(const QList<Bookmark>& list) : list_(list) {}
    ~LoadedRowIndex() { release(slots_, slotCount_); }
    LoadedRowIndex(const LoadedRowIndex&) = delete;
    LoadedRowIndex& operator=(const LoadedRowIndex&) = delete;

    // The row given for `id`, or `missing`.
    qsizetype value(const QString& id, qsizetype missing) const;
    bool contains(const QString& id) const { return value(id, -1) >= 0; }
    // Gives `id` the row `row`, which must hold that id in the list by the next look-up.
    void insert(const QString& id, qsizetype row);
    void remove(const QString& id);
    void clear();
    void reserve(qsizetype entries);
    // How many entries fit before the slots grow.
    qsizetype capacity() const { return qsizetype(slotCount_ / 2); }
    qsizetype size() const { return used_; }

private:
    // A free slot is all zero bytes, so a large table is mapped fresh from the system, whose pages
    // read as zeros and are handed over only once touched: reserving room for a long list costs
    // nothing until its slots are used.
    struct Slot {
        std::uint32_t hash;
        std::uint32_t rowAfter;   // the row + 1; 0: free
        bool free() const { return rowAfter == 0; }
        qsizetype row() const { return qsizetype(rowAfter) - 1; }
    };
    // `count` free slots.
    static Slot* allocate(std::size_t count);
    static void release(Slot* table, std::size_t count);
    static std::uint32_t hashOf(const QString& id);
    std::size_t home(std::uint32_t hash) const { return hash & (slotCount_ - 1); }
    // The slot of `id`, or the free slot where it would go.
    std::size_t find(const QString& id, std::uint32_t hash) const;
    void rehash(std::size_t slotCount);

    const QList<Bookmark>& list_;
    Slot* slots_ = nullptr;
    std::size_t slotCount_ = 0;   // a power of two, or 0
    qsizetype used_ = 0;
};

}   // namespace tallowpin

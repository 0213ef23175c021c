#include "App/LoadedRowIndex.h"

#include "Platform/HeapPages.h"

#include <QHash>

#include <bit>
#include <cstdlib>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace tallowpin {

namespace {
// Tables from this size on are mapped by themselves: the allocator would hand a block of its own
// heap over cleared byte by byte.
constexpr std::size_t mappedBytes = 256 * 1024;
// A mapped table up to this size has its pages handed over at once: the hashes spread the entries
// over every page of it, so a list's first few thousand entries touch all of its pages, each a page
// fault of its own in the page of the list that wrote it (tens of microseconds each on a virtual
// machine), where the whole table at once costs about as much as twenty of them. Room reserved
// beyond this size (a list of more than a quarter of a million posts) is handed over as it is used.
constexpr std::size_t populatedBytes = 4 * 1024 * 1024;
}   // namespace

LoadedRowIndex::Slot* LoadedRowIndex::allocate(std::size_t count)
{
    const std::size_t bytes = count * sizeof(Slot);
    void* table = nullptr;
    if (bytes >= mappedBytes) {
        table = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (table == MAP_FAILED)
            table = nullptr;
        else if (bytes <= populatedBytes)
            HeapPages::populate(table, qint64(bytes));
    } else {
        table = std::calloc(count, sizeof(Slot));
    }
    if (!table)
        throw std::bad_alloc();
    return static_cast<Slot*>(table);
}

void LoadedRowIndex::release(Slot* table, std::size_t count)
{
    if (!table)
        return;
    const std::size_t bytes = count * sizeof(Slot);
    if (bytes >= mappedBytes)
        munmap(table, bytes);
    else
        std::free(table);
}

std::uint32_t LoadedRowIndex::hashOf(const QString& id)
{
    // Seeded per process, as a hash of ids is: ids come from outside, and a fixed hash would let a
    // sender choose ids that all land on one probe chain.
    const std::uint64_t hash = qHash(id, QHashSeed::globalSeed());
    return std::uint32_t(hash ^ (hash >> 32));
}

std::size_t LoadedRowIndex::find(const QString& id, std::uint32_t hash) const
{
    const std::size_t mask = slotCount_ - 1;
    for (std::size_t at = home(hash);; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.free() || (slot.hash == hash && list_[slot.row()].id == id))
            return at;
    }
}

qsizetype LoadedRowIndex::value(const QString& id, qsizetype missing) const
{
    if (used_ == 0)
        return missing;
    const Slot& slot = slots_[find(id, hashOf(id))];
    return slot.free() ? missing : slot.row();
}

void LoadedRowIndex::insert(const QString& id, qsizetype row)
{
    Q_ASSERT(row >= 0 && row < INT32_MAX);
    if (used_ + 1 > capacity())
        rehash(std::max<std::size_t>(16, slotCount_ * 2));
    const std::uint32_t hash = hashOf(id);
    Slot& slot = slots_[find(id, hash)];
    if (slot.free())
        ++used_;
    slot = {hash, std::uint32_t(row + 1)};
}

void LoadedRowIndex::remove(const QString& id)
{
    if (used_ == 0)
        return;
    const std::size_t mask = slotCount_ - 1;
    std::size_t hole = find(id, hashOf(id));
    if (slots_[hole].free())
        return;
    --used_;
    // Shift back the entries after the hole that their home allows, so that no probe stops early.
    for (std::size_t next = (hole + 1) & mask; !slots_[next].free(); next = (next + 1) & mask) {
        const std::size_t wanted = home(slots_[next].hash);
        // The entry may fill the hole when its home does not lie cyclically in (hole, next].
        const bool homeAfterHole = hole <= next ? (wanted > hole && wanted <= next) : (wanted > hole || wanted <= next);
        if (!homeAfterHole) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = Slot{0, 0};
}

void LoadedRowIndex::clear()
{
    // As a hash does: the slots go with the entries, so a short list after a long one holds little.
    release(slots_, slotCount_);
    slots_ = nullptr;
    slotCount_ = 0;
    used_ = 0;
}

void LoadedRowIndex::reserve(qsizetype entries)
{
    const std::size_t wanted = std::bit_ceil(std::size_t(std::max<qsizetype>(entries, 8)) * 2);
    if (wanted > slotCount_)
        rehash(wanted);
}

void LoadedRowIndex::rehash(std::size_t slotCount)
{
    Slot* const old = std::exchange(slots_, allocate(slotCount));
    const std::size_t oldCount = std::exchange(slotCount_, slotCount);
    const std::size_t mask = slotCount_ - 1;
    for (std::size_t from = 0; from < oldCount; ++from) {
        const Slot& slot = old[from];
        if (slot.free())
            continue;
        std::size_t at = home(slot.hash);
        while (!slots_[at].free())
            at = (at + 1) & mask;
        slots_[at] = slot;
    }
    release(old, oldCount);
}

}   // namespace tallowpin

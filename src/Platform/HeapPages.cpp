#include "Platform/HeapPages.h"

#include <atomic>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>

namespace tallowpin::HeapPages {

namespace {
std::atomic<int> pageReturns{0};
}   // namespace

void keepLargeBlocksMapped()
{
#if defined(__GLIBC__)
    // Decoded thumbnails are blocks of a megabyte or more, made on the pool's threads and dropped
    // again by the cache. glibc maps such a block by itself at first, but once one is freed it raises
    // its threshold to that size and serves the next ones from the threads' heaps, which keep the
    // pages of the images that went (hundreds of MiB after a long scroll). A fixed threshold keeps
    // every large block mapped, so a dropped image gives its memory back.
    // A fixed threshold also stops glibc from raising the point at which a heap hands the free space
    // at its top back to the system, which then stays at 128 KiB: each payload the endpoint reads,
    // decodes and drops (a few hundred KiB on the endpoint's and the decoder's threads) gave its
    // pages back at once and took them again, a page fault a page, from the next payload on. The
    // heaps keep up to twice the mapping threshold free at their top instead, as glibc's own moving
    // threshold would at the least; what is freed beyond it still goes back at once.
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, int(largeBlockBytes));
        mallopt(M_TRIM_THRESHOLD, int(keptFreeBytes));
    });
#endif
}

void returnFreePages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    pageReturns.fetch_add(1, std::memory_order_relaxed);
}

void populate(const void* begin, qint64 bytes)
{
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    if (!begin || bytes <= 0)
        return;
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = std::uintptr_t(begin) & ~(page - 1);
    const std::uintptr_t end = (std::uintptr_t(begin) + std::uintptr_t(bytes) + page - 1) & ~(page - 1);
    // Pages that have theirs already are passed over; an error (a kernel without it) changes nothing.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(begin);
    Q_UNUSED(bytes);
#endif
}

void discard(const void* begin, qint64 bytes)
{
#if defined(Q_OS_LINUX)
    if (!begin || bytes <= 0)
        return;
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Only pages wholly inside the range: the block's neighbours (and the allocator's own words) stay.
    const std::uintptr_t first = (std::uintptr_t(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (std::uintptr_t(begin) + std::uintptr_t(bytes)) & ~(page - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
#else
    Q_UNUSED(begin);
    Q_UNUSED(bytes);
#endif
}

int freePageReturns()
{
    return pageReturns.load(std::memory_order_relaxed);
}

}   // namespace tallowpin::HeapPages

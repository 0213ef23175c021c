#include "Platform/HeapPages.h"

#include <atomic>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tallowpin::HeapPages {

namespace {
std::atomic<int> pageReturns{0};
} // namespace

void keepLargeBlocksMapped()
{
#if defined(__GLIBC__)
    // Decoded thumbnails are blocks of a megabyte or more, made on the pool's threads and dropped
    // again by the cache. glibc maps such a block by itself at first, but once one is freed it raises
    // its threshold to that size and serves the next ones from the threads' heaps, which keep the
    // pages of the images that went (hundreds of MiB after a long scroll). A fixed threshold keeps
    // every large block mapped, so a dropped image gives its memory back.
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, int(largeBlockBytes)); });
#endif
}

void returnFreePages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    pageReturns.fetch_add(1, std::memory_order_relaxed);
}

int freePageReturns()
{
    return pageReturns.load(std::memory_order_relaxed);
}

} // namespace tallowpin::HeapPages

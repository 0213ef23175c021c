#pragma once

#include <QtGlobal>

namespace tallowpin::HeapPages {

// Blocks from this size up are mapped by themselves, so that freeing one returns its memory.
inline constexpr qint64 largeBlockBytes = 256 * 1024;
// Free space a thread's heap keeps at its top for the next blocks rather than handing it back at once.
inline constexpr qint64 keptFreeBytes = 2 * largeBlockBytes;

// Fixes the allocator's mapping threshold at largeBlockBytes and the free space its heaps keep at
// keptFreeBytes for the whole process, once; the process's services call it as they are made at
// start-up.
void keepLargeBlocksMapped();

// Hands the whole free pages within the allocator's heaps back to the system: a thread that freed
// many small blocks (an image decoder's working memory, a whole-file check's cached pages) keeps their
// pages otherwise. Any thread; it locks each heap in turn while it trims it.
void returnFreePages();
// Has the system back, in one call, the pages of [begin, begin + bytes) that have none yet (fresh
// pages, never written), as a first write to each would one page fault at a time; what the memory
// holds is left as it is, and no other thread's writes to it are disturbed. For memory about to be
// written through: a fault costs about twenty times the page's share of the call on a virtual
// machine. The range must lie within memory this process has mapped; where the system cannot do it
// (an older kernel) nothing happens and the writes fault as before. Any thread.
void populate(const void* begin, qint64 bytes);

// Hands back to the system the whole pages of [begin, begin + bytes) at once, for memory whose contents
// are no longer needed but that stays allocated a while longer (a text read front to back, whose start
// is done with): its resident size drops now rather than when the block is freed. The pages read as
// zeros afterwards. The range must lie within one block the caller owns alone. Any thread.
void discard(const void* begin, qint64 bytes);

// How many times returnFreePages ran in this process.
int freePageReturns();

}   // namespace tallowpin::HeapPages

#include "Platform/HeapPages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace tallowpin {
namespace {

// The page faults the calling thread has taken so far.
long threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

volatile char sink = 0;

// Takes `bytes` in blocks of 4 KiB, writes every byte of them and frees them all, as a thread does
// with a payload it decodes and drops; the page faults the writing took.
long pageFaultsOfWorkingMemory(qint64 bytes)
{
    constexpr std::size_t blockBytes = 4096;
    std::vector<char*> blocks;
    blocks.reserve(std::size_t(bytes) / blockBytes + 1);
    const long before = threadPageFaults();
    for (qint64 taken = 0; taken < bytes; taken += qint64(blockBytes)) {
        char* block = static_cast<char*>(std::malloc(blockBytes));
        std::memset(block, 1, blockBytes);
        sink = char(sink + block[blockBytes - 1]);
        blocks.push_back(block);
    }
    const long faults = threadPageFaults() - before;
    for (char* block : blocks)
        std::free(block);
    return faults;
}

// The working memory of one payload (below what a heap keeps free, above the allocator's own default
// of 128 KiB) is taken again without page faults once it was freed; a much larger one still gives its
// pages back beyond what the heap keeps, so that taking it again faults most of them in anew. (Free
// blocks that other tests left in the thread's heap may serve some of them.)
TEST(HeapPages, AFreedHeapKeepsOnlyAPayloadsWorkingMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer serves every block from its own allocator, which the heap's settings do not reach";
#endif
    HeapPages::keepLargeBlocksMapped();
    constexpr qint64 payload = HeapPages::keptFreeBytes * 3 / 4;
    constexpr qint64 larger = HeapPages::keptFreeBytes * 16;
    static_assert(payload > 128 * 1024);
    long payloadAgain = 0;
    long largerAgain = 0;
    std::thread thread([&] {
        pageFaultsOfWorkingMemory(payload);
        payloadAgain = pageFaultsOfWorkingMemory(payload);
        pageFaultsOfWorkingMemory(larger);
        largerAgain = pageFaultsOfWorkingMemory(larger);
    });
    thread.join();
    const long payloadPages = long(payload / 4096);
    const long returnedPages = long((larger - HeapPages::keptFreeBytes) / 4096);
    EXPECT_LT(payloadAgain, payloadPages / 8);
    EXPECT_GT(largerAgain, returnedPages / 2);
}

} // namespace
} // namespace tallowpin

#include "Platform/HeapPages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/mman.h>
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
    GTEST_SKIP()
        << "AddressSanitizer serves every block from its own allocator, which the heap's settings do not reach";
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

// Memory populated ahead is written without a page fault a page, and keeps what it held: a fresh
// mapping part of which was written already, populated over all of it (the range not on page
// bounds, as a list's room past its end is not), holds the same bytes, and the rest is written
// without faults. An empty range and no memory at all are passed over.
TEST(HeapPages, PopulatedMemoryIsWrittenWithoutFaultsAndKeepsWhatItHeld)
{
    constexpr std::size_t pages = 256;
    constexpr std::size_t bytes = pages * 4096;
    auto* memory =
        static_cast<unsigned char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(memory, MAP_FAILED);
    const std::size_t written = 10 * 4096 + 123;
    for (std::size_t at = 0; at < written; ++at)
        memory[at] = static_cast<unsigned char>(at * 7 + 1);
    HeapPages::populate(nullptr, 4096);
    HeapPages::populate(memory, 0);
    HeapPages::populate(memory + 17, qint64(bytes - 17 - 5));
    const long before = threadPageFaults();
    for (std::size_t at = written; at < bytes; at += 4096)
        memory[at] = 9;
    const long faults = threadPageFaults() - before;
    EXPECT_LT(faults, long(pages / 8));
    bool kept = true;
    for (std::size_t at = 0; at < written; ++at)
        kept = kept && memory[at] == static_cast<unsigned char>(at * 7 + 1);
    EXPECT_TRUE(kept);
    bool zero = true;
    for (std::size_t at = written; at < bytes; ++at)
        zero = zero && (memory[at] == 0 || (memory[at] == 9 && (at - written) % 4096 == 0));
    EXPECT_TRUE(zero);
    munmap(memory, bytes);
}

}   // namespace
}   // namespace tallowpin

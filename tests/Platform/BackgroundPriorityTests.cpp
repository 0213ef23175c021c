#include "Platform/BackgroundPriority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

using namespace tallowpin;

namespace {

// Runs `work` on a thread of its own, so that the test's thread keeps its priority.
template <typename F>
void onOwnThread(F work)
{
    std::thread thread(work);
    thread.join();
}

}   // namespace

// A lowered thread runs at the background niceness, the threads it starts afterwards too, and the
// thread that started it keeps its own.
TEST(BackgroundPriority, LowersOnlyTheCallingThreadAndWhatItStarts)
{
    const int before = BackgroundPriority::currentNiceness();
    int lowered = -100;
    int started = -100;
    int sibling = -100;
    onOwnThread([&] {
        ASSERT_TRUE(BackgroundPriority::lowerCurrentThread());
        lowered = BackgroundPriority::currentNiceness();
        onOwnThread([&] { started = BackgroundPriority::currentNiceness(); });
    });
    onOwnThread([&] { sibling = BackgroundPriority::currentNiceness(); });
    const int expected = std::max(before, BackgroundPriority::niceness);
    EXPECT_EQ(lowered, expected);
    EXPECT_EQ(started, expected);
    EXPECT_EQ(sibling, before);
    EXPECT_EQ(BackgroundPriority::currentNiceness(), before);
}

// A thread already nicer than the background level stays where it is, and calling again changes nothing.
TEST(BackgroundPriority, NeverRaisesAThreadThatRunsLower)
{
    int after = -100;
    int again = -100;
    bool ok = false;
    onOwnThread([&] {
        const int lower = std::min(19, BackgroundPriority::niceness + 5);
        ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), lower), 0);
        ok = BackgroundPriority::lowerCurrentThread();
        after = BackgroundPriority::currentNiceness();
        BackgroundPriority::lowerCurrentThread();
        again = BackgroundPriority::currentNiceness();
        EXPECT_EQ(after, lower);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(after, again);
}

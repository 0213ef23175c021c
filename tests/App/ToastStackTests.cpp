/*
 * Checks how long notices stay in a ToastStack: ordinary ones leave by themselves after the
 * stack's lifetime, working ones only when dismissed by id. The tests use short lifetimes and wait
 * on real time, so they assert the earliest moment a notice may leave, not an exact one.
 */
#include "App/ToastStack.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace tallowpin {
namespace {

// Looks up by id, because two notices may carry the same symbol and text.
bool onScreen(const ToastStack& stack, const QUuid& id)
{
    for (const Toast& toast : stack.toasts()) {
        if (toast.id == id)
            return true;
    }
    return false;
}

TEST(ToastStackTest, ANoticeLeavesItsOwnLifetimeAfterItsCall)
{
    EXPECT_EQ(ToastStack::defaultLifetime, 2800ms);

    ToastStack stack(200ms);
    QElapsedTimer clock;
    clock.start();
    stack.showToast(QStringLiteral("trash"), QStringLiteral("Deleted 2 bookmarks"));
    // The gap separates the two expiry times: the second notice, shown at 60 ms or later, may not
    // leave before 60 + 200 = 260 ms.
    ASSERT_TRUE(test::waitUntil([&] { return clock.elapsed() >= 60; }));
    stack.showToast(QStringLiteral("trash"), QStringLiteral("Deleted 2 bookmarks"));

    ASSERT_EQ(stack.toasts().size(), 2);
    // Copies, so that the ids can still be compared once the stack has dropped the notices.
    const Toast first = stack.toasts()[0];
    const Toast second = stack.toasts()[1];
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.symbol, QStringLiteral("trash"));
    EXPECT_EQ(first.text, QStringLiteral("Deleted 2 bookmarks"));
    EXPECT_FALSE(first.spinning);

    ASSERT_TRUE(test::waitUntil([&] { return !onScreen(stack, first.id); }));
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_TRUE(onScreen(stack, second.id));   // the later one leaves on its own time
    ASSERT_TRUE(test::waitUntil([&] { return stack.toasts().isEmpty(); }));
    EXPECT_GE(clock.elapsed(), 260);
}

TEST(ToastStackTest, AWorkingNoticeStaysUntilDismissedWhileOthersLeaveAroundIt)
{
    ToastStack stack(50ms);
    QSignalSpy changes(&stack, &ToastStack::toastsChanged);

    const QUuid working = stack.showWorkingToast(QStringLiteral("Curating board…"));
    stack.showToast(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Synced 1 bookmark"));
    ASSERT_EQ(stack.toasts().size(), 2);
    EXPECT_EQ(stack.toasts()[0], (Toast{working, QStringLiteral("progress"), QStringLiteral("Curating board…"), true}));
    EXPECT_EQ(stack.toasts()[1].text, QStringLiteral("Synced 1 bookmark"));   // newer notices come after

    ASSERT_TRUE(test::waitUntil([&] { return stack.toasts().size() == 1; }));
    QElapsedTimer clock;
    clock.start();
    // Three times the 50 ms lifetime, long enough for a working notice with a timer to have gone.
    ASSERT_TRUE(test::waitUntil([&] { return clock.elapsed() >= 150; }));
    ASSERT_EQ(stack.toasts().size(), 1);
    EXPECT_EQ(stack.toasts()[0].id, working);
    // One signal for each of the two notices shown and one for the ordinary notice leaving.
    EXPECT_EQ(changes.count(), 3);

    stack.dismissToast(working);
    EXPECT_TRUE(stack.toasts().isEmpty());
    EXPECT_EQ(changes.count(), 4);

    // Dismissing again, or an id never shown, changes nothing and tells nobody.
    stack.dismissToast(working);
    stack.dismissToast(QUuid::createUuid());
    EXPECT_EQ(changes.count(), 4);
}

}   // namespace
}   // namespace tallowpin

#include "Platform/SerialExecutor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

using namespace tallowpin;

TEST(SerialExecutor, RunsJobsInSubmissionOrderOneAtATime)
{
    SerialExecutor executor(QStringLiteral("test.serial"));
    std::vector<int> order;
    std::mutex orderMutex;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    QList<QFuture<int>> futures;
    for (int i = 0; i < 50; ++i) {
        futures.append(executor.submit([&, i] {
            const int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            QThread::usleep(200);
            {
                std::lock_guard lock(orderMutex);
                order.push_back(i);
            }
            --running;
            return i * 2;
        }));
    }
    for (int i = 0; i < futures.size(); ++i)
        EXPECT_EQ(futures[i].result(), i * 2);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(maxRunning.load(), 1);
}

TEST(SerialExecutor, RunsOnItsOwnThread)
{
    SerialExecutor executor(QStringLiteral("test.thread"));
    const auto mainThread = QThread::currentThread();
    EXPECT_FALSE(executor.isCurrentThread());
    auto future = executor.submit([&] { return QThread::currentThread() != mainThread && executor.isCurrentThread(); });
    EXPECT_TRUE(future.result());
    auto voidFuture = executor.submit([] {});
    voidFuture.waitForFinished();
    EXPECT_TRUE(voidFuture.isFinished());
}

TEST(SerialExecutor, ContinuationRunsOnTheMainThread)
{
    SerialExecutor executor(QStringLiteral("test.then"));
    QObject context;
    QThread* continuationThread = nullptr;
    int value = 0;
    auto done = executor.submit([] { return 41; }).then(&context, [&](int v) {
        continuationThread = QThread::currentThread();
        value = v + 1;
    });
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(continuationThread, QThread::currentThread());
}

TEST(SerialExecutor, FinishesQueuedJobsBeforeDestruction)
{
    std::atomic<int> ran{0};
    QList<QFuture<void>> futures;
    {
        SerialExecutor executor(QStringLiteral("test.drain"));
        for (int i = 0; i < 10; ++i)
            futures.append(executor.submit([&] { QThread::usleep(100); ++ran; }));
    }
    EXPECT_EQ(ran.load(), 10);
    for (const auto& f : futures)
        EXPECT_TRUE(f.isFinished());
}

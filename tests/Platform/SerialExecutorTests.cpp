/*
 * Checks an executor that runs submitted jobs one after another on a thread of its own and hands
 * back a future for each. The tests rely on the order of submission: once a later job has
 * finished, the earlier ones have too. They also pin down the edges, namely that destruction
 * drains the queue and that a throwing job neither stops the thread nor leaves its future open.
 */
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
    // The jobs use these locals by reference, so the test waits for each future before it returns.
    std::vector<int> order;
    std::mutex orderMutex;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    QList<QFuture<int>> futures;
    for (int i = 0; i < 50; ++i) {
        futures.append(executor.submit([&, i] {
            const int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            // The short sleep keeps a job running long enough for an overlap with another to show
            // in maxRunning.
            QThread::usleep(200);
            {
                std::lock_guard lock(orderMutex);
                order.push_back(i);
            }
            --running;
            return i * 2;
        }));
    }
    // result() blocks until its job has ended. After the loop no job is left to write `order`, so
    // it is read without the lock.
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
    // The continuation runs in the thread of `context`, which is this one. Blocking on the future
    // here would hold up the very thread that it needs.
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
        // The inner scope ends the executor while jobs may still be queued. Its destructor must
        // run them all, and `ran` outlives it.
        SerialExecutor executor(QStringLiteral("test.drain"));
        for (int i = 0; i < 10; ++i)
            futures.append(executor.submit([&] {
                QThread::usleep(100);
                ++ran;
            }));
    }
    EXPECT_EQ(ran.load(), 10);
    for (const auto& f : futures)
        EXPECT_TRUE(f.isFinished());
}

TEST(SerialExecutor, CountsItsWaitingJobsAndTheTimeSpentInThem)
{
    SerialExecutor executor(QStringLiteral("test.busy"));
    EXPECT_EQ(executor.pendingJobs(), 0);
    EXPECT_EQ(executor.busyTime().count(), 0);
    // The test holds the gate, so the first job blocks on it and the other two cannot start. The
    // count of three therefore includes the job that is running.
    std::mutex gate;
    std::unique_lock held(gate);
    executor.submit([&] { std::lock_guard wait(gate); });
    for (int i = 0; i < 2; ++i)
        executor.submit([] { QThread::msleep(20); });
    EXPECT_EQ(executor.pendingJobs(), 3);   // one held, two behind it
    held.unlock();
    ASSERT_TRUE(test::waitUntil([&] { return executor.pendingJobs() == 0; }));
    // Two sleeps of 20 ms give at least 40 ms, whatever the held job adds.
    EXPECT_GE(executor.busyTime(), std::chrono::milliseconds(40));
}

namespace {

// A result type with a failure form, as the store's results have.
struct Outcome {
    int value = 0;
    QString error;

    // A result type that offers this gets the exception's text as its error. A type without it,
    // such as int, falls back to its empty value.
    static Outcome failure(QString text) { return Outcome{0, std::move(text)}; }
};

}   // namespace

TEST(SerialExecutor, AJobThatThrowsCompletesWithAFailureAndTheNextJobRuns)
{
    SerialExecutor executor(QStringLiteral("test.throwing"));
    QFuture<Outcome> failed = executor.submit([]() -> Outcome { throw std::runtime_error("the disk went away"); });
    QFuture<int> plain = executor.submit([]() -> int { throw 42; });
    QFuture<void> nothing = executor.submit([] { throw std::logic_error("no result"); });
    QFuture<Outcome> next = executor.submit([] { return Outcome{7, QString()}; });

    // Waiting for the last job is enough, as the three before it must have completed by then.
    ASSERT_TRUE(test::waitFor(next));
    ASSERT_TRUE(failed.isFinished());
    EXPECT_EQ(failed.result().error, QStringLiteral("the disk went away"));
    EXPECT_EQ(plain.result(), 0);   // no failure form: the empty value
    EXPECT_TRUE(nothing.isFinished());
    // A void job that threw still counts as finished normally, so code waiting on it is not cut
    // off by a cancellation.
    EXPECT_FALSE(nothing.isCanceled());
    EXPECT_EQ(next.result().value, 7);
}

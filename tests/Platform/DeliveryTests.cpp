#include "Platform/Delivery.h"
#include "Platform/SerialExecutor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace tallowpin;
using tallowpin::test::waitFor;
using tallowpin::test::waitUntil;

namespace {

// Promises that worker threads finish, all starting at one signal, while the main thread attaches.
struct Racing {
    explicit Racing(int count, int threads) : promises(size_t(count)), threadCount(threads)
    {
        for (auto& promise : promises)
            promise.start();
    }

    void start()
    {
        for (int t = 0; t < threadCount; ++t) {
            workers.emplace_back([this, t] {
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                for (size_t i = size_t(t); i < promises.size(); i += size_t(threadCount)) {
                    promises[i].addResult(int(i));
                    promises[i].finish();
                }
            });
        }
    }

    void release() { go.store(true, std::memory_order_release); }

    ~Racing()
    {
        release();
        for (auto& worker : workers)
            worker.join();
    }

    std::vector<QPromise<int>> promises;
    int threadCount;
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
};

}   // namespace

// Thousands of deliveries attached while other threads finish their futures: each step runs exactly
// once, on the main thread, with its own future's result; the deliveries from one thread keep the
// order in which that thread finished them.
TEST(Delivery, StepsOnFuturesFinishedElsewhereRunExactlyOnceOnTheContextThread)
{
    constexpr int rounds = 20;
    constexpr int count = 4000;
    constexpr int threads = 4;
    QThread* const mainThread = QThread::currentThread();
    for (int round = 0; round < rounds; ++round) {
        QObject context;
        Racing racing(count, threads);
        std::vector<int> runs(size_t(count), 0);
        std::vector<int> wrongValue;
        std::vector<int> lastPerThread(size_t(threads), -1);
        int outOfOrder = 0;
        int offThread = 0;
        QList<QFuture<int>> results;
        results.reserve(count);

        racing.start();
        racing.release();
        for (int i = 0; i < count; ++i) {
            results.append(deliver(racing.promises[size_t(i)].future(), &context, [&, i](int value) {
                ++runs[size_t(i)];
                if (value != i)
                    wrongValue.push_back(i);
                if (QThread::currentThread() != mainThread)
                    ++offThread;
                int& last = lastPerThread[size_t(i % threads)];
                if (i < last)
                    ++outOfOrder;
                last = i;
                return value * 2;
            }));
        }
        ASSERT_TRUE(waitUntil(
            [&] {
                return std::all_of(results.begin(), results.end(),
                                   [](const QFuture<int>& f) { return f.isFinished(); });
            },
            30000))
            << "round " << round;
        // Late events of a second run, if any, would come in now.
        QCoreApplication::processEvents();

        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(runs[size_t(i)], 1) << "delivery " << i << " in round " << round;
            ASSERT_FALSE(results[i].isCanceled());
            ASSERT_EQ(results[i].result(), i * 2);
        }
        EXPECT_TRUE(wrongValue.empty());
        EXPECT_EQ(offThread, 0);
        EXPECT_EQ(outOfOrder, 0);
    }
}

// A step that returns a future finished by another thread stands for it, and a chain's steps run in
// turn; jobs of a serial executor, finishing as their steps are attached, each get theirs once.
TEST(Delivery, ChainsWaitForTheFuturesTheirStepsReturn)
{
    SerialExecutor executor(QStringLiteral("test.delivery"));
    QObject context;
    constexpr int count = 2000;
    std::vector<int> runs(size_t(count), 0);
    QList<QFuture<int>> results;
    for (int i = 0; i < count; ++i) {
        results.append(after(&context, executor.submit([i] { return i; }))
                           .next([&, i](int value) {
                               ++runs[size_t(i)];
                               return executor.submit([value] { return value + 1; });
                           })
                           .next([](int value) { return value * 10; }));
    }
    ASSERT_TRUE(waitFor(results.last(), 30000));
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(results.begin(), results.end(), [](const QFuture<int>& f) { return f.isFinished(); });
    }));
    QCoreApplication::processEvents();
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(runs[size_t(i)], 1) << i;
        ASSERT_EQ(results[i].result(), (i + 1) * 10);
    }
}

// A context that goes before its step could run takes the step with it: the step never runs, whether
// the future finished before or after the context went, and whatever waits on the chain is let go.
TEST(Delivery, StepWhoseContextHasGoneNeverRuns)
{
    for (const bool finishFirst : {true, false}) {
        SCOPED_TRACE(finishFirst ? "future finished before the context went" : "future finished after");
        constexpr int count = 1000;
        std::vector<QPromise<int>> promises(static_cast<size_t>(count));
        for (auto& promise : promises)
            promise.start();
        auto* context = new QObject;
        std::atomic<int> ran{0};
        QList<QFuture<int>> results;
        for (int i = 0; i < count; ++i) {
            results.append(after(context, promises[size_t(i)].future())
                               .next([&ran](int value) {
                                   ++ran;
                                   return value;
                               })
                               .next([&ran](int value) {
                                   ++ran;
                                   return value;
                               }));
        }
        auto finishAll = [&] {
            std::thread worker([&] {
                for (int i = 0; i < count; ++i) {
                    promises[size_t(i)].addResult(i);
                    promises[size_t(i)].finish();
                }
            });
            worker.join();
        };
        if (finishFirst)
            finishAll();
        delete context;
        if (!finishFirst)
            finishAll();

        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(results.begin(), results.end(), [](const QFuture<int>& f) { return f.isFinished(); });
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(ran.load(), 0);
        for (const QFuture<int>& result : results)
            EXPECT_TRUE(result.isCanceled());
    }
}

// A step may end its own context (a sheet that closes itself on an answer): it runs once, and the
// rest of the chain is dropped.
TEST(Delivery, StepThatEndsItsContextRunsOnceAndEndsTheChain)
{
    QPointer<QObject> context = new QObject;
    int first = 0;
    int second = 0;
    QFuture<void> chain = after(context.data(), QtFuture::makeReadyFuture(7))
                              .next([&](int) {
                                  ++first;
                                  delete context.data();
                              })
                              .next([&] { ++second; });
    ASSERT_TRUE(waitFor(chain));
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(context.isNull());
    EXPECT_TRUE(chain.isCanceled());
}

// A cancelled future skips every step; the chain ends cancelled and its fallback runs instead.
TEST(Delivery, CancelledFutureSkipsTheStepsAndRunsTheFallback)
{
    QObject context;
    QPromise<int> promise;
    promise.start();
    int steps = 0;
    int fallbacks = 0;
    auto chain = after(&context, promise.future()).next([&](int) { ++steps; }).next([&] { ++steps; });
    chain.ifCanceled([&] { ++fallbacks; });
    promise.future().cancel();
    promise.finish();
    ASSERT_TRUE(waitFor(chain.future()));
    ASSERT_TRUE(waitUntil([&] { return fallbacks == 1; }));
    EXPECT_EQ(steps, 0);
    EXPECT_TRUE(chain.future().isCanceled());
}

// Attached from a worker thread, a step still runs on the context's thread.
TEST(Delivery, StepAttachedOnAnotherThreadRunsOnTheContextThread)
{
    QObject context;
    QThread* ranOn = nullptr;
    QFuture<int> result;
    std::thread worker([&] {
        result = deliver(QtFuture::makeReadyFuture(3), &context, [&](int value) {
            ranOn = QThread::currentThread();
            return value + 1;
        });
    });
    worker.join();
    ASSERT_TRUE(waitFor(result));
    EXPECT_EQ(result.result(), 4);
    EXPECT_EQ(ranOn, QThread::currentThread());
}

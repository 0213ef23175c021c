/*
 * Runs jobs against a Database through a queue with its own thread and checks order, results,
 * failures and shutdown. Jobs run one after another, so most tests wait only for the last future
 * and then read the earlier ones as finished. submit hands back the job's plain value, attempt
 * wraps the outcome in a StoreResult, and the static readOr and tryWrite treat store failures
 * around an ordinary call.
 */
#include "Database/DatabaseQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

using namespace tallowpin;
using tallowpin::test::TempFolder;

TEST(DatabaseQueue, RunsJobsInOrderOnItsOwnThread)
{
    TempFolder folder;
    DatabaseQueue queue(std::make_unique<Database>(folder.filePath("q.sqlite")));
    // The table is made from the test's own thread before the first job is queued, so each insert
    // finds it.
    queue.direct().execRaw("CREATE TABLE t (n INTEGER)");

    QList<QFuture<void>> writes;
    for (int i = 0; i < 20; ++i)
        writes << queue.submit([i](Database& db) { db.run("INSERT INTO t (n) VALUES (?)", {i}); });
    auto onThread = queue.submit([&queue](Database&) { return queue.isCurrentThread(); });
    // Nothing is deleted from t, so rowid rises with each insert and this order is the order in
    // which the jobs ran.
    auto all = queue.submit([](Database& db) { return db.queryTexts("SELECT n FROM t ORDER BY rowid"); });
    ASSERT_TRUE(tallowpin::test::waitFor(all));

    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected << QString::number(i);
    EXPECT_EQ(all.result(), expected);
    EXPECT_TRUE(onThread.result());
    EXPECT_FALSE(queue.isCurrentThread());
}

TEST(DatabaseQueue, AttemptTurnsStoreFailuresIntoResults)
{
    TempFolder folder;
    DatabaseQueue queue(std::make_unique<Database>(folder.filePath("q.sqlite")));

    auto good = queue.attempt([](Database& db) { return db.userVersion(); });
    auto bad = queue.attempt([](Database& db) { return db.queryTexts("SELECT * FROM nowhere"); });
    // A job without a return value takes the same path; its StoreResult carries only success or
    // the error.
    auto badVoid = queue.attempt([](Database& db) { db.run("DELETE FROM nowhere"); });
    auto goodVoid = queue.attempt([](Database&) {});
    ASSERT_TRUE(tallowpin::test::waitFor(goodVoid));

    ASSERT_TRUE(good.result().ok());
    // Opening has already brought the new file to version 10, so the first job sees that number.
    EXPECT_EQ(*good.result().value, 10);
    EXPECT_FALSE(bad.result().ok());
    EXPECT_EQ(bad.result().error,
              QStringLiteral("DB prepare failed: no such table: nowhere \u2014 SELECT * FROM nowhere"));
    EXPECT_EQ(bad.result().valueOr({"fallback"}), QStringList({"fallback"}));
    EXPECT_FALSE(badVoid.result().ok());
    EXPECT_TRUE(badVoid.result().error.startsWith("DB prepare failed: no such table: nowhere"));
    EXPECT_TRUE(goodVoid.result().ok());
}

TEST(DatabaseQueue, ReadsFallBackAndWritesReportOnlyStoreFailures)
{
    // The explicit int is needed: a lambda that only throws would deduce void, and readOr needs a
    // value type.
    const auto failing = []() -> int { throw DatabaseError::stepFailed(QStringLiteral("disk I/O error")); };
    EXPECT_EQ(DatabaseQueue::readOr(-1, failing), -1);
    EXPECT_EQ(DatabaseQueue::readOr(-1, [] { return 5; }), 5);
    EXPECT_FALSE(DatabaseQueue::tryWrite(failing));
    EXPECT_TRUE(DatabaseQueue::tryWrite([] {}));
    // Anything other than a store failure is not theirs to swallow.
    EXPECT_THROW(DatabaseQueue::readOr(0, []() -> int { throw std::runtime_error("bug"); }), std::runtime_error);
}

TEST(DatabaseQueue, AJobThatThrowsSomethingElseFailsItsResultAndTheQueueGoesOn)
{
    test::TempFolder folder;
    DatabaseQueue queue(std::make_unique<Database>(folder.filePath("q.sqlite")));
    QFuture<StoreResult<int>> failed =
        queue.attempt([](Database&) -> int { throw std::runtime_error("out of memory"); });
    QFuture<int> next = queue.submit([](Database& db) { return int(db.queryTexts("SELECT 1").size()); });
    ASSERT_TRUE(test::waitFor(next));
    // result() would block on an unfinished future, so a job lost by the queue must stop the test
    // here.
    ASSERT_TRUE(failed.isFinished());
    EXPECT_FALSE(failed.result().ok());
    EXPECT_EQ(failed.result().error, QStringLiteral("out of memory"));
    EXPECT_EQ(next.result(), 1);
}

TEST(DatabaseQueue, ContinuationsRunOnTheMainThread)
{
    TempFolder folder;
    DatabaseQueue queue(std::make_unique<Database>(folder.filePath("q.sqlite")));
    QObject context;
    bool onMain = false;
    // With a context object the continuation is delivered to that object's thread as an event. The
    // test thread is also the one waiting, so waitFor has to let events run or done would never
    // finish.
    auto done = queue.attempt([](Database& db) { return db.userVersion(); }).then(&context, [&](StoreResult<int> r) {
        onMain = QThread::currentThread() == context.thread();
        return r.valueOr(0);
    });
    ASSERT_TRUE(tallowpin::test::waitFor(done));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(done.result(), 10);
}

TEST(DatabaseQueue, PendingJobsFinishBeforeTheDatabaseCloses)
{
    TempFolder folder;
    const QString path = folder.filePath("q.sqlite");
    QList<QFuture<int>> futures;
    {
        DatabaseQueue queue(std::make_unique<Database>(path));
        queue.direct().execRaw("CREATE TABLE t (n INTEGER)");
        // The sleep keeps the thread busy while the 50 inserts are queued, so they are most likely
        // still pending when the scope ends.
        queue.submit([](Database&) { QThread::msleep(50); });
        for (int i = 0; i < 50; ++i)
            futures << queue.submit([i](Database& db) {
                db.run("INSERT INTO t (n) VALUES (?)", {i});
                return i;
            });
    }
    for (int i = 0; i < 50; ++i) {
        // Nothing waits here: the queue's destructor must have run every job before it returned.
        ASSERT_TRUE(futures[i].isFinished());
        EXPECT_EQ(futures[i].result(), i);
    }
    Database reopened(path);
    EXPECT_EQ(reopened.queryTexts("SELECT count(*) FROM t"), QStringList({"50"}));
}

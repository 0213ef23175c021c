#include "App/MergeQueue.h"

#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Models/IngestParts.h"
#include "Models/IngestPayload.h"
#include "support/TestRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

std::shared_ptr<IngestParts> payload(const QStringList& ids, const QStringList& removals = {})
{
    QByteArray json = R"({"bookmarks":[)";
    for (qsizetype i = 0; i < ids.size(); ++i)
        json += (i ? "," : "") + (R"({"id":")" + ids[i] + R"(","text":"post )" + ids[i] + R"("})").toUtf8();
    json += "]";
    if (!removals.isEmpty())
        json += R"(,"removals":[")" + removals.join(QStringLiteral("\",\"")).toUtf8() + R"("])";
    return std::make_shared<IngestParts>(IngestParts::of(*IngestPayload::decode(json + "}")));
}

// Counts the savepoints of grouped merges: one per payload of a group of several.
std::atomic<int> savepoints{0};

void countSavepoints(Database& db)
{
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void*, void*, void* sql) -> int {
            if (std::strcmp(static_cast<const char*>(sql), "SAVEPOINT batch") == 0)
                ++savepoints;
            return 0;
        },
        nullptr);
}

bool stored(DatabaseQueue& store, const QString& id)
{
    return store.submit([id](Database& db) { return db.fetchOne(id).has_value(); }).result();
}

using Outcome = MergeQueue::Outcome;

}   // namespace

// Payloads that join from the main thread and from another thread while the store is busy share one
// queue: the first goes to the store alone, the others wait and go together in one transaction. Each is
// answered with its own counts from the store's thread, with the main thread running nothing; the main
// thread then takes each group in, in one delivery, in the order the payloads joined, before their
// taken-in answers. Later payloads are delivered as well.
TEST(MergeQueue, PayloadsFromAnyThreadShareOneQueueAndEachGroupReachesTheMainThreadOnce)
{
    QTemporaryDir folder;
    DatabaseQueue store(std::make_unique<Database>(folder.filePath("library.sqlite")));
    store
        .submit([](Database& db) {
            db.upsert({post(QStringLiteral("old"))});
            db.execRaw("CREATE TRIGGER refuse BEFORE INSERT ON bookmark WHEN new.id = 'bad' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
            countSavepoints(db);
        })
        .waitForFinished();
    savepoints = 0;
    QObject receiver;
    QList<QList<MergeQueue::Stored>> groups;
    const auto queue =
        MergeQueue::make(store, &receiver, [&](const QList<MergeQueue::Stored>& group) { groups.append(group); });

    QSemaphore busy;
    store.submit([&busy](Database&) { busy.acquire(); });
    const auto elsewhere = [&](std::shared_ptr<IngestParts> parts) {
        MergeQueue::Answers answers;
        std::thread([&] { answers = queue->add(std::move(parts)); }).join();
        return answers;
    };
    const QList<MergeQueue::Answers> answers = {
        queue->add(payload({"a1"})),
        elsewhere(payload({"b1", "b2"}, {"old"})),
        queue->add(payload({"bad", "c1"})),
        elsewhere(payload({"d1", "a1"})),
    };
    busy.release();
    for (MergeQueue::Answers answer : answers)
        answer.stored.waitForFinished();
    EXPECT_TRUE(groups.isEmpty());   // no event has run on this thread yet
    EXPECT_EQ(savepoints, 3);
    const QList<Outcome> expected = {IngestResult{1, 0, 0}, IngestResult{2, 0, 1}, std::nullopt, IngestResult{1, 1, 0}};
    for (qsizetype i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].stored.result(), expected[i]) << i;
    for (const char* id : {"a1", "b1", "b2", "d1"})
        EXPECT_TRUE(stored(store, id)) << id;
    for (const char* id : {"bad", "c1", "old"})
        EXPECT_FALSE(stored(store, id)) << id;

    QList<qsizetype> groupsAtTakenIn(answers.size(), -1);
    for (qsizetype i = 0; i < answers.size(); ++i) {
        after(&receiver, answers[i].takenIn).next([&, i] { groupsAtTakenIn[i] = groups.size(); });
        ASSERT_TRUE(waitFor(answers[i].takenIn, 20000));
        EXPECT_EQ(answers[i].takenIn.result(), expected[i]) << i;
    }
    ASSERT_TRUE(waitUntil([&] { return !groupsAtTakenIn.contains(-1); }, 20000));
    EXPECT_EQ(groupsAtTakenIn, (QList<qsizetype>{1, 2, 2, 2}));
    ASSERT_EQ(groups.size(), 2);
    ASSERT_EQ(groups[0].size(), 1);
    EXPECT_EQ(groups[0][0].answer, expected[0]);
    EXPECT_EQ(groups[0][0].enrichIds, QStringList{"a1"});
    ASSERT_EQ(groups[1].size(), 3);
    EXPECT_EQ(groups[1][0].answer, expected[1]);
    EXPECT_EQ(groups[1][0].enrichIds, (QStringList{"b1", "b2"}));
    EXPECT_EQ(groups[1][1].answer, std::nullopt);   // a refused merge hands nothing to the pipeline
    EXPECT_TRUE(groups[1][1].enrichIds.isEmpty());
    EXPECT_EQ(groups[1][2].answer, expected[3]);
    EXPECT_EQ(groups[1][2].enrichIds, QStringList{"d1"});

    // An idle queue goes on: the next payload is stored and delivered as a group of its own.
    const MergeQueue::Answers later = elsewhere(payload({"e1"}));
    ASSERT_TRUE(waitFor(later.takenIn, 20000));
    EXPECT_EQ(later.takenIn.result(), (Outcome{IngestResult{1, 0, 0}}));
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[2][0].enrichIds, QStringList{"e1"});
    store.submit([](Database& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); }).waitForFinished();
}

// Once the receiver has gone, the queue still stores and answers what joins, from any thread, and hands
// nothing to the receiver: the answers that waited for it are cancelled.
TEST(MergeQueue, AfterTheReceiverHasGoneTheStoreStillAnswersAndNothingIsDelivered)
{
    QTemporaryDir folder;
    DatabaseQueue store(std::make_unique<Database>(folder.filePath("library.sqlite")));
    auto receiver = std::make_unique<QObject>();
    int delivered = 0;
    const auto queue = MergeQueue::make(store, receiver.get(), [&](const QList<MergeQueue::Stored>&) { ++delivered; });

    QSemaphore busy;
    store.submit([&busy](Database&) { busy.acquire(); });
    MergeQueue::Answers first = queue->add(payload({"x1"}));
    receiver.reset();
    busy.release();
    MergeQueue::Answers second;
    std::thread([&] { second = queue->add(payload({"x2", "x3"})); }).join();
    for (MergeQueue::Answers answers : {first, second}) {
        ASSERT_TRUE(waitFor(answers.takenIn, 20000));
        EXPECT_TRUE(answers.takenIn.isCanceled());
        answers.stored.waitForFinished();
    }
    EXPECT_EQ(first.stored.result(), (Outcome{IngestResult{1, 0, 0}}));
    EXPECT_EQ(second.stored.result(), (Outcome{IngestResult{2, 0, 0}}));
    QTest::qWait(20);
    EXPECT_EQ(delivered, 0);
    for (const char* id : {"x1", "x2", "x3"})
        EXPECT_TRUE(stored(store, id)) << id;
}

#include "BookmarkFixtures.h"
#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <utility>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Interrupts every INSERT of the post "b2": an interrupted write ends the whole transaction.
int interruptInsertOfB2(void* handle)
{
    return statementRunning(static_cast<sqlite3*>(handle), "INSERT INTO bookmark ", "'b2'") ? 1 : 0;
}

// Refuses the commit of every transaction that wrote the post "b1".
struct CommitRefusal {
    bool wroteB1 = false;
};

void refuseCommitsWithB1(Database& db, CommitRefusal& refusal)
{
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) -> int {
            char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
            if (sql && std::strncmp(sql, "INSERT INTO bookmark ", 21) == 0 && std::strstr(sql, "'b1'"))
                static_cast<CommitRefusal*>(context)->wroteB1 = true;
            sqlite3_free(sql);
            return 0;
        },
        &refusal);
    sqlite3_commit_hook(
        db.handle(),
        [](void* context) -> int { return std::exchange(static_cast<CommitRefusal*>(context)->wroteB1, false); },
        &refusal);
    sqlite3_rollback_hook(
        db.handle(), [](void* context) { static_cast<CommitRefusal*>(context)->wroteB1 = false; }, &refusal);
}

struct FailureCase {
    const char* name;
    std::function<void(Database&, CommitRefusal&)> arrange;   // run on both libraries before the merge
    bool secondFails;
    QStringList stored;   // ids in the library afterwards
};

// Test listings name a case, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

// The three batches: new posts, posts merged into earlier batches' rows, a post that gains media.
QList<QList<Bookmark>> threeBatches()
{
    Bookmark a1Again = incomingBookmark("a1", 1700000100);
    a1Again.likes = 41;
    Bookmark a2WithMedia = incomingBookmark("a2", 1700000200);
    a2WithMedia.media = {media("photo", "https://img.example/a2.jpg")};
    Bookmark known = incomingBookmark("known", 1700000300);
    known.likes = 7;
    return {
        {incomingBookmark("a1"), incomingBookmark("a2"), known},
        {incomingBookmark("b1"), incomingBookmark("b2"), a1Again},
        {incomingBookmark("c1"), a2WithMedia},
    };
}

class UpsertBatches : public ::testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override
    {
        groupedPath = folder.filePath("grouped.sqlite");
        alonePath = folder.filePath("alone.sqlite");
        grouped = std::make_unique<Database>(groupedPath);
        alone = std::make_unique<Database>(alonePath);
        for (Database* db : {grouped.get(), alone.get()}) {
            seedCategory(*db);
            db->upsert({fullBookmark("known")});
        }
    }

    TempFolder folder;
    QString groupedPath;
    QString alonePath;
    std::unique_ptr<Database> grouped;
    std::unique_ptr<Database> alone;
    CommitRefusal groupedRefusal;
    CommitRefusal aloneRefusal;
};

}   // namespace

TEST_P(UpsertBatches, OneTransactionGivesWhatOneTransactionPerBatchGives)
{
    const FailureCase& c = GetParam();
    c.arrange(*grouped, groupedRefusal);
    c.arrange(*alone, aloneRefusal);
    const QList<QList<Bookmark>> batches = threeBatches();

    QList<StoreResult<UpsertResult>> expected;
    for (const QList<Bookmark>& batch : batches) {
        try {
            expected.append(StoreResult<UpsertResult>::success(alone->upsert(batch)));
        } catch (const DatabaseError& error) {
            expected.append(StoreResult<UpsertResult>::failure(error.description()));
        }
    }
    const QList<StoreResult<UpsertResult>> outcomes = grouped->upsertBatches(batches);
    sqlite3_progress_handler(grouped->handle(), 0, nullptr, nullptr);
    sqlite3_progress_handler(alone->handle(), 0, nullptr, nullptr);
    for (Database* db : {grouped.get(), alone.get()}) {
        sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
        sqlite3_commit_hook(db->handle(), nullptr, nullptr);
        sqlite3_rollback_hook(db->handle(), nullptr, nullptr);
    }

    ASSERT_EQ(outcomes.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].ok(), i != 1 || !c.secondFails);
        EXPECT_EQ(outcomes[i].value, expected[i].value);
        EXPECT_EQ(outcomes[i].error, expected[i].error);
    }
    EXPECT_FALSE(grouped->inTransaction());

    QStringList ids = grouped->allIds();
    ids.sort();
    EXPECT_EQ(ids, c.stored);
    RawFile mine(groupedPath);
    RawFile theirs(alonePath);
    EXPECT_EQ(mine.rows("SELECT rowid, * FROM bookmark ORDER BY rowid"),
              theirs.rows("SELECT rowid, * FROM bookmark ORDER BY rowid"));
    EXPECT_EQ(mine.rows("SELECT rowid, * FROM bookmark_fts ORDER BY rowid"),
              theirs.rows("SELECT rowid, * FROM bookmark_fts ORDER BY rowid"));
    EXPECT_EQ(fullTextRowids(mine), postRowids(mine));
    EXPECT_EQ(integrity(mine), "ok");

    // The connection is sound for the next merge.
    EXPECT_EQ(grouped->upsertBatches({{incomingBookmark("d1")}}).front().value->insertedIds, QStringList{"d1"});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UpsertBatches,
    ::testing::Values(
        FailureCase{"NoFailure", [](Database&, CommitRefusal&) {}, false, {"a1", "a2", "b1", "b2", "c1", "known"}},
        // The write fails and the transaction goes on: the batch keeps the posts before it.
        FailureCase{"WriteRefused",
                    [](Database& db, CommitRefusal&) {
                        db.execRaw("CREATE TRIGGER refuse BEFORE INSERT ON bookmark WHEN new.id = 'b2' "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
                    },
                    true,
                    {"a1", "a2", "b1", "c1", "known"}},
        // The write ends the transaction by itself: the other batches must not be lost with it.
        FailureCase{"TransactionEnded",
                    [](Database& db, CommitRefusal&) {
                        sqlite3_progress_handler(db.handle(), 1, interruptInsertOfB2, db.handle());
                    },
                    true,
                    {"a1", "a2", "c1", "known"}},
        // Only the commit refuses, once the second batch's post "b1" was written in the transaction.
        FailureCase{"CommitRefused", refuseCommitsWithB1, true, {"a1", "a2", "c1", "known"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

namespace {

qint64 pragmaValue(Database& db, const QString& name)
{
    qint64 value = 0;
    db.forEachRow(QStringLiteral("PRAGMA ") + name, {},
                  [&](const Database::Statement& row) { value = sqlite3_column_int64(row.handle(), 0); });
    return value;
}

int pageCacheKiB(Database& db)
{
    return -int(pragmaValue(db, QStringLiteral("cache_size")));
}

qint64 pageCacheBytesUsed(Database& db)
{
    int used = 0;
    int highest = 0;
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
}

}   // namespace

// The page cache is wide after the opening and while posts are merged and for a while after, so that
// a run of batches finds its index pages in memory, and narrow again for the reads that follow: the
// pages beyond it go.
TEST(MergePageCache, WideForMergesAndTheirHoldThenNarrowWithItsPagesGiven)
{
    TempFolder folder;
    Database db(folder.filePath("library.sqlite"));
    db.setMergeCacheHold(std::chrono::hours(1));
    EXPECT_EQ(pageCacheKiB(db), Database::mergeCacheKiB);
    db.setMergeCacheHold(std::chrono::milliseconds(0));
    EXPECT_EQ(db.allBookmarks().size(), 0);
    EXPECT_EQ(pageCacheKiB(db), Database::readCacheKiB);

    // Posts long enough that reading them all fills more than the narrow cache.
    const QString longText(4000, QLatin1Char('w'));
    QList<Bookmark> posts;
    for (int i = 0; i < 1500; ++i)
        posts.append(PostBuilder(QStringLiteral("p%1").arg(i))
                         .text(longText + QString::number(i))
                         .capturedAt(at(1700000000 + i)));

    db.setMergeCacheHold(std::chrono::hours(1));
    const std::function<void()> merges[] = {
        [&] { db.upsert(posts.mid(0, 500)); },
        [&] { db.upsertBatches({posts.mid(500, 500)}); },
        [&] {
            db.upsertBatches({posts.mid(1000, 250), posts.mid(1250, 250)});
        },
    };
    for (const auto& merge : merges) {
        merge();
        EXPECT_EQ(pageCacheKiB(db), Database::mergeCacheKiB);
    }
    // Within the hold a read keeps the wide cache and what it holds.
    EXPECT_EQ(db.allBookmarks().size(), 1500);
    EXPECT_EQ(pageCacheKiB(db), Database::mergeCacheKiB);
    EXPECT_GT(pageCacheBytesUsed(db), 2 * qint64(Database::readCacheKiB) * 1024);

    // Once the hold is over, the next statement narrows the cache and gives back what lies beyond it;
    // the reads see the same posts.
    db.setMergeCacheHold(std::chrono::milliseconds(0));
    EXPECT_EQ(db.allBookmarks().size(), 1500);
    EXPECT_EQ(pageCacheKiB(db), Database::readCacheKiB);
    EXPECT_LE(pageCacheBytesUsed(db), qint64(Database::readCacheKiB) * 1024 * 5 / 4);

    // The next merge widens it again.
    db.setMergeCacheHold(std::chrono::hours(1));
    db.upsert({posts.front()});
    EXPECT_EQ(pageCacheKiB(db), Database::mergeCacheKiB);
}

// While posts are merged the log keeps its size after a checkpoint (a run of merges lets it grow to
// several times the checkpoint's size, and cutting it back would only free what the next commits take
// again), and once the merges' hold is over it is cut back to its usual size, whichever way the posts
// came and whatever read follows.
TEST(MergePageCache, TheLogKeepsItsSizeWhileMergesRunAndIsCutBackAfter)
{
    TempFolder folder;
    Database db(folder.filePath("library.sqlite"));
    db.setMergeCacheHold(std::chrono::hours(1));
    EXPECT_EQ(pragmaValue(db, QStringLiteral("journal_size_limit")), Database::mergeLogLimitBytes)
        << "after the opening";

    const QList<Bookmark> posts = {PostBuilder(QStringLiteral("p1")).text(QStringLiteral("one")),
                                   PostBuilder(QStringLiteral("p2")).text(QStringLiteral("two"))};
    struct Step {
        const char* name;
        std::function<void()> merge;
    };
    const Step steps[] = {
        {"one batch", [&] { db.upsert(posts.mid(0, 1)); }},
        {"batches alone", [&] { db.upsertBatches({posts.mid(1, 1)}); }},
        {"batches together",
         [&] {
             db.upsertBatches({posts.mid(0, 1), posts.mid(1, 1)});
         }},
    };
    for (const Step& step : steps) {
        db.setMergeCacheHold(std::chrono::milliseconds(0));
        (void)db.allBookmarks();   // the first statement after the hold narrows
        EXPECT_EQ(pragmaValue(db, QStringLiteral("journal_size_limit")), Database::logLimitBytes)
            << "before " << step.name;
        db.setMergeCacheHold(std::chrono::hours(1));
        step.merge();
        EXPECT_EQ(pragmaValue(db, QStringLiteral("journal_size_limit")), Database::mergeLogLimitBytes)
            << "after " << step.name;
        // A read within the hold leaves it as it is.
        EXPECT_FALSE(db.allBookmarks().isEmpty());
        EXPECT_EQ(pragmaValue(db, QStringLiteral("journal_size_limit")), Database::mergeLogLimitBytes)
            << "a read after " << step.name;
    }
}

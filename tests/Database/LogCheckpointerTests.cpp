#include "Database/LogCheckpointer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>

#include <sqlite3.h>

using namespace tallowpin;

namespace {

constexpr int threshold = 8;

// A file in write-ahead-log mode, whose own automatic checkpoint would copy the log back after every
// `threshold` pages; `rows` commits of a page-sized row each.
class LogFile {
public:
    LogFile() : path(QFile::encodeName(folder.filePath(QStringLiteral("log.sqlite"))))
    {
        EXPECT_EQ(sqlite3_open(path.constData(), &db), SQLITE_OK);
        exec("PRAGMA journal_mode = WAL");
        exec(QByteArray("PRAGMA wal_autocheckpoint = ") + QByteArray::number(threshold));
        exec("CREATE TABLE t (v BLOB)");
    }
    ~LogFile() { sqlite3_close(db); }

    void exec(const QByteArray& sql)
    {
        ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sql.constData();
    }
    void commitRows(int rows)
    {
        for (int i = 0; i < rows; ++i)
            exec("INSERT INTO t VALUES (zeroblob(4000))");
    }
    int rowsIn(sqlite3* connection)
    {
        int count = -1;
        sqlite3_exec(
            connection, "SELECT count(*) FROM t",
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = std::atoi(values[0]);
                return 0;
            },
            &count, nullptr);
        return count;
    }

    test::TempFolder folder;
    QByteArray path;
    sqlite3* db = nullptr;
};

}   // namespace

// Watching a connection takes the copy out of its commits: with a checkpointer that cannot reach the
// file, the log keeps every frame written past the connection's own threshold, until it is so far
// behind that a commit copies it back after all.
TEST(LogCheckpointer, CommitsCopyTheLogThemselvesOnlyFarBehind)
{
    LogFile file;
    LogCheckpointer checkpointer(file.path + "-unreachable");
    checkpointer.watch(file.db, threshold);
    int highest = 0;
    bool restarted = false;
    for (int i = 0; i < 40; ++i) {
        file.commitRows(1);
        const int pages = checkpointer.pagesAfterLastCommit();
        restarted = restarted || pages < highest;
        if (!restarted) {
            EXPECT_GT(pages, highest) << "commit " << i;
        }
        highest = std::max(highest, pages);
    }
    EXPECT_GE(highest, LogCheckpointer::backlogFactor * threshold);
    EXPECT_LT(highest, (LogCheckpointer::backlogFactor + 1) * threshold);
    EXPECT_TRUE(restarted);
    EXPECT_EQ(checkpointer.completeCheckpoints(), 0);
    EXPECT_EQ(file.rowsIn(file.db), 40);
}

// The checkpointer copies the whole log back on its thread; the next write starts the log over, and
// every row is in the file once the last connection has closed.
TEST(LogCheckpointer, CopiesTheLogBackOnItsOwnThread)
{
    LogFile file;
    {
        LogCheckpointer checkpointer(file.path);
        checkpointer.watch(file.db, threshold);
        // The log passes the threshold at some commit; the checkpointer may already have copied it
        // back and had it started over by the twentieth.
        int highest = 0;
        for (int i = 0; i < 20; ++i) {
            file.commitRows(1);
            highest = std::max(highest, checkpointer.pagesAfterLastCommit());
        }
        ASSERT_GE(highest, threshold);
        // Once a checkpoint after the last commit has copied everything, the next write starts the
        // log over.
        ASSERT_TRUE(test::waitUntil([&] { return checkpointer.completeCheckpoints() >= 1; }));
        // Twice: the first may be one that began before the last commit.
        for (int round = 0; round < 2; ++round) {
            const int before = checkpointer.completeCheckpoints();
            checkpointer.request();
            ASSERT_TRUE(test::waitUntil([&] { return checkpointer.completeCheckpoints() > before; }));
        }
        file.commitRows(1);
        EXPECT_LT(checkpointer.pagesAfterLastCommit(), threshold);
        EXPECT_EQ(file.rowsIn(file.db), 21);
    }
    sqlite3_close(file.db);
    file.db = nullptr;
    EXPECT_FALSE(QFile::exists(QFile::decodeName(file.path + "-wal")));
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.path.constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(file.rowsIn(reader), 21);
    sqlite3_close(reader);
}

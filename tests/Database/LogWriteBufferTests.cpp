#include "Database/Database.h"
#include "Database/LogWriteBuffer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

using namespace tallowpin;

namespace {

// The platform file system's write calls, counted and, while `failWrites` is set, refused as a full
// disk would refuse them. Installed for the life of one test.
struct WriteCalls {
    static inline int count = 0;
    static inline bool failWrites = false;
    static inline sqlite3_syscall_ptr pwriteBefore = nullptr;
    static inline sqlite3_syscall_ptr pwrite64Before = nullptr;

    static ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
    {
        ++count;
        if (failWrites) {
            errno = ENOSPC;
            return -1;
        }
        return ::pwrite(fd, data, size, offset);
    }

    WriteCalls()
    {
        sqlite3_vfs* unix = sqlite3_vfs_find(nullptr);
        pwriteBefore = unix->xGetSystemCall(unix, "pwrite");
        pwrite64Before = unix->xGetSystemCall(unix, "pwrite64");
        unix->xSetSystemCall(unix, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&WriteCalls::pwrite));
        unix->xSetSystemCall(unix, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&WriteCalls::pwrite));
        count = 0;
        failWrites = false;
    }
    ~WriteCalls()
    {
        sqlite3_vfs* unix = sqlite3_vfs_find(nullptr);
        unix->xSetSystemCall(unix, "pwrite", pwriteBefore);
        unix->xSetSystemCall(unix, "pwrite64", pwrite64Before);
        failWrites = false;
    }
};

// A library-like file in write-ahead-log mode opened through the gathering file system, with an
// index over random keys, so that every commit changes many pages; the log is never copied back
// on its own, so that every commit's pages stay in the log.
class GatheredLog {
public:
    explicit GatheredLog(const char* vfs = LogWriteBuffer::vfsName())
        : path(QFile::encodeName(folder.filePath(QStringLiteral("gathered.sqlite"))))
    {
        EXPECT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs), SQLITE_OK);
        exec(db, "PRAGMA journal_mode = WAL");
        exec(db, "PRAGMA synchronous = NORMAL");
        exec(db, "PRAGMA wal_autocheckpoint = 0");
        exec(db, "CREATE TABLE t (k TEXT, v BLOB); CREATE INDEX t_k ON t(k)");
    }
    ~GatheredLog() { sqlite3_close(db); }

    static void exec(sqlite3* connection, const QByteArray& sql)
    {
        ASSERT_EQ(sqlite3_exec(connection, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sql.constData();
    }
    static int execCode(sqlite3* connection, const QByteArray& sql)
    {
        return sqlite3_exec(connection, sql.constData(), nullptr, nullptr, nullptr);
    }
    // `rows` rows of random keys and values of about a page in one transaction.
    static QByteArray insertRows(int rows)
    {
        return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QByteArray::number(rows)
            + ") INSERT INTO t SELECT hex(randomblob(12)), randomblob(3000) FROM n";
    }
    // Rows and the sum of their keys' and values' lengths, as `connection` reads them.
    static QByteArray contents(sqlite3* connection)
    {
        QByteArray out;
        sqlite3_exec(
            connection,
            "SELECT count(*) || ' ' || coalesce(sum(length(k) + length(v)), 0) || ' ' || "
            "coalesce(group_concat(k), '') FROM (SELECT k, v FROM t ORDER BY k)",
            [](void* result, int, char** values, char**) {
                *static_cast<QByteArray*>(result) = values[0] ? QByteArray(values[0]) : QByteArray("null");
                return 0;
            },
            &out, nullptr);
        return out;
    }
    // The file and its log as they are on disk now, copied under a new name.
    QByteArray copyOnDisk(const QString& name)
    {
        const QString copy = folder.filePath(name);
        EXPECT_TRUE(QFile::copy(QFile::decodeName(path), copy));
        EXPECT_TRUE(QFile::copy(QFile::decodeName(path) + QStringLiteral("-wal"), copy + QStringLiteral("-wal")));
        return QFile::encodeName(copy);
    }

    test::TempFolder folder;
    QByteArray path;
    sqlite3* db = nullptr;
};

// The frames in the log after each commit of `db`.
struct LogFrames {
    explicit LogFrames(sqlite3* db)
    {
        sqlite3_wal_hook(
            db,
            [](void* self, sqlite3*, const char*, int frames) {
                static_cast<LogFrames*>(self)->frames = frames;
                return SQLITE_OK;
            },
            this);
    }
    int frames = 0;
};

}   // namespace

// Each commit is in the file the moment it is published: another connection reads it at once, and a
// copy of the file and its log taken right then (a crash of the program, say) recovers it, checksums
// and all. The cases: commits larger than the buffer and smaller; pages written again in place
// within a transaction (a cache so small that pages are written to the log before the commit); a
// transaction rolled back after its pages went to the log; the log begun again after a checkpoint.
TEST(LogWriteBuffer, EveryCommitIsWholeInTheFileWhenPublished)
{
    GatheredLog log;
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(log.path.constData(), &reader), SQLITE_OK);
    struct Step {
        const char* what;
        QByteArray sql;
    };
    const std::vector<Step> steps = {
        {"a commit of one small row", "INSERT INTO t VALUES ('a', x'01')"},
        {"a commit of many pages", GatheredLog::insertRows(300)},
        {"pages spilled and written again in place",
         "PRAGMA cache_size = 8; BEGIN; " + GatheredLog::insertRows(200)
             + "; UPDATE t SET v = randomblob(2900); UPDATE t SET k = k || 'x' WHERE rowid % 3 = 0; COMMIT; "
               "PRAGMA cache_size = -2000"},
        {"a transaction rolled back after its pages went to the log",
         "PRAGMA cache_size = 8; BEGIN; " + GatheredLog::insertRows(200) + "; ROLLBACK; PRAGMA cache_size = -2000"},
        {"the log begun again after a checkpoint", "PRAGMA wal_checkpoint(TRUNCATE); " + GatheredLog::insertRows(50)},
        {"a small commit after it", "DELETE FROM t WHERE rowid % 2 = 0"},
    };
    int copies = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        GatheredLog::exec(log.db, step.sql);
        const QByteArray expected = GatheredLog::contents(log.db);
        EXPECT_EQ(GatheredLog::contents(reader), expected);
        const QByteArray copy = log.copyOnDisk(QStringLiteral("copy-%1.sqlite").arg(++copies));
        sqlite3* recovered = nullptr;
        ASSERT_EQ(sqlite3_open(copy.constData(), &recovered), SQLITE_OK);
        EXPECT_EQ(GatheredLog::contents(recovered), expected);
        char* check = nullptr;
        sqlite3_exec(
            recovered, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) {
                *static_cast<char**>(out) = sqlite3_mprintf("%s", values[0]);
                return 0;
            },
            &check, nullptr);
        EXPECT_STREQ(check, "ok");
        sqlite3_free(check);
        sqlite3_close(recovered);
    }
    sqlite3_close(reader);
}

// A commit's pages go to the log in a few large writes instead of two writes a page, the same bytes.
TEST(LogWriteBuffer, ACommitWritesTheLogInFewWrites)
{
    GatheredLog log;
    const LogFrames logFrames(log.db);
    GatheredLog::exec(log.db, GatheredLog::insertRows(10));
    const int framesBefore = logFrames.frames;
    const WriteCalls calls;
    GatheredLog::exec(log.db, GatheredLog::insertRows(400));
    const int writes = WriteCalls::count;
    const int frames = logFrames.frames - framesBefore;
    ASSERT_GT(frames, 400);
    const qint64 bytes = qint64(frames) * (4096 + 24);
    EXPECT_LE(writes, bytes / LogWriteBuffer::bufferBytes + 2) << frames << " frames";
}

// A commit whose writes fail reports the failure, and what was stored before stays as it was, for
// the connection itself, for another one, and after the disk has room again.
TEST(LogWriteBuffer, ACommitThatCannotBeWrittenFailsAndChangesNothing)
{
    GatheredLog log;
    GatheredLog::exec(log.db, GatheredLog::insertRows(50));
    const QByteArray stored = GatheredLog::contents(log.db);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(log.path.constData(), &reader), SQLITE_OK);
    {
        const WriteCalls calls;
        WriteCalls::failWrites = true;
        EXPECT_NE(GatheredLog::execCode(log.db, GatheredLog::insertRows(100)), SQLITE_OK);
        EXPECT_NE(GatheredLog::execCode(log.db, "INSERT INTO t VALUES ('b', x'02')"), SQLITE_OK);
    }
    EXPECT_EQ(GatheredLog::contents(log.db), stored);
    EXPECT_EQ(GatheredLog::contents(reader), stored);
    GatheredLog::exec(log.db, "INSERT INTO t VALUES ('c', x'03')");
    const QByteArray after = GatheredLog::contents(log.db);
    EXPECT_NE(after, stored);
    EXPECT_EQ(GatheredLog::contents(reader), after);
    sqlite3_close(reader);
}

// The library's connection writes its log through it.
TEST(LogWriteBuffer, TheLibraryIsOpenedThroughIt)
{
    const test::TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("library.sqlite"));
    Database db(path);
    ASSERT_NE(LogWriteBuffer::vfsName(), nullptr);
    EXPECT_STREQ(sqlite3_vfs_find(LogWriteBuffer::vfsName())->zName, LogWriteBuffer::vfsName());
    sqlite3_vfs* vfs = nullptr;
    ASSERT_EQ(sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs), SQLITE_OK);
    ASSERT_NE(vfs, nullptr);
    EXPECT_STREQ(vfs->zName, LogWriteBuffer::vfsName());
}

#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "support/TestRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

using namespace tallowpin;
using tallowpin::test::TempFolder;

namespace {

QByteArray digestOf(const QString& path)
{
    QFile file(path);
    return QCryptographicHash::hash(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
                                    QCryptographicHash::Sha256);
}

}   // namespace

// Kept as found, a library's file and its log keep their bytes: every write is refused, whichever
// statement makes it, the log is not copied into the file, not even when the connection closes, and
// everything (the log's posts included) can still be read.
TEST(DatabaseKeptAsFound, RefusesEveryWriteAndLeavesTheFileAndItsLogAsTheyAre)
{
    TempFolder folder;
    const QString path = folder.filePath("kept.sqlite");
    QByteArray fileBefore;
    QByteArray logBefore;
    {
        auto queue = std::make_shared<DatabaseQueue>(std::make_unique<Database>(path));
        QList<Bookmark> posts;
        for (int i = 0; i < 50; ++i)
            posts << test::post(QStringLiteral("p%1").arg(i), i);
        queue->direct().upsert(posts);   // in the log, not yet in the file
        fileBefore = digestOf(path);
        logBefore = digestOf(path + QStringLiteral("-wal"));
        ASSERT_GT(QFile(path + QStringLiteral("-wal")).size(), 0);
        ASSERT_FALSE(queue->isReadOnly());

        queue->direct().keepAsFound();
        EXPECT_TRUE(queue->isReadOnly());
        EXPECT_TRUE(queue->readOnlyFlag()->load());
        Database& db = queue->direct();
        EXPECT_THROW(db.run(QStringLiteral("UPDATE bookmark SET note = 'x'")), DatabaseError);
        EXPECT_THROW(db.execRaw(QStringLiteral("CREATE TABLE t (n INTEGER)")), DatabaseError);
        EXPECT_THROW(db.execRaw(QStringLiteral("PRAGMA user_version = 11")), DatabaseError);
        EXPECT_THROW(db.upsert({test::post(QStringLiteral("new"), 0)}), DatabaseError);
        EXPECT_THROW(db.deleteBookmarks({QStringLiteral("p1")}), DatabaseError);

        // Through the queue the refusal says why.
        const StoreResult<void> refused =
            queue->attempt([](Database& d) { d.setNote(QStringLiteral("p2"), QStringLiteral("a note")); }).result();
        EXPECT_FALSE(refused.ok());
        EXPECT_TRUE(refused.readOnly);
        EXPECT_EQ(refused.error, Database::readOnlyText());
        // A read that fails is no refusal.
        const StoreResult<QStringList> failedRead =
            queue->attempt([](Database& d) { return d.queryTexts(QStringLiteral("SELECT * FROM nowhere")); }).result();
        EXPECT_FALSE(failedRead.ok());
        EXPECT_FALSE(failedRead.readOnly);

        EXPECT_EQ(db.allBookmarks().size(), 50);
        const Database::ReadableBookmarks readable = db.readableBookmarks();
        EXPECT_EQ(readable.posts.size(), 50);
        EXPECT_EQ(readable.unreadable, 0);
        EXPECT_EQ(db.fetchOne(QStringLiteral("p2"))->note, std::nullopt);
        EXPECT_EQ(digestOf(path), fileBefore);
        EXPECT_EQ(digestOf(path + QStringLiteral("-wal")), logBefore);
    }
    EXPECT_EQ(digestOf(path), fileBefore);
    EXPECT_EQ(digestOf(path + QStringLiteral("-wal")), logBefore);
}

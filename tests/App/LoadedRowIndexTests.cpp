#include "App/LoadedRowIndex.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <sys/resource.h>
#include <unistd.h>

namespace tallowpin {
namespace {

// The index against a plain hash of ids, over a long run of random inserts, moves and removals on a
// small table: ids crowd into each other's slots, so removals must shift the entries behind them
// back for every later probe to find them, across the table's end included.
TEST(LoadedRowIndex, AnswersAsAHashOfIdsThroughInsertsAndRemovals)
{
    for (const int rows : {7, 40, 300}) {
        QList<Bookmark> list(rows);
        for (int row = 0; row < rows; ++row)
            list[row].id = QStringLiteral("post-%1").arg(row);
        LoadedRowIndex index(list);
        QHash<QString, qsizetype> expected;
        QRandomGenerator random{quint32(rows)};
        for (int step = 0; step < 20 * rows; ++step) {
            const int row = int(random.bounded(rows));
            const QString& id = list[row].id;
            if (random.bounded(3) == 0) {
                index.remove(id);
                expected.remove(id);
            } else {
                index.insert(id, row);
                expected.insert(id, row);
            }
            ASSERT_EQ(index.size(), expected.size()) << rows << " rows, step " << step;
        }
        for (int row = 0; row < rows; ++row)
            EXPECT_EQ(index.value(list[row].id, -1), expected.value(list[row].id, -1)) << list[row].id.toStdString();
        EXPECT_EQ(index.value(QStringLiteral("never-loaded"), -7), -7);

        // Reserving room keeps every entry; clearing forgets them all.
        index.reserve(4 * rows);
        EXPECT_GE(index.capacity(), 4 * rows);
        for (int row = 0; row < rows; ++row)
            EXPECT_EQ(index.value(list[row].id, -1), expected.value(list[row].id, -1));
        index.clear();
        EXPECT_EQ(index.size(), 0);
        EXPECT_FALSE(index.contains(list[0].id));
    }
}

// A hit is confirmed against the id standing on the row, not taken from the hash alone.
TEST(LoadedRowIndex, AnEntryWhoseRowNowHoldsAnotherIdIsNotAHit)
{
    QList<Bookmark> list(2);
    list[0].id = QStringLiteral("a");
    list[1].id = QStringLiteral("b");
    LoadedRowIndex index(list);
    index.insert(QStringLiteral("a"), 0);
    index.insert(QStringLiteral("b"), 1);
    list[0].id = QStringLiteral("c");
    EXPECT_EQ(index.value(QStringLiteral("a"), -1), -1);
    EXPECT_EQ(index.value(QStringLiteral("c"), -1), -1);
    EXPECT_EQ(index.value(QStringLiteral("b"), -1), 1);
}

// The process's resident bytes, as the system counts them.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Room reserved for a long list holds no memory until its slots are used (the state reserves for
// every post the list can grow to when its first page comes in), and the first row, the one whose
// entry is nearest to a free slot's bytes, is found as any other through a reserve and a clear.
TEST(LoadedRowIndex, ReservedRoomHoldsNoMemoryUntilUsed)
{
    QList<Bookmark> list(3);
    for (int row = 0; row < 3; ++row)
        list[row].id = QStringLiteral("post-%1").arg(row);
    LoadedRowIndex index(list);
    index.insert(list[0].id, 0);
    const qint64 before = residentBytes();
    ASSERT_GT(before, 0);
    index.reserve(8'000'000);   // 16M slots of 8 bytes: 128 MiB
    EXPECT_LT(residentBytes() - before, 16 * 1024 * 1024);
    EXPECT_EQ(index.value(list[0].id, -1), 0);
    index.insert(list[1].id, 1);
    EXPECT_EQ(index.size(), 2);
    EXPECT_EQ(index.value(list[1].id, -1), 1);
    EXPECT_EQ(index.value(list[2].id, -1), -1);
    index.clear();
    EXPECT_EQ(index.value(list[0].id, -1), -1);
    index.insert(list[0].id, 0);
    EXPECT_EQ(index.value(list[0].id, -1), 0);
    index.remove(list[0].id);
    EXPECT_EQ(index.size(), 0);
    EXPECT_FALSE(index.contains(list[0].id));
}

// The page faults the calling thread has taken so far.
long threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The room reserved for a list of a hundred thousand posts is handed over whole when it is taken:
// its first few thousand entries, which the hashes spread over every page of it, are written without
// a page fault each. (Room for a far longer list is not: see above.)
TEST(LoadedRowIndex, RoomForAHundredThousandPostsIsHandedOverWhenReserved)
{
    constexpr int rows = 3000;
    QList<Bookmark> list(rows);
    for (int row = 0; row < rows; ++row)
        list[row].id = QStringLiteral("post-%1").arg(row);
    LoadedRowIndex index(list);
    index.reserve(100'000);   // 256k slots of 8 bytes: 2 MiB, 512 pages
    const long before = threadPageFaults();
    for (int row = 0; row < rows; ++row)
        index.insert(list[row].id, row);
    // Written a page at a time, nearly every one of the 512 pages would fault.
    EXPECT_LT(threadPageFaults() - before, 128);
    for (int row = 0; row < rows; row += 97)
        EXPECT_EQ(index.value(list[row].id, -1), row);
}

}   // namespace
}   // namespace tallowpin

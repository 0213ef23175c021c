#include "App/LoadedRowIndex.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRandomGenerator>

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

} // namespace
} // namespace tallowpin

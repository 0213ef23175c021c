/*
 * Exercises the boards of Database on a fresh file: adding posts, their order numbers, listing and
 * deletion. SetUp() stores four posts and one board, and the tests read memberships straight from
 * the board_item table, so they see the numbers as stored.
 */
#include "Database/Database.h"
#include "support/TestRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tallowpin;
using tallowpin::test::TempFolder;

namespace {

class DatabaseBoards : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<Database>(folder.filePath("library.sqlite"));
        // The posts have to exist, since adding an unknown id to a board is skipped.
        for (const char* id : {"A", "B", "C", "D"})
            db->run("INSERT INTO bookmark (id, url, captured_at) VALUES (?, 'u', 0)", {id});
        db->createBoard(board("b1", "One", 1000));
    }

    // Fixes the creation time in UTC milliseconds, so that boards compare exactly and their order
    // does not depend on the clock.
    static Board board(const char* id, const char* name, qint64 createdMs, std::optional<QString> prompt = {})
    {
        return test::board(id, name, QDateTime::fromMSecsSinceEpoch(createdMs, Qt::UTC), std::move(prompt));
    }

    // Gives rows such as "A=0", so that one comparison checks members, numbers and order.
    QStringList items(const QString& boardId)
    {
        return db->queryTexts("SELECT bookmark_id || '=' || sort_order FROM board_item WHERE board_id = ? "
                              "ORDER BY sort_order",
                              {boardId});
    }

    // Declared before db, so the database is closed while its folder still exists.
    TempFolder folder;
    std::unique_ptr<Database> db;
};

}   // namespace

TEST_F(DatabaseBoards, NumbersItemsOnFromTheHighestNumber)
{
    db->addToBoard("b1", {"A", "B"});
    EXPECT_EQ(items("b1"), (QStringList{"A=0", "B=1"}));
    // B is already there and is ignored, but still uses up its number.
    db->addToBoard("b1", {"B", "C"});
    // The highest number was 1, so B is tried with 2 and C gets 3. Gaps are allowed; only the
    // order counts.
    EXPECT_EQ(items("b1"), (QStringList{"A=0", "B=1", "C=3"}));
    db->addToBoard("b1", {});
    EXPECT_EQ(db->boardItemCount("b1"), 3);
}

TEST_F(DatabaseBoards, AddingSkipsPostsThatNoLongerExist)
{
    db->addToBoard("b1", {"A", "gone", "B"});
    // The missing post uses up number 1 in the same way.
    EXPECT_EQ(items("b1"), (QStringList{"A=0", "B=2"}));
    // An unknown board is still an error.
    EXPECT_THROW(db->addToBoard("nope", {"C"}), DatabaseError);
    // Counting is lenient where adding is not: an unknown board simply has no items.
    EXPECT_EQ(db->boardItemCount("nope"), 0);
}

TEST_F(DatabaseBoards, BoardsComeNewestFirstAndDeleteLeavesThePosts)
{
    db->createBoard(board("b2", "Two", 3000, QString("warm tones")));
    db->createBoard(board("b3", "Three", 2000));
    const QList<Board> boards = db->boards();
    ASSERT_EQ(boards.size(), 3);
    // Created as b1, b2, b3 but listed by creation time: 3000, 2000, 1000.
    EXPECT_EQ(boards[0], board("b2", "Two", 3000, QString("warm tones")));
    EXPECT_EQ(boards[1], board("b3", "Three", 2000));
    EXPECT_EQ(boards[2].id, "b1");

    // A taken id fails and writes nothing.
    try {
        db->createBoard(board("b2", "Again", 9000));
        ADD_FAILURE() << "a taken id was accepted";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::stepFailed);
    }
    EXPECT_EQ(db->boards()[0].name, "Two");

    db->addToBoard("b2", {"A", "B"});
    db->addToBoard("b1", {"A"});
    db->deleteBoard("b2");
    EXPECT_EQ(db->boards().size(), 2);
    EXPECT_EQ(db->boardItemCount("b2"), 0);
    EXPECT_EQ(db->boardItemCount("b1"), 1);
    // Deleting the board took its two memberships with it, but none of the posts.
    EXPECT_EQ(db->queryTexts("SELECT id FROM bookmark ORDER BY id"), (QStringList{"A", "B", "C", "D"}));
}

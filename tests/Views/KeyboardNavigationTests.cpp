/*
 * Checks the functions that turn a key press into the next post to focus: stepFor() maps the key
 * to a Step, galleryTarget() or listTarget() maps the Step to a row, and nextAfterRemoving() picks
 * the post that takes the focus after a removal. No widget is involved; the gallery is given as
 * stacks of row numbers and heights. The two row functions answer -1 where the focus has nowhere
 * to go.
 */
#include "Views/Library/ColumnStack.h"
#include "Views/Library/KeyboardNavigation.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tallowpin;
using namespace tallowpin::KeyboardNavigation;

namespace {

// Three columns 14 apart as the gallery stacks them, the rows in feed order across them:
//   column 0, one tall card and one more:   r0 0-440, r3 454-754
//   column 1, five cards:                   r1 0-100, r4 114-214, r5 228-378, r7 392-512, r8 526-626
//   column 2, a short column:               r2 0-120, r6 134-214
std::vector<ColumnStack> knownColumns()
{
    std::vector<ColumnStack> columns(3, ColumnStack(14));
    const std::vector<std::vector<std::pair<int, double>>> cards = {
        {{0, 440}, {3, 300}},
        {{1, 100}, {4, 100}, {5, 150}, {7, 120}, {8, 100}},
        {{2, 120}, {6, 80}},
    };
    // append() places each card 14 below the one before, so r3 starts at 440 + 14 = 454.
    for (std::size_t column = 0; column < cards.size(); ++column)
        for (const auto& [row, height] : cards[column])
            columns[column].append(row, height);
    return columns;
}

// A row found in no column marks the test failed and yields column 0, index 0, so the run goes on.
// FAIL() would not compile here, as it needs a function that returns void.
Place placeOf(const std::vector<ColumnStack>& columns, int row)
{
    for (std::size_t column = 0; column < columns.size(); ++column)
        for (std::size_t index = 0; index < columns[column].size(); ++index)
            if (columns[column].row(index) == row)
                return {column, index};
    ADD_FAILURE() << "no row " << row;
    return {};
}

TEST(KeyboardNavigation, GalleryStepsOverKnownCards)
{
    const std::vector<ColumnStack> columns = knownColumns();
    struct Case {
        const char* name;
        int from;
        Step step;
        int to;
    };
    const Case cases[] = {
        {"down stays in the column", 0, Step::down, 3},
        {"down at a column's end goes nowhere", 3, Step::down, -1},
        {"down in the short column", 2, Step::down, 6},
        {"up stays in the column", 4, Step::up, 1},
        {"up at the top goes nowhere", 1, Step::up, -1},
        {"right from the tall card takes the card overlapping it most", 0, Step::right, 5},
        {"left to the tall card", 5, Step::left, 0},
        {"left from a card over the tall card's end takes the one below it", 7, Step::left, 3},
        {"right into the short column from below its end takes its last card", 7, Step::right, 6},
        {"right to the card overlapping most, not the first one met", 4, Step::right, 6},
        {"right at the top", 1, Step::right, 2},
        {"left from the short column", 6, Step::left, 4},
        {"left of the first column goes nowhere", 0, Step::left, -1},
        {"right of the last column goes nowhere", 2, Step::right, -1},
        {"page down goes a page down the column", 1, Step::pageDown, 5},
        {"page down from a card taller than a page takes the next", 0, Step::pageDown, 3},
        {"page up goes a page up the column", 8, Step::pageUp, 5},
        {"page up from near the top takes the first card", 4, Step::pageUp, 1},
        {"page up at the top goes nowhere", 1, Step::pageUp, -1},
        {"page down at the end goes nowhere", 8, Step::pageDown, -1},
        {"home goes to the first post", 8, Step::home, 0},
        {"end goes to the last post", 0, Step::end, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page is 300 high and there are 9 posts. Sideways the greatest overlap wins: r7 at
        // 392-512 shares 48 with r0 and 58 with r3, so left takes r3. A page down from r1 reaches
        // 0 + 300, inside r5 at 228-378; from r0 that is still inside r0, so the next card is
        // taken. A page up from r8 reaches 526 - 300 = 226, just above r5.
        EXPECT_EQ(galleryTarget(columns, placeOf(columns, c.from), c.step, 300, 9), c.to);
    }
}

TEST(KeyboardNavigation, GallerySideStepsPassEmptyColumnsAndTakeTheNearestCardOverAGap)
{
    // Fewer posts than columns leave a column empty; a card beside a gap in the next column takes the
    // nearer of the cards around the gap.
    std::vector<ColumnStack> columns(4, ColumnStack(14));
    columns[0].append(0, 40);    // 0-40
    columns[0].append(2, 200);   // 54-254
    columns[2].append(1, 300);   // 0-300
    columns[3].append(3, 45);    // 0-45
    columns[3].append(4, 10);    // 59-69
    columns[3].append(5, 100);   // 83-183
    // Column 1 is empty, so the step passes it and stops at column 2.
    EXPECT_EQ(galleryTarget(columns, {0, 0}, Step::right, 300, 6), 1);
    // Row 1 at 0-300 shares 40 with row 0 and 200 with row 2.
    EXPECT_EQ(galleryTarget(columns, {2, 0}, Step::left, 300, 6), 2);
    // A card beside the gap between two cards of the next column takes the nearer of them.
    for (const auto& [upper, expected] : {std::pair{87.0, 0}, std::pair{89.0, 2}}) {
        std::vector<ColumnStack> gapped(2, ColumnStack(14));
        gapped[0].append(0, 100);     // 0-100
        gapped[0].append(2, 100);     // 114-214
        gapped[1].append(1, upper);   // then the card at 101-112 or 103-113, within the gap
        gapped[1].append(3, upper == 87.0 ? 11 : 10);
        // The gap in column 0 runs from 100 to 114. The card at 101-112 is 1 away from row 0 and 2
        // from row 2; at 103-113 it is 3 and 1 away, so the answer changes sides.
        EXPECT_EQ(galleryTarget(gapped, {1, 1}, Step::left, 300, 4), expected) << upper;
    }
    // With no cards at all the place {0, 0} names nothing, and the answer must still be -1.
    EXPECT_EQ(galleryTarget(std::vector<ColumnStack>(2, ColumnStack(14)), {0, 0}, Step::down, 300, 0), -1);
}

TEST(KeyboardNavigation, ListSteps)
{
    struct Case {
        const char* name;
        int from;
        Step step;
        // The row a page step lands on is handed in, since listTarget() gets no row heights; the
        // other steps pass -1.
        int pageRow;
        int to;
    };
    const Case cases[] = {
        {"down", 2, Step::down, -1, 3},
        {"down at the end", 9, Step::down, -1, -1},
        {"up", 2, Step::up, -1, 1},
        {"up at the top", 0, Step::up, -1, -1},
        {"home", 5, Step::home, -1, 0},
        {"end", 5, Step::end, -1, 9},
        {"home at the top", 0, Step::home, -1, -1},
        {"page down", 2, Step::pageDown, 7, 7},
        {"page up", 7, Step::pageUp, 2, 2},
        {"left", 2, Step::left, -1, -1},
        {"right", 2, Step::right, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Of 10 rows the last is 9. Home from row 0 gives -1, as the focus would not move.
        EXPECT_EQ(listTarget(c.from, 10, c.step, c.pageRow), c.to);
    }
}

TEST(KeyboardNavigation, KeysAndTheirSteps)
{
    EXPECT_EQ(stepFor(Qt::Key_Down, Qt::NoModifier), Step::down);
    EXPECT_EQ(stepFor(Qt::Key_End, Qt::ShiftModifier), Step::end);
    // Control and the keypad flag together leave the step as it is, while Alt below takes the key
    // out of navigation.
    EXPECT_EQ(stepFor(Qt::Key_PageUp, Qt::ControlModifier | Qt::KeypadModifier), Step::pageUp);
    EXPECT_EQ(stepFor(Qt::Key_Left, Qt::AltModifier), std::nullopt);
    EXPECT_EQ(stepFor(Qt::Key_A, Qt::NoModifier), std::nullopt);
}

TEST(KeyboardNavigation, ThePostAfterTheRemovedOnesTakesTheFocus)
{
    QList<Bookmark> loaded;
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        Bookmark post;
        post.id = QString::fromLatin1(id);
        loaded.append(post);
    }
    struct Case {
        const char* name;
        QSet<QString> removed;
        // Index in loaded of the first removed post, or -1 when none of them is loaded.
        qsizetype first;
        std::optional<QString> next;
    };
    const Case cases[] = {
        {"one in the middle: the next", {"b"}, 1, QStringLiteral("c")},
        {"the first: the next", {"a"}, 0, QStringLiteral("b")},
        {"the last: the one before", {"e"}, 4, QStringLiteral("d")},
        {"a run: the one after it", {"b", "c"}, 1, QStringLiteral("d")},
        {"apart: the one after the first", {"b", "d"}, 1, QStringLiteral("c")},
        {"up to the end: the one before the first", {"c", "d", "e"}, 2, QStringLiteral("b")},
        {"every post: none", {"a", "b", "c", "d", "e"}, 0, std::nullopt},
        {"none loaded: none", {"x"}, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first kept post after index first is expected, or the one before it when none
        // follows: with c, d and e removed from index 2 on, that is b at index 1.
        EXPECT_EQ(nextAfterRemoving(loaded, c.removed, c.first), c.next);
    }
}

}   // namespace

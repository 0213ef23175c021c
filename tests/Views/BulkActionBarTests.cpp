/*
 * Clicks the buttons and menu entries of BulkActionBar and checks what reaches the AppState, the
 * store and the fake platform. The widgets are found by object name, so renaming one breaks these
 * tests. Tests that change posts start from selectionState(), while those about text or looks need
 * only a bare state with made-up ids. Changes to the store finish later and are waited for, up to
 * ten seconds; changes to the selection and requests for a folder are checked right after the
 * click.
 */
#include "SidebarViewsFixture.h"

#include "App/CategoryBoardActions.h"

#include "Views/Library/BulkActionBar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QTest>

namespace tallowpin {
namespace {

using test::board;
using test::cat;

class BulkActionBarTest : public test::SidebarViewsFixture {
protected:
    // Three stored posts, "1" and "2" filed under design, with "1" and "2" selected and "2" focused.
    AppState& selectionState()
    {
        AppState& s = makeStateWithStore();
        onStore([](Database& db) {
            // The category and the posts are stored before the posts are filed under it.
            db.saveCategory(cat("design", "Design"));
            db.upsert({post(QStringLiteral("1")), post(QStringLiteral("2")), post(QStringLiteral("3"))});
            db.setCategory(QStringLiteral("1"), QStringLiteral("design"));
            db.setCategory(QStringLiteral("2"), QStringLiteral("design"));
        });
        // The rows were written straight to the store, so the state must read categories and posts
        // again before the bar can offer or act on them.
        EXPECT_TRUE(test::waitFor(s.categoriesAndBoards().refreshCategories()));
        EXPECT_TRUE(test::waitFor(s.reload()));
        s.setSelectedIds({QStringLiteral("1"), QStringLiteral("2")});
        s.setFocusedId(QStringLiteral("2"));
        // The anchor and the focus are different posts, so a test can tell which of the two an
        // action dropped.
        s.setSelectionAnchorId(QStringLiteral("1"));
        return s;
    }

    static QAbstractButton* button(const BulkActionBar& bar, const char* name)
    {
        auto* found = bar.findChild<QAbstractButton*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Clicks a menu button and returns the menu it opened.
    static QMenu* open(BulkActionBar& bar, const char* buttonName, const char* menuName)
    {
        QTest::mouseClick(button(bar, buttonName), Qt::LeftButton);
        // The menu is looked up as soon as the click returns, so the button must open it without
        // blocking until it closes.
        auto* menu = bar.findChild<QMenu*>(QLatin1String(menuName));
        EXPECT_TRUE(menu && menu->isVisible());
        return menu;
    }
    std::optional<QString> storedCategory(const QString& id)
    {
        // The post must exist, since the result is dereferenced. An empty optional then means that
        // the post is not filed.
        return onStore([id](Database& db) { return db.fetchOne(id); })->categoryId;
    }
};

TEST_F(BulkActionBarTest, CountsTheSelectionWithoutASingularForm)
{
    AppState& s = makeState();
    // The bar is built before anything is selected, so the label has to follow later changes of
    // the selection.
    BulkActionBar bar(s);
    auto* count = bar.findChild<QLabel*>(QStringLiteral("selectionCount"));
    ASSERT_NE(count, nullptr);
    s.setSelectedIds({QStringLiteral("a")});
    EXPECT_EQ(count->text(), QStringLiteral("1 selected"));
    s.setSelectedIds({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(count->text(), QStringLiteral("2 selected"));
    // Large counts are written without a thousands separator.
    EXPECT_EQ(BulkActionBar::countText(1000), QStringLiteral("1000 selected"));
}

TEST_F(BulkActionBarTest, NoneInTheCategoryMenuUnfilesEverySelectedPost)
{
    AppState& s = selectionState();
    BulkActionBar bar(s);
    bar.show();
    QMenu* menu = open(bar, "categoryButton", "categoryMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTitles(*menu), (QStringList{"None", "---", "Design"}));
    for (QAction* a : menu->actions())
        EXPECT_TRUE(a->icon().isNull()) << a->text().toStdString();   // no current category: no check
    // The first entry is "None", as the title check above makes sure.
    menu->actions().first()->trigger();
    ASSERT_TRUE(test::waitUntil(
        [&] { return !storedCategory(QStringLiteral("1")) && !storedCategory(QStringLiteral("2")); }, 10000));
    // Post 3 was never filed, so this only shows that it was left as it was.
    EXPECT_EQ(storedCategory(QStringLiteral("3")), std::nullopt);
    EXPECT_EQ(s.selectedIds().size(), 2);   // the selection stays
    menu->close();
}

TEST_F(BulkActionBarTest, BoardMenuOffersANewBoardThenTheBoardsLiterally)
{
    AppState& s = selectionState();
    BulkActionBar bar(s);
    bar.show();
    QMenu* menu = open(bar, "boardButton", "boardMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTitles(*menu), QStringList{"New Board from Selection"});   // no boards: no separator
    menu->actions().first()->trigger();
    menu->close();
    // Waits for the count as well as the board, so the check cannot pass on a board that has not
    // yet received its two posts.
    ASSERT_TRUE(test::waitUntil(
        [&] { return s.boards().size() == 1 && s.boardCounts().value(s.boards().first().id) == 2; }, 10000));
    EXPECT_TRUE(s.boards().first().name.startsWith(QStringLiteral("Board ")));

    // Written behind the state's back, so the menu would not list it without the refresh that
    // follows.
    onStore([](Database& db) { db.createBoard(board(QStringLiteral("rd"), QStringLiteral("R&D"))); });
    ASSERT_TRUE(test::waitFor(s.refreshBoards()));
    // A single other post is selected now, so a count of 1 on the second board can come only from
    // this selection.
    s.setSelectedIds({QStringLiteral("3")});
    menu = open(bar, "boardButton", "boardMenu");
    ASSERT_NE(menu, nullptr);
    const QStringList items = menuTitles(*menu);
    // The new board entry, the separator and two boards. The order of the boards is left open,
    // because the first one's full name is not fixed.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items.mid(0, 2), (QStringList{"New Board from Selection", "---"}));
    EXPECT_TRUE(items.contains(QStringLiteral("R&&D")));   // a literal "&", no mnemonic
    // The entry is found by the board id it carries, since its title is escaped and differs from
    // the board's name.
    for (QAction* a : menu->actions()) {
        if (a->data().toString() == QStringLiteral("rd"))
            a->trigger();
    }
    menu->close();
    ASSERT_TRUE(test::waitUntil([&] { return s.boardCounts().value(QStringLiteral("rd")) == 1; }, 10000));
}

TEST_F(BulkActionBarTest, DeleteActsAtOnceWithoutAsking)
{
    AppState& s = selectionState();
    BulkActionBar bar(s);
    bar.show();
    QTest::mouseClick(button(bar, "deleteButton"), Qt::LeftButton);
    // Two of the three posts were selected, so one is left. Nothing here would answer a question,
    // so a confirmation would keep this from coming true.
    ASSERT_TRUE(test::waitUntil([&] { return s.selectedIds().isEmpty() && s.bookmarks().size() == 1; }, 10000));
    EXPECT_EQ(s.bookmarks().first().id, QStringLiteral("3"));
    EXPECT_TRUE(platform.chooseFolderRequests.isEmpty());
    EXPECT_TRUE(platform.openFileRequests.isEmpty());
}

TEST_F(BulkActionBarTest, ClearEmptiesTheSelectionDropsTheAnchorAndKeepsTheFocus)
{
    AppState& s = selectionState();
    BulkActionBar bar(s);
    bar.show();
    QTest::mouseClick(button(bar, "clearSelection"), Qt::LeftButton);
    // Checked without waiting: clearing takes effect within the click.
    EXPECT_TRUE(s.selectedIds().isEmpty());
    EXPECT_EQ(s.selectionAnchorId(), std::nullopt);
    EXPECT_EQ(s.focusedId(), QStringLiteral("2"));
    EXPECT_EQ(button(bar, "clearSelection")->toolTip(), QStringLiteral("Clear selection (Esc)"));
}

TEST_F(BulkActionBarTest, ReprocessAndDownloadCallTheirOperations)
{
    AppState& s = selectionState();
    BulkActionBar bar(s);
    bar.show();
    QTest::mouseClick(button(bar, "downloadButton"), Qt::LeftButton);
    ASSERT_EQ(platform.chooseFolderRequests.size(), 1);   // cancelled by the fake: nothing saved
    QTest::mouseClick(button(bar, "reprocessButton"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Looks through all the toasts, since the earlier download click may have left one of
            // its own. The number in the text is that of the selected posts.
            for (const Toast& toast : s.toasts()) {
                if (toast.text == QStringLiteral("Reprocessing 2 bookmarks"))
                    return true;
            }
            return false;
        },
        10000));
}

TEST_F(BulkActionBarTest, HintsNameThisDesktopsKeysAndThePixelsAreTheSameInLightAndDark)
{
    QStringList keys;
    for (const BulkActionBar::Hint& hint : BulkActionBar::shortcutHints())
        keys.append(hint.key);
    EXPECT_EQ(keys, (QStringList{"Click", "Shift+Click", "Ctrl+Shift+A", "Ctrl+Backspace", "Esc"}));

    AppState& s = makeState();
    s.setSelectedIds({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    BulkActionBar bar(s);
    // The bar is never shown, so nothing lays it out to its natural size before it is grabbed.
    bar.resize(bar.sizeHint());
    EXPECT_GT(bar.sizeHint().width(), 400);
    const QImage light = bar.grab().toImage();
    useDark();
    const QImage dark = bar.grab().toImage();
    // The sizes must match first, so that a difference in layout is told apart from a difference
    // in colour.
    ASSERT_EQ(light.size(), dark.size());
    EXPECT_TRUE(light == dark);
}

}   // namespace
}   // namespace tallowpin

/*
 * Builds the menus for one post and for a selection, reads the titles off them and triggers their
 * actions, then checks what reached the state, the recording platform or the database. Actions are
 * found by title or by position, so a change in the order of items breaks tests as surely as a
 * changed title. Tests that only look at titles set the state directly. Those that check a change
 * in the library call attachStore first, put their posts in place with storeAndShow, and poll with
 * waitUntil before they read the result.
 */
#include "CardsFixture.h"

#include "Views/Components/RoleMenu.h"
#include "Views/Library/MenuFactory.h"
#include "Views/Sidebar/SidebarMenus.h"
#include "Views/Components/ViewText.h"

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class MenuFactoryTest : public CardsFixture {
protected:
    // A category in indigo.
    static Category category(const QString& id, const QString& name)
    {
        // Sort order 0 and no parent, so each category made here is a top-level one.
        return cat(id, name, 0, std::nullopt, QStringLiteral("#4F46E5"));
    }

    // Copies the texts of the toasts held at the moment of the call, so a waiting condition has to
    // call it again on each poll. Callers use contains on the list, which compares whole texts:
    // "Deleted 1 bookmark" does not match "Deleted 1 bookmarks".
    QStringList toastTexts() const
    {
        QStringList out;
        for (const Toast& toast : state->toasts())
            out.append(toast.text);
        return out;
    }
};

TEST_F(MenuFactoryTest, SingleMenuItemsDependOnMedia)
{
    const auto withMedia = MenuFactory::bookmarkMenu(*state, photoPost(QStringLiteral("p1")));
    // The whole list is compared at once, with "-" for a separator, which pins order and grouping
    // as well as the titles.
    EXPECT_EQ(titles(*withMedia),
              (QStringList{"Preview", "Select Visually Similar", "Open in X", "Copy Link", "Copy Text", "-", "Category",
                           "Reprocess with AI", "-", "Delete"}));
    // Without media the first two items fall away and "Open in X" moves up to index 0, which other
    // tests here count on.
    const auto textOnly = MenuFactory::bookmarkMenu(*state, post(QStringLiteral("p2")));
    EXPECT_EQ(titles(*textOnly).first(), QStringLiteral("Open in X"));
    EXPECT_FALSE(item(*textOnly, QStringLiteral("Preview")));
    EXPECT_FALSE(item(*textOnly, QStringLiteral("Select Visually Similar")));
    // A property that was never set reads as an invalid QVariant, whose toBool is false, so this
    // fails if the mark is missing.
    EXPECT_TRUE(item(*textOnly, QStringLiteral("Delete"))->property("destructive").toBool());
}

TEST_F(MenuFactoryTest, SingleMenuItemsWithoutAStore)
{
    Bookmark p = photoPost(QStringLiteral("p1"));
    p.text = QStringLiteral("Look at this https://t.co/abc");
    // The post is in the state's list so that the count at the end can show that Delete left it
    // there.
    state->setBookmarks({p});
    const auto menu = MenuFactory::bookmarkMenu(*state, p);

    item(*menu, QStringLiteral("Copy Link"))->trigger();
    item(*menu, QStringLiteral("Copy Text"))->trigger();
    EXPECT_EQ(platform.copiedTexts, (QStringList{p.url, QStringLiteral("Look at this")}));

    item(*menu, QStringLiteral("Open in X"))->trigger();
    // An assertion that stops the test, since the next line indexes the list and must not run on
    // an empty one.
    ASSERT_EQ(platform.openedUrls.size(), 1);
    EXPECT_EQ(platform.openedUrls[0], QUrl(p.url));

    item(*menu, QStringLiteral("Preview"))->trigger();
    ASSERT_TRUE(state->viewer().has_value());
    EXPECT_EQ(state->viewer()->bookmarkId, p.id);
    EXPECT_EQ(state->viewer()->mediaIndex, 0);

    // Without a library the store's items do nothing, and nothing fails.
    item(*menu, QStringLiteral("Reprocess with AI"))->trigger();
    item(*menu, QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(state->bookmarks().size(), 1);
}

TEST_F(MenuFactoryTest, PostWhoseAddressIsNotTheWebOpensNothing)
{
    // A local file, a script scheme, plain words and a null string: none of them may reach the
    // platform. The list of opened addresses is not reset between rounds, so each check also
    // covers the rounds before it.
    for (const QString& url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
                               QStringLiteral("not a url"), QString()}) {
        Bookmark p = post(QStringLiteral("p1"));
        p.url = url;
        // The post has no media, so index 0 is the open item. The menu is a temporary that lives
        // to the end of the full statement, long enough for its action to run.
        MenuFactory::bookmarkMenu(*state, p)->actions().at(0)->trigger();   // "Open in X"
        EXPECT_TRUE(platform.openedUrls.isEmpty()) << url.toStdString();
    }
}

TEST_F(MenuFactoryTest, CategorySubmenuFilesThePost)
{
    attachStore();
    const Category design = category(QStringLiteral("design"), QStringLiteral("Design"));
    // Saved in the store as well as set in the state: the menu is built from the state, while the
    // filing is read back from the store.
    onStore([design](Database& db) { db.saveCategory(design); });
    state->setCategories({design});
    Bookmark p = post(QStringLiteral("p1"));
    storeAndShow({p});

    const auto menu = MenuFactory::bookmarkMenu(*state, p);
    QMenu* picker = submenu(*menu, QStringLiteral("Category"));
    ASSERT_TRUE(picker);
    EXPECT_EQ(titles(*picker), (QStringList{"None", "-", "Design"}));
    item(*picker, QStringLiteral("Design"))->trigger();
    // The click does not promise that the write is done, so the store is read again and again. A
    // post that is not yet filed compares unequal and keeps the wait going until it runs out of
    // time.
    ASSERT_TRUE(waitUntil([&] {
        return onStore([](Database& db) { return db.fetchOne(QStringLiteral("p1")); })->categoryId
            == QStringLiteral("design");
    }));

    // The picker of a filed post ticks its category.
    p.categoryId = QStringLiteral("design");
    const auto filed = MenuFactory::bookmarkMenu(*state, p);
    // The tick is the action's icon, so an icon that is not null stands for a ticked category.
    EXPECT_FALSE(item(*submenu(*filed, QStringLiteral("Category")), QStringLiteral("Design"))->icon().isNull());
}

// Red pixels in the title of a menu item, as the menu paints it.
int redPixels(QMenu& menu, QAction* action)
{
    // The menu is never shown, so it has to be polished and sized by hand before it is grabbed;
    // the item's rectangle is then taken from that same layout.
    menu.ensurePolished();
    menu.resize(menu.sizeHint());
    const QImage image = menu.grab().toImage();
    const QRect box = menu.actionGeometry(action);
    int count = 0;
    // QRect's bottom and right are the last row and column inside the rectangle, hence the
    // inclusive bounds.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Adds 1 for a red pixel and 0 for another. A red such as (239, 68, 68) counts; no
            // grey does, since its equal channels cannot be above 150 and below 120 at once, and
            // indigo (79, 70, 229) fails on its red channel.
            count += c.red() > 150 && c.green() < 120 && c.blue() < 120;
        }
    return count;
}

// The items that delete draw their titles in red in every menu that has one; the others do not.
TEST_F(MenuFactoryTest, DeleteItemsAreDrawnAsDestructive)
{
    state->setBoards({board(QStringLiteral("b1"), QStringLiteral("Posters"))});
    state->setCategories({category(QStringLiteral("c1"), QStringLiteral("Design"))});
    // Two ids are enough for the title "Delete 2 Bookmarks"; no posts with these ids are put in
    // the state.
    state->setSelectedIds({QStringLiteral("a"), QStringLiteral("b")});
    RoleMenu boardMenu, categoryMenu;
    SidebarMenus::fillBoardMenu(boardMenu, *state, state->boards().first());
    SidebarMenus::fillCategoryMenu(categoryMenu, *state, QStringLiteral("c1"));
    const auto single = MenuFactory::bookmarkMenu(*state, post(QStringLiteral("p")));
    const auto bulk = MenuFactory::bulkMenu(*state);
    // One row for each menu, pairing an item that must be red with one that must not. The rows
    // hold plain pointers, so the menus above have to outlive the loop.
    const struct {
        const char* label;
        QMenu* menu;
        QString destructive;
        QString plain;
    } cases[] = {
        {"post", single.get(), QStringLiteral("Delete"), QStringLiteral("Copy Link")},
        {"selection", bulk.get(), QStringLiteral("Delete 2 Bookmarks"), QStringLiteral("Reprocess with AI")},
        {"board", &boardMenu, QStringLiteral("Delete Board"), QStringLiteral("Design Brief…")},
        {"category", &categoryMenu, QStringLiteral("Delete"), QStringLiteral("Edit Categories…")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QAction* destructive = item(*c.menu, c.destructive);
        QAction* plain = item(*c.menu, c.plain);
        ASSERT_TRUE(destructive && plain);
        // The lower bound leaves room for how a font's edges are smoothed, while a plain item may
        // not have a single red pixel.
        EXPECT_GT(redPixels(*c.menu, destructive), 10);
        EXPECT_EQ(redPixels(*c.menu, plain), 0);
    }
}

TEST_F(MenuFactoryTest, SingleDeleteRemovesOnlyThatPost)
{
    attachStore();
    storeAndShow({post(QStringLiteral("p1")), post(QStringLiteral("p2"))});
    // The other post is selected on purpose: the delete item must follow the post its menu was
    // built for, not the selection.
    state->setSelectedIds({QStringLiteral("p2")});
    MenuFactory::bookmarkMenu(*state, post(QStringLiteral("p1")))->actions().last()->trigger();
    ASSERT_TRUE(waitUntil([&] { return toastTexts().contains(QStringLiteral("Deleted 1 bookmark")); }));
    EXPECT_FALSE(onStore([](Database& db) { return db.fetchOne(QStringLiteral("p1")); }).has_value());
    EXPECT_TRUE(onStore([](Database& db) { return db.fetchOne(QStringLiteral("p2")); }).has_value());
}

TEST_F(MenuFactoryTest, BulkMenuCountsTheSelection)
{
    state->setSelectedIds({QStringLiteral("a"), QStringLiteral("b")});
    const auto menu = MenuFactory::bulkMenu(*state);
    EXPECT_EQ(titles(*menu),
              (QStringList{"Set Category", "Add to Board", "Reprocess with AI", "Download Media…", "-",
                           "Delete 2 Bookmarks"}));
    EXPECT_TRUE(menu->actions().last()->property("destructive").toBool());
    // No boards: only the new board, no separator.
    EXPECT_EQ(titles(*submenu(*menu, QStringLiteral("Add to Board"))), QStringList{"New Board from Selection"});
    // No category carries the tick.
    state->setCategories({category(QStringLiteral("c1"), QStringLiteral("Design"))});
    // The category was set after the first menu was built, so a new menu is made to list it.
    const auto again = MenuFactory::bulkMenu(*state);
    QMenu* picker = submenu(*again, QStringLiteral("Set Category"));
    for (QAction* action : picker->actions())
        EXPECT_TRUE(action->icon().isNull()) << action->text().toStdString();
}

TEST_F(MenuFactoryTest, BoardsAreListedLiterallyAndFilled)
{
    attachStore();
    storeAndShow({post(QStringLiteral("a")), post(QStringLiteral("b")), post(QStringLiteral("c"))});
    // An "&" in an action's text marks a mnemonic, so this name shows whether the menu doubles it.
    const Board rd{QStringLiteral("b1"), QStringLiteral("R&D"), std::nullopt, QDateTime::currentDateTimeUtc()};
    const Board moods{QStringLiteral("b2"), QStringLiteral("Moods"), std::nullopt, QDateTime::currentDateTimeUtc()};
    onStore([rd, moods](Database& db) {
        db.createBoard(rd);
        db.createBoard(moods);
    });
    state->setBoards({rd, moods});
    state->setSelectedIds({QStringLiteral("a"), QStringLiteral("b")});

    const auto menu = MenuFactory::bulkMenu(*state);
    QMenu* boards = submenu(*menu, QStringLiteral("Add to Board"));
    ASSERT_TRUE(boards);
    EXPECT_EQ(titles(*boards), (QStringList{"New Board from Selection", "-", "R&&D", "Moods"}));
    // The title shows the name as it is: no mnemonic is taken from it.
    EXPECT_EQ(QAction(boards->actions().at(2)->text()).iconText(), QStringLiteral("R&D"));

    // Index 0 is the new board, 1 the separator, and 2 the first board, b1.
    boards->actions().at(2)->trigger();
    ASSERT_TRUE(waitUntil([&] { return toastTexts().contains(QStringLiteral("Added 2 to board")); }));
    // Three posts are stored but two are selected, so a count of 3 would mean the selection was
    // ignored.
    EXPECT_EQ(onStore([](Database& db) { return db.boardItemCount(QStringLiteral("b1")); }), 2);

    boards->actions().at(0)->trigger();   // "New Board from Selection"
    ASSERT_TRUE(waitUntil([&] { return toastTexts().contains(QStringLiteral("Board created with 2 items")); }));
    const QStringList names = onStore([](Database& db) {
        QStringList out;
        for (const Board& board : db.boards())
            out.append(board.name);
        return out;
    });
    ASSERT_EQ(names.size(), 3);
    // The name holds changing values, so only its form is checked: "Board", a word, a number, a
    // four-digit number, and whatever follows the last comma. Neither "R&D" nor "Moods" fits, so
    // the one match is the new board.
    EXPECT_EQ(names.filter(QRegularExpression(QStringLiteral("^Board \\w+ \\d+, \\d{4}, "))).size(), 1)
        << names.join('|').toStdString();
}

TEST_F(MenuFactoryTest, BulkItemsActOnTheSelection)
{
    attachStore();
    const Category design = category(QStringLiteral("design"), QStringLiteral("Design"));
    onStore([design](Database& db) { db.saveCategory(design); });
    state->setCategories({design});
    storeAndShow({post(QStringLiteral("a")), post(QStringLiteral("b")), post(QStringLiteral("c"))});
    state->setSelectedIds({QStringLiteral("a"), QStringLiteral("b")});

    // Index 2 comes after "Set Category" and "Add to Board"; the bulk menu has no separator before
    // it.
    MenuFactory::bulkMenu(*state)->actions().at(2)->trigger();   // "Reprocess with AI"
    ASSERT_TRUE(waitUntil([&] { return toastTexts().contains(QStringLiteral("Reprocessing 2 bookmarks")); }));

    const auto menu = MenuFactory::bulkMenu(*state);
    item(*submenu(*menu, QStringLiteral("Set Category")), QStringLiteral("Design"))->trigger();
    ASSERT_TRUE(waitUntil([&] {
        return onStore([](Database& db) { return db.fetchOne(QStringLiteral("b")); })->categoryId
            == QStringLiteral("design");
    }));

    menu->actions().last()->trigger();   // "Delete 2 Bookmarks"
    // The wait ends once a is gone, and b has to be gone by then too. The unselected c shows that
    // the delete stops at the selection.
    ASSERT_TRUE(waitUntil([&] { return !onStore([](Database& db) { return db.fetchOne(QStringLiteral("a")); }); }));
    EXPECT_FALSE(onStore([](Database& db) { return db.fetchOne(QStringLiteral("b")); }).has_value());
    EXPECT_TRUE(onStore([](Database& db) { return db.fetchOne(QStringLiteral("c")); }).has_value());
}

TEST_F(MenuFactoryTest, RightClickChoosesBulkOnlyInsideAMultiSelection)
{
    const Bookmark a = post(QStringLiteral("a"));
    const Bookmark c = post(QStringLiteral("c"));
    // Post a is inside this selection and c outside it, so the same state has to give two
    // different menus.
    state->setSelectedIds({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(titles(*MenuFactory::contextMenu(*state, a)).last(), QStringLiteral("Delete 2 Bookmarks"));
    EXPECT_EQ(titles(*MenuFactory::contextMenu(*state, c)).last(), QStringLiteral("Delete"));
    // A selection of one, or a focus alone, is no multi-selection.
    state->setSelectedIds({QStringLiteral("a")});
    state->setFocusedId(QStringLiteral("a"));
    EXPECT_EQ(titles(*MenuFactory::contextMenu(*state, a)).last(), QStringLiteral("Delete"));
    // The right click leaves the selection as it was.
    EXPECT_EQ(state->selectedIds(), QSet<QString>{QStringLiteral("a")});
}

}   // namespace

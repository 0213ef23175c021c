/*
 * Drives the sidebar, its rows and its context menus over an AppState and checks that what they
 * show follows the state. A test takes a state from the fixture, fills it through setters or
 * through the store, builds the widget or menu, then clicks, sends events or triggers actions and
 * reads back row specs, texts and state flags. Changes made with setters are checked straight
 * away; moves, deletes and reloads go through the store's queue and finish later, so the tests
 * wait for them. Sidebars and menus are locals, so they are gone before the fixture's TearDown
 * destroys the state they refer to.
 */
#include "SidebarViewsFixture.h"

#include "App/CategoryBoardActions.h"

#include "Views/Motion.h"
#include "Views/Sidebar/Sidebar.h"
#include "Views/Sidebar/SidebarFooter.h"
#include "Views/Sidebar/SidebarMenus.h"
#include "Views/Sidebar/SidebarRow.h"

#include <QAbstractButton>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace tallowpin {
namespace {

using test::board;
using test::cat;

class SidebarTest : public test::SidebarViewsFixture {
protected:
    // design ─ posters ─ swiss; code (no posts anywhere below); the library rows and one board.
    AppState& treeState(bool withStore = false)
    {
        AppState& s = withStore ? makeStateWithStore() : makeState();
        // The tree is set on the state directly, even with a store; the tests that need saved
        // records write them with onStore and then refresh.
        s.setCategories({cat("design", "Design", 0), cat("posters", "Posters", 0, "design"),
                         cat("swiss", "Swiss", 0, "posters"), cat("code", "Code", 1)});
        return s;
    }

    // Nothing here ties the three numbers together: total and unfiled are passed on as given, so a
    // test can choose a total that differs from the sum of the map and see which one a row reads.
    static SidebarCounts counts(QHash<QString, qint64> perCategory, qint64 total = 0, qint64 unfiled = 0)
    {
        SidebarCounts c;
        c.total = total;
        c.uncategorized = unfiled;
        c.perCategory = std::move(perCategory);
        return c;
    }

    // Finds a row by what it selects rather than by label or position. The result is null when the
    // sidebar has no such row, as for a category under a collapsed parent, so check it before use
    // where that can happen.
    static SidebarRow* row(const Sidebar& sidebar, const SidebarSelection& selection)
    {
        for (SidebarRow* r : sidebar.rows()) {
            if (r->spec().selection == selection)
                return r;
        }
        return nullptr;
    }
    static SidebarRow* category(const Sidebar& sidebar, const char* id)
    {
        return row(sidebar, SidebarSelection::category(QString::fromUtf8(id)));
    }
    // Keeps the order of rows(), so comparing against a list checks the order of the rows as well
    // as which ones exist.
    static QStringList labels(const Sidebar& sidebar)
    {
        QStringList list;
        for (SidebarRow* r : sidebar.rows())
            list.append(r->spec().label);
        return list;
    }
};

TEST_F(SidebarTest, CategoryCountsSumTheirSubtreeInFullDigits)
{
    AppState& s = treeState();
    // "elsewhere" is no category of the tree, so its 9 must not turn up in any row. For design the
    // sum is 0 + 34 + 1200 = 1234, reached through posters down to swiss.
    s.setCounts(counts({{"swiss", 1200}, {"posters", 34}, {"elsewhere", 9}}, 12873, 5));
    Sidebar sidebar(s);
    const struct {
        const char* id;
        const char* shown;
    } cases[] = {
        {"design", "1234"},   // no posts of its own: its descendants'
        {"posters", "1234"},
        {"swiss", "1200"},
        {"code", ""},   // a whole empty subtree shows no count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // ASSERT ends the test here on a null row, before the next line would dereference it.
        ASSERT_NE(category(sidebar, c.id), nullptr);
        EXPECT_EQ(category(sidebar, c.id)->countText(), QString::fromUtf8(c.shown));
    }
    // The library rows read their own fields: the map adds up to 1243, yet this row shows 12873.
    EXPECT_EQ(row(sidebar, SidebarSelection::all())->countText(), QStringLiteral("12873"));
    EXPECT_EQ(row(sidebar, SidebarSelection::uncategorized())->countText(), QStringLiteral("5"));

    // A new reading updates the rows in place.
    const QList<SidebarRow*> before = sidebar.rows();
    s.setCounts(counts({{"code", 1}}, 1, 0));
    // Compares the row pointers, so it fails if the sidebar rebuilds its rows for a mere change of
    // counts.
    EXPECT_EQ(sidebar.rows(), before);
    // The new map has no entry for design, posters or swiss, so the old 1234 has to disappear
    // rather than stay behind.
    EXPECT_EQ(category(sidebar, "design")->countText(), QString());
    EXPECT_EQ(category(sidebar, "code")->countText(), QStringLiteral("1"));
}

TEST_F(SidebarTest, CollapsingHidesTheDescendantsAndKeepsTheCount)
{
    AppState& s = treeState();
    s.setCounts(counts({{"swiss", 3}}));
    Sidebar sidebar(s);
    // The sidebar gets a real size and is shown so that its rows are laid out, as the click below
    // aims at the chevron's place inside the row.
    sidebar.resize(230, 600);
    sidebar.show();
    const QStringList expanded{"All Bookmarks", "Uncategorized", "Design", "Posters", "Swiss", "Code"};
    EXPECT_EQ(labels(sidebar), expanded);
    // The rows form one flat list; nesting shows in the depth, here 2 for the two ancestors
    // posters and design.
    EXPECT_EQ(category(sidebar, "swiss")->spec().depth, 2);

    // The chevron collapses; the click does not select the row.
    SidebarRow* design = category(sidebar, "design");
    QTest::mouseClick(design, Qt::LeftButton, {}, design->chevronRect().center().toPoint());
    // The set holds design alone: posters and swiss disappear because an ancestor is collapsed,
    // and are not marked as collapsed themselves.
    EXPECT_EQ(s.collapsedCategoryIds(), QSet<QString>{QStringLiteral("design")});
    EXPECT_EQ(s.sidebarSelection(), SidebarSelection::all());
    EXPECT_EQ(labels(sidebar), (QStringList{"All Bookmarks", "Uncategorized", "Design", "Code"}));
    // The row is looked up again, since the list of rows has just changed. Its 3 comes from swiss,
    // which has no row at this point.
    EXPECT_EQ(category(sidebar, "design")->countText(), QStringLiteral("3"));
    EXPECT_TRUE(category(sidebar, "design")->spec().isCollapsed);

    // Expands through the state instead of a click: the sidebar has to follow the state whoever
    // changes it.
    s.categoriesAndBoards().toggleCollapsed(QStringLiteral("design"));
    EXPECT_EQ(labels(sidebar), expanded);
}

// Rows that move under a pointer standing still keep their hover fill only while the pointer is still
// over them (no leave event comes for a move).
TEST_F(SidebarTest, ARowThatMovesFromUnderAStillPointerLosesItsHover)
{
    AppState& s = makeState();
    QWidget host;
    host.resize(240, 200);
    // The row stands in a plain host instead of a sidebar, so no sidebar layout interferes when
    // the test moves it. The host owns and deletes it.
    auto* row = new SidebarRow(s, &host);
    row->setSpec({QStringLiteral("Design"), QStringLiteral("folder"), Qt::red, 3,
                  SidebarSelection::category(QStringLiteral("design"))});
    row->setGeometry(0, 40, 230, 28);
    host.show();
    // The pointer rests at y = 40 + 14 = 54 of the host. Moved by 4, the row covers 44 to 71 and
    // still holds it; moved by 60, it covers 100 to 127 and does not.
    const struct {
        const char* label;
        int moveBy;
        bool hovering;
    } cases[] = {{"a small shift keeps the pointer on it", 4, true}, {"moved away", 60, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from the same place, as the case before has left the row shifted.
        row->move(0, 40);
        const QPoint pointer = row->mapToGlobal(QPoint(20, 14));
        // The real cursor goes to the same point that the enter event names, so a row that asks
        // for the cursor position after a move gets an answer that fits. The event is sent by hand
        // so that hovering does not depend on the window system.
        QCursor::setPos(pointer);
        QEnterEvent enter(QPointF(20, 14), QPointF(20, 14), QPointF(pointer));
        QApplication::sendEvent(row, &enter);
        ASSERT_TRUE(row->isHovering());
        row->move(0, 40 + c.moveBy);
        // Lets anything the move has posted run before the hover is read.
        QApplication::processEvents();
        EXPECT_EQ(row->isHovering(), c.hovering);
    }
}

// The brand row sits under the desktop's title bar with the compact padding, level with the content
// header's first row.
TEST_F(SidebarTest, TheHeaderHasTheCompactTopPadding)
{
    AppState& s = makeState();
    Sidebar sidebar(s);
    auto* header = sidebar.findChild<QWidget*>(QStringLiteral("sidebarHeader"));
    ASSERT_NE(header, nullptr);
    // The margins are left, top, right, bottom, so 14 is the vertical padding and 16 the
    // horizontal one.
    EXPECT_EQ(header->layout()->contentsMargins(), QMargins(16, 14, 16, 14));
}

// The chevron turns from pointing down to pointing right over a short ease, and at once with motion off.
TEST_F(SidebarTest, TheChevronTurnsWhenItsCategoryCollapses)
{
    AppState& s = treeState();
    Sidebar sidebar(s);
    sidebar.resize(230, 600);
    sidebar.show();
    // The motion setting is shared by the whole process, so it is saved here and put back at the
    // end. The checks in between are EXPECTs, which carry on after a failure, so the restoring
    // line is reached.
    const bool motion = Motion::enabled();
    for (const bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "motion" : "no motion");
        Motion::setEnabled(animated);
        // 90 degrees points down, for an expanded category; 0 points right, for a collapsed one.
        EXPECT_DOUBLE_EQ(category(sidebar, "design")->chevronAngle(), 90);
        s.categoriesAndBoards().toggleCollapsed(QStringLiteral("design"));
        SidebarRow* design = category(sidebar, "design");
        if (animated) {
            // No event loop has run since the toggle, so an animated chevron cannot have arrived
            // yet. The wait below then runs the loop for up to two seconds and needs the angle to
            // end on exactly 0.
            EXPECT_GT(design->chevronAngle(), 0);   // still turning
            EXPECT_TRUE(QTest::qWaitFor([&] { return design->chevronAngle() == 0; }, 2000));
        } else {
            EXPECT_DOUBLE_EQ(design->chevronAngle(), 0);
        }
        // Expands again and waits for the full 90, so that the next pass starts from a chevron at
        // rest.
        s.categoriesAndBoards().toggleCollapsed(QStringLiteral("design"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return category(sidebar, "design")->chevronAngle() == 90; }, 2000));
    }
    Motion::setEnabled(motion);
}

TEST_F(SidebarTest, OnlyCategoriesWithChildrenHaveAChevron)
{
    AppState& s = treeState();
    s.setBoards({board(QStringLiteral("b1"), QStringLiteral("Moods"))});
    Sidebar sidebar(s);
    QStringList withChevron;
    for (SidebarRow* r : sidebar.rows()) {
        if (r->showsChevron())
            withChevron.append(r->spec().label);
        // A row without a chevron gives an empty rectangle, which leaves no spot where a click
        // could count as a collapse.
        EXPECT_EQ(r->showsChevron(), !r->chevronRect().isEmpty());
    }
    EXPECT_EQ(withChevron, (QStringList{"Design", "Posters"}));
}

TEST_F(SidebarTest, ClickingARowSelectsItsScopeAndTheSelectedRowReloadsNothing)
{
    AppState& s = treeState(true);
    Sidebar sidebar(s);
    sidebar.resize(230, 600);
    sidebar.show();
    QSignalSpy reloads(&s, &AppState::reloaded);
    SidebarRow* posters = category(sidebar, "posters");
    // posters has a chevron, which would collapse it instead; this click lands 20 pixels from the
    // right edge and selects the row.
    QTest::mouseClick(posters, Qt::LeftButton, {}, QPoint(posters->width() - 20, posters->height() / 2));
    EXPECT_EQ(s.sidebarSelection(), SidebarSelection::category(QStringLiteral("posters")));
    EXPECT_TRUE(posters->isSelected());
    EXPECT_FALSE(category(sidebar, "design")->isSelected());
    // The reload arrives after the click has returned. Waiting for the first one here means that a
    // count of 1 at the end proves no second one came.
    ASSERT_TRUE(test::waitUntil([&] { return reloads.count() == 1; }));

    // Created after the first selection, so it starts at zero and records what the second click
    // causes.
    QSignalSpy selections(&s, &AppState::sidebarSelectionChanged);
    QTest::mouseClick(posters, Qt::LeftButton, {}, QPoint(40, posters->height() / 2));
    // No signal tells that nothing happened, so the event loop simply runs for a while before the
    // counts are read.
    QTest::qWait(100);
    EXPECT_EQ(selections.count(), 0);
    EXPECT_EQ(reloads.count(), 1);
}

TEST_F(SidebarTest, MoveUnderNeverOffersTheCategoryOrItsDescendants)
{
    AppState& s = makeState();
    s.setCategories({cat("design", "Design", 0), cat("posters", "Posters", 0, "design"),
                     cat("swiss", "Swiss", 0, "posters"), cat("rd", "R&D", 1), cat("lab", "Lab", 0, "rd")});
    // For posters the list leaves out posters and swiss, since moving it there would make a loop,
    // but keeps design, its present parent. Nested targets are written as a path, and "&" is
    // doubled because a menu takes a single one as the mark of a shortcut letter.
    const struct {
        const char* id;
        QStringList items;
    } cases[] = {
        {"posters", {"Top Level", "---", "Design", "R&&D", "R&&D / Lab"}},
        {"design", {"Top Level", "---", "R&&D", "R&&D / Lab"}},
        {"lab", {"Top Level", "---", "Design", "Design / Posters", "Design / Posters / Swiss", "R&&D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QMenu menu;
        SidebarMenus::fillCategoryMenu(menu, s, QString::fromUtf8(c.id));
        EXPECT_EQ(menuTitles(menu), (QStringList{"Move Under", "Edit Categories…", "---", "Delete"}));
        // The submenu is found by its object name, so renaming it breaks this look-up though the
        // visible titles stay the same.
        QMenu* moveUnder = menu.findChild<QMenu*>(QStringLiteral("moveUnder"));
        ASSERT_NE(moveUnder, nullptr);
        EXPECT_EQ(menuTitles(*moveUnder), c.items);
    }

    // A single category, top level already: "Top Level" and the separator only.
    s.setCategories({cat("only", "Only")});
    QMenu single;
    SidebarMenus::fillCategoryMenu(single, s, QStringLiteral("only"));
    EXPECT_EQ(menuTitles(*single.findChild<QMenu*>(QStringLiteral("moveUnder"))), (QStringList{"Top Level", "---"}));
}

TEST_F(SidebarTest, CategoryMenuActionsMoveEditAndDelete)
{
    AppState& s = makeStateWithStore();
    // Writing to the database does not by itself change the state's list; the refresh below reads
    // the records in.
    onStore([](Database& db) {
        db.saveCategory(cat("design", "Design", 0));
        db.saveCategory(cat("posters", "Posters", 0, "design"));
        db.saveCategory(cat("code", "Code", 1));
    });
    ASSERT_TRUE(test::waitFor(s.categoriesAndBoards().refreshCategories()));
    // Dereferences the category unchecked, so use it just for ids the state still holds. The
    // parent is optional and empty at the top level.
    const auto parentOf = [&](const char* id) { return s.category(QString::fromUtf8(id))->parentId; };

    QMenu menu;
    SidebarMenus::fillCategoryMenu(menu, s, QStringLiteral("posters"));
    QMenu* moveUnder = menu.findChild<QMenu*>(QStringLiteral("moveUnder"));
    // For posters the submenu reads "Top Level", separator, "Design", "Code", so the last action
    // is Code. The same menu serves both moves, which shows that its actions stay bound to posters
    // after the first one.
    moveUnder->actions().constLast()->trigger();   // "Code"
    ASSERT_TRUE(test::waitUntil([&] { return parentOf("posters") == QStringLiteral("code"); }, 10000));
    moveUnder->actions().constFirst()->trigger();   // "Top Level"
    ASSERT_TRUE(test::waitUntil([&] { return !parentOf("posters"); }, 10000));

    // Index 1 follows from the menu's order: "Move Under", "Edit Categories…", separator,
    // "Delete".
    menu.actions().at(1)->trigger();   // "Edit Categories…"
    EXPECT_TRUE(s.showCategoryManager());
    menu.actions().constLast()->trigger();   // "Delete", at once
    ASSERT_TRUE(test::waitUntil([&] { return !s.category(QStringLiteral("posters")); }, 10000));
}

TEST_F(SidebarTest, BoardMenuOpensTheBriefAndDeletesTheBoard)
{
    AppState& s = makeStateWithStore();
    // The name holds "&" and a tag on purpose: the row's label must carry both unchanged.
    onStore([](Database& db) { db.createBoard(board(QStringLiteral("b1"), QStringLiteral("R&D <b>"))); });
    ASSERT_TRUE(test::waitFor(s.refreshBoards()));
    ASSERT_EQ(s.boards().size(), 1);
    Sidebar sidebar(s);
    SidebarRow* boardRow = row(sidebar, SidebarSelection::board(QStringLiteral("b1")));
    ASSERT_NE(boardRow, nullptr);
    EXPECT_EQ(boardRow->spec().label, QStringLiteral("R&D <b>"));   // painted as plain text

    QMenu menu;
    SidebarMenus::fillBoardMenu(menu, s, s.boards().first());
    EXPECT_EQ(menuTitles(menu), (QStringList{"Design Brief…", "---", "Delete Board"}));
    menu.actions().first()->trigger();
    ASSERT_TRUE(s.briefBoard());
    EXPECT_EQ(s.briefBoard()->id, QStringLiteral("b1"));
    menu.actions().last()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return s.boards().isEmpty(); }, 10000));
    // The row is looked up afresh, as the pointer taken above may no longer be valid once its
    // board is gone.
    EXPECT_EQ(row(sidebar, SidebarSelection::board(QStringLiteral("b1"))), nullptr);
}

TEST_F(SidebarTest, ARightClickOpensTheRowsMenu)
{
    AppState& s = treeState();
    Sidebar sidebar(s);
    sidebar.resize(230, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    SidebarRow* code = category(sidebar, "code");
    // The event carries the point twice, relative to the row and on the screen, and the two must
    // name the same spot.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), code->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(code, &event);
    // sendEvent has returned with the menu still open, so the row must open it without blocking; a
    // menu run with exec would hold the test on the line above.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTitles(*menu), (QStringList{"Move Under", "Edit Categories…", "---", "Delete"}));
    // Closed first, so that the check for no popup at the end cannot be met by this menu.
    menu->close();
    // The library rows have no menu.
    SidebarRow* library = row(sidebar, SidebarSelection::all());
    QContextMenuEvent onLibrary(QContextMenuEvent::Mouse, QPoint(10, 10), library->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(library, &onLibrary);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(SidebarTest, ACuratingBoardShowsASpinnerInPlaceOfItsCount)
{
    AppState& s = makeState();
    s.setBoards(
        {board(QStringLiteral("b1"), QStringLiteral("Moods")), board(QStringLiteral("b2"), QStringLiteral("Empty"))});
    s.setBoardCounts({{QStringLiteral("b1"), 24}});
    Sidebar sidebar(s);
    // These two pointers are used through all the changes below, which relies on the sidebar
    // updating board rows in place.
    SidebarRow* b1 = row(sidebar, SidebarSelection::board(QStringLiteral("b1")));
    SidebarRow* b2 = row(sidebar, SidebarSelection::board(QStringLiteral("b2")));
    EXPECT_EQ(b1->countText(), QStringLiteral("24"));
    EXPECT_EQ(b2->countText(), QString());   // absent from the counts: 0, not shown

    s.setCuratingBoardIds({QStringLiteral("b1")});
    EXPECT_TRUE(b1->isCurating());
    EXPECT_EQ(b1->countText(), QString());
    EXPECT_FALSE(b2->isCurating());
    // The count was hidden, not dropped: 24 returns without the counts being set again.
    s.setCuratingBoardIds({});
    EXPECT_FALSE(b1->isCurating());
    EXPECT_EQ(b1->countText(), QStringLiteral("24"));
}

TEST_F(SidebarTest, FooterTellsTheEndpointOneLineOfWorkAndTheLastSync)
{
    AppState::Services services;
    // The port is given when the state is made and shows up in the footer once the server runs.
    services.port = 18484;
    AppState& s = makeState(std::move(services));
    Sidebar sidebar(s);
    SidebarFooter* footer = sidebar.footer();
    EXPECT_EQ(footer->serverText(), QStringLiteral("Sync server offline"));
    s.setServerRunning(true);
    EXPECT_EQ(footer->serverText(), QStringLiteral("Listening on 127.0.0.1:18484"));

    // Both numbers are set before the line is read. Refining decides the text whenever it is above
    // zero, so 3 with 5 pending reads like 3 with none; 1200 appears without a digit separator.
    const struct {
        int refining, pending;
        const char* line;
    } work[] = {
        {0, 0, ""},
        {0, 5, "Processing 5…"},
        {3, 5, "Refining categories · 3 left"},   // the refinement wins
        {3, 0, "Refining categories · 3 left"},
        {0, 1200, "Processing 1200…"},
    };
    for (const auto& w : work) {
        SCOPED_TRACE(w.line);
        s.setVisionCatchupRemaining(w.refining);
        s.setPipelinePending(w.pending);
        EXPECT_EQ(footer->activityText(), QString::fromUtf8(w.line));
    }

    EXPECT_EQ(footer->lastSyncText(), QString());   // no sync since launch
    // 120 seconds are exactly two minutes, and the time that passes before the next line can only
    // add to them.
    s.setLastSyncAt(QDateTime::currentDateTime().addSecs(-120));
    EXPECT_EQ(footer->lastSyncText(), QStringLiteral("Last sync 2 min. ago"));
}

TEST_F(SidebarTest, EmptyBoardAndCategoryListsKeepTheirCaptionsAndButtons)
{
    AppState& s = makeState();
    Sidebar sidebar(s);
    sidebar.resize(230, 600);
    sidebar.show();
    EXPECT_EQ(labels(sidebar), (QStringList{"All Bookmarks", "Uncategorized"}));
    QStringList captions;
    for (QLabel* label : sidebar.findChildren<QLabel*>()) {
        // isVisible is true only inside a shown window, which is why the sidebar is shown first;
        // hidden labels are left out.
        if (label->isVisible())
            captions.append(label->text());
    }
    EXPECT_TRUE(captions.contains(QStringLiteral("MOODBOARDS")));
    EXPECT_TRUE(captions.contains(QStringLiteral("CATEGORIES")));
    auto* newBoard = sidebar.findChild<QAbstractButton*>(QStringLiteral("newBoard"));
    auto* manage = sidebar.findChild<QAbstractButton*>(QStringLiteral("manageCategories"));
    ASSERT_TRUE(newBoard && manage);
    EXPECT_TRUE(newBoard->isVisible() && manage->isVisible());
    // The click is judged by the flag it raises on the state, not by a dialog appearing.
    QTest::mouseClick(newBoard, Qt::LeftButton);
    EXPECT_TRUE(s.showNewBoardSheet());
    QTest::mouseClick(manage, Qt::LeftButton);
    EXPECT_TRUE(s.showCategoryManager());
}

}   // namespace
}   // namespace tallowpin

/*
 * Drives the category editor's widgets and checks what they show and save: the colour and icon
 * pickers, the pending row, the name fields, the row menus, the scan sheet and the sheet around
 * them. A test seeds a category tree, builds a widget over the fixture's `state`, then acts on it
 * through clicks, keys and sent events. Results are read in three places that can differ for a
 * while: the widget, the state's loaded list and the store. Saves come back later, so checks on
 * them follow a wait. The tree has to be in place before the widget or menu under test is built.
 */
#include "App/AppStateOperationsFixture.h"

#include "App/CategoryBoardActions.h"

#include "Models/CategoryTree.h"
#include "Desktop/AppearancePalette.h"
#include "Views/Categories/CategoryButtons.h"
#include "Views/Categories/CategoryDraftRow.h"
#include "Views/Categories/CategoryEditRow.h"
#include "Views/Categories/CategoryManagerContent.h"
#include "Views/Categories/CategoryManagerView.h"
#include "Views/Categories/CategoryPickers.h"
#include "Views/Categories/CategoryStyle.h"
#include "Views/Categories/ScanSheet.h"
#include "Views/Components/PrimaryButton.h"
#include "Views/Components/SymbolButton.h"
#include "Views/IconMap.h"
#include "Views/Motion.h"
#include "Views/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

namespace tallowpin {
namespace {

using namespace tallowpin::test;

// A state over a real store, its category tree loaded, drawn on the light palette.
class CategoryEditorTest : public AppStateOperationsFixture {
protected:
    // The palette belongs to the whole application, so it is remembered before it is replaced.
    // Animations go off so that a check right after a click does not meet a widget halfway through
    // one.
    void SetUp() override
    {
        AppStateOperationsFixture::SetUp();
        saved_ = QApplication::palette();
        QApplication::setPalette(AppearancePalette::light());
        Motion::setEnabled(false);
        makeOperatingState();
    }

    // Both switches reach beyond this test, so leaving them would change how later tests in the
    // same process draw and move.
    void TearDown() override
    {
        Motion::setEnabled(true);
        QApplication::setPalette(saved_);
    }

    // Gives each category a symbol the icon picker knows, so a test spells out just what it is
    // about. No parent means top level; the parent's id is not checked against any tree, which the
    // missing-parent test uses.
    static Category named(const QString& id, const QString& name, int sortOrder,
                          std::optional<QString> parentId = std::nullopt,
                          const QString& color = QStringLiteral("#3B82F6"))
    {
        Category category = cat(id, name, sortOrder, std::move(parentId), color);
        category.symbol = QStringLiteral("folder.fill");
        return category;
    }

    // Design > Logos > Marks, Design > Type, Code.
    void designTree()
    {
        // Sort orders count among siblings: Logos 1 and Type 2 under Design, Design 1 and Code 2
        // at the top. Design alone is green, so a colour taken from it can be told from the blue
        // of the others.
        tree({named(QStringLiteral("design"), QStringLiteral("Design"), 1, std::nullopt, QStringLiteral("#10B981")),
              named(QStringLiteral("logos"), QStringLiteral("Logos"), 1, QStringLiteral("design")),
              named(QStringLiteral("marks"), QStringLiteral("Marks"), 1, QStringLiteral("logos")),
              named(QStringLiteral("type"), QStringLiteral("Type"), 2, QStringLiteral("design")),
              named(QStringLiteral("code"), QStringLiteral("Code"), 2)});
    }

    // Waits until the state's category list satisfies `done`.
    void waitForCategories(const std::function<bool(const QList<Category>&)>& done)
    {
        // The list is fetched anew at each look, so a replaced list is seen. A failed assertion
        // here leaves just this helper: the calling test is marked failed but runs on.
        ASSERT_TRUE(waitUntil([&] { return done(state->categories()); }, 20000));
    }

    // Lets queued store work and its continuations run.
    static void settle(int ms = 150)
    {
        // The condition can't come true, so the whole time passes. Use it to show that something
        // did not happen, where there is no event to wait for.
        waitUntil([] { return false; }, ms);
    }

    // Looks in the state's list, not the store, and by name because a category made through the
    // editor has an id the test doesn't know. The first match wins.
    std::optional<Category> loaded(const QString& name) const
    {
        for (const Category& c : state->categories()) {
            if (c.name == name)
                return c;
        }
        return std::nullopt;
    }

    // The widget is drawn even when no folder is named, so a plain run still goes through its
    // painting; just the writing of the picture is optional.
    void render(QWidget& widget, const QString& name)
    {
        const QByteArray dir = qgetenv("TALLOWPIN_RENDER_DIR");
        // Twice the pixels at a ratio of 2 keeps the layout and sharpens the picture: a 500 by 600
        // widget gives 1000 by 1200 pixels. The size is read here, so resize the widget first.
        QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        widget.render(&image);
        EXPECT_FALSE(image.isNull());
        if (!dir.isEmpty())
            image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
    }

private:
    QPalette saved_;
};

// ---- the fixed lists ----

TEST(CategoryStyleLists, SymbolsAndColoursAreTheEditorsFixedListsAndCoverTheDefaults)
{
    const QStringList& symbols = CategoryStyle::symbols();
    EXPECT_EQ(symbols.size(), 125);
    // A set drops repeats, so an equal count shows that no symbol is listed twice.
    EXPECT_EQ(QSet<QString>(symbols.begin(), symbols.end()).size(), 125);
    // Positions matter as well as contents: the picker test clicks cell 93 and expects this
    // symbol. Inserting a symbol before it moves both.
    EXPECT_EQ(symbols.indexOf(QStringLiteral("folder.fill")), 93);
    EXPECT_EQ(symbols.last(), QStringLiteral("fish.fill"));
    const QStringList& palette = CategoryStyle::palette();
    EXPECT_EQ(palette.size(), 16);
    EXPECT_EQ(palette.value(10), QStringLiteral("#4F46E5"));
    // A default category whose symbol or colour were missing from the lists would open a picker
    // that has no cell for its present value.
    for (const Category& category : Category::defaults()) {
        EXPECT_TRUE(symbols.contains(category.symbol)) << category.symbol.toStdString();
        EXPECT_TRUE(palette.contains(category.colorHex)) << category.colorHex.toStdString();
    }
    EXPECT_TRUE(palette.contains(QString::fromLatin1(CategoryStyle::newColor)));
    // Each is drawn by a glyph of its own (the icon map's glyph check covers every known name).
    for (const QString& symbol : symbols)
        EXPECT_TRUE(IconMap::isKnown(symbol)) << symbol.toStdString();
    // Names checked one by one, since the loop above goes through the picker's list alone.
    for (const char* symbol :
         {"folder.fill.badge.plus", "ellipsis", "text.alignleft", "tray", "sparkle.magnifyingglass"})
        EXPECT_TRUE(IconMap::isKnown(QString::fromLatin1(symbol))) << symbol;
}

// ---- pickers ----

TEST_F(CategoryEditorTest, TheColourRingNeedsAnExactMatchAndAClickAlwaysReports)
{
    // The first two cases are the same colour in different case. The comparison is on the text, so
    // "#4F46E5" rings cell 10 and "#4f46e5" rings none, just like "zzz", which is no colour at
    // all.
    const struct {
        const char* selected;
        int ringed;   // -1: none
    } cases[] = {{"#4F46E5", 10}, {"#4f46e5", -1}, {"zzz", -1}, {"#EC4899", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        QStringList picked;
        ColorGridPicker picker(QString::fromLatin1(c.selected), [&](const QString& hex) { picked.append(hex); });
        // Every cell is compared, so a second ring would fail too. With -1 no index matches, and
        // each cell must be without a ring.
        for (qsizetype i = 0; i < picker.cells().size(); ++i)
            EXPECT_EQ(picker.cells()[i]->isRinged(), i == c.ringed) << i;
        if (c.ringed >= 0) {
            // This clicks the cell that is already ringed: choosing the present colour again must
            // still call back, once.
            picker.cells()[c.ringed]->click();
            EXPECT_EQ(picked, QStringList{CategoryStyle::palette().value(c.ringed)});
        }
    }
    QStringList icons;
    IconGridPicker grid(QColor(Qt::red), [&](const QString& symbol) { icons.append(symbol); });
    ASSERT_EQ(grid.cells().size(), 125);
    // Cells follow the order of the symbol list, so cell 93 reports the symbol found at index 93
    // there.
    grid.cells()[93]->click();
    EXPECT_EQ(icons, QStringList{QStringLiteral("folder.fill")});
}

// Two saves of one category overlap here. If the colour's save were built from the category as it
// was before the icon was picked, it would put the old icon back.
TEST_F(CategoryEditorTest, APickSavesAndClosesThePopoverAndTwoQuickPicksKeepBoth)
{
    designTree();
    CategoryManagerContent content(*state);
    content.show();
    CategoryEditRow* row = content.row(QStringLiteral("code"));
    ASSERT_TRUE(row);
    row->openIconPicker();
    ASSERT_TRUE(row->popover());
    // The picker is looked up inside the popover, so this also shows that the icon button opened
    // the icon grid and not the colours.
    auto* icons = row->popover()->findChild<IconGridPicker*>();
    ASSERT_TRUE(icons);
    icons->cells()[0]->click();
    // The popover is gone as soon as the click returns, without waiting for the save.
    EXPECT_FALSE(row->popover());
    // The colour is picked before the icon's save came back.
    row->openColorPicker();
    ASSERT_TRUE(row->popover());
    auto* colours = row->popover()->findChild<ColorGridPicker*>();
    ASSERT_TRUE(colours);
    colours->cells()[1]->click();
    EXPECT_FALSE(row->popover());
    // The colour is the second save, so its arrival in the list is the later of the two events to
    // wait for.
    waitForCategories([](const QList<Category>& list) {
        return CategoryTree::pathName(list, QStringLiteral("code")).size() > 0
            && std::any_of(list.begin(), list.end(), [](const Category& c) {
                   return c.id == QStringLiteral("code") && c.colorHex == CategoryStyle::palette().value(1);
               });
    });
    // Leaves time for a late answer to the first save, which could still overwrite the colour,
    // before the store is read.
    settle(300);
    const std::optional<Category> code = storedCategory(QStringLiteral("code"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->symbol, CategoryStyle::symbols().value(0));
    EXPECT_EQ(code->colorHex, CategoryStyle::palette().value(1));
    // The row must have taken up the new colour as well, since its next edit starts from the
    // category it holds.
    EXPECT_EQ(row->category().colorHex, CategoryStyle::palette().value(1));
}

// ---- the pending category ----

TEST_F(CategoryEditorTest, PendingCategoriesAreTrimmedColouredFromTheirParentOrDiscarded)
{
    designTree();
    // An empty `created` marks a name that must be dropped. "  Logos 2  " becomes "Logos 2" in the
    // colour for new top-level categories, while "Icons" under Design takes Design's green
    // "#10B981". Three spaces trim to nothing and count as empty.
    const struct {
        const char* what;
        std::optional<QString> parent;
        QString typed;
        bool viaAdd;
        QString created;   // empty: nothing
        QString color;
    } cases[] = {
        {"top level", std::nullopt, QStringLiteral("  Logos 2  "), false, QStringLiteral("Logos 2"),
         QStringLiteral("#4F46E5")},
        {"subcategory", QStringLiteral("design"), QStringLiteral("Icons"), true, QStringLiteral("Icons"),
         QStringLiteral("#10B981")},
        {"empty", std::nullopt, QString(), false, QString(), QString()},
        {"spaces", QStringLiteral("design"), QStringLiteral("   "), false, QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CategoryManagerContent content(*state);
        content.show();
        // Counted afresh in each round, because the categories made in earlier rounds stay in the
        // tree.
        const qsizetype before = state->categories().size();
        content.openDraft(c.parent);
        CategoryDraftRow* row = content.draftRow();
        ASSERT_TRUE(row->isVisible());
        EXPECT_EQ(row->field()->placeholderText(),
                  c.parent ? QStringLiteral("New subcategory name") : QStringLiteral("New category name"));
        QTest::keyClicks(row->field(), c.typed);
        // The button follows the trimmed text, so it stays disabled for the three spaces. The
        // cases that create nothing are therefore ended with Return.
        EXPECT_EQ(row->addButton()->isEnabled(), !c.created.isEmpty());
        if (c.viaAdd)
            row->addButton()->click();
        else
            QTest::keyClick(row->field(), Qt::Key_Return);
        // The draft closes at once, whether or not a category comes of it; the new category
        // appears in the list later.
        EXPECT_FALSE(content.draft());
        EXPECT_FALSE(row->isVisible());
        if (c.created.isEmpty()) {
            // Nothing is expected to change, so there is no condition to wait for, and a wrongly
            // started save gets time to show up.
            settle();
            EXPECT_EQ(state->categories().size(), before);
            continue;
        }
        waitForCategories([&](const QList<Category>& list) { return list.size() == before + 1; });
        const std::optional<Category> made = loaded(c.created);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->symbol, QStringLiteral("folder.fill"));
        EXPECT_EQ(made->colorHex, c.color);
        EXPECT_EQ(made->parentId, c.parent);
    }
}

// There is one draft at a time. Asking for another while it is open moves the same draft and
// clears its name instead of adding a second row.
TEST_F(CategoryEditorTest, OnePendingRowMovesToTheTopEmptiedStaysWithoutFocusAndCancelDiscards)
{
    designTree();
    CategoryManagerContent content(*state);
    content.show();
    content.row(QStringLiteral("design"))->addButton()->click();
    ASSERT_TRUE(content.draft());
    // Under its parent, above the parent's children.
    QList<QWidget*> order = content.rowsInOrder();
    // The row directly after Design's is where Logos would otherwise stand, so the draft comes
    // before the children.
    EXPECT_EQ(order.indexOf(content.draftRow()), order.indexOf(content.row(QStringLiteral("design"))) + 1);
    QTest::keyClicks(content.draftRow()->field(), QStringLiteral("Half"));
    // Focus elsewhere keeps it.
    content.row(QStringLiteral("code"))->nameField()->setFocus();
    settle(50);
    // Losing focus neither commits nor discards the draft: the half-typed name is still held.
    EXPECT_EQ(content.draft()->name, QStringLiteral("Half"));
    // "New Category" moves it to the top, emptied.
    content.findChild<QToolButton*>(QStringLiteral("newCategory"))->click();
    ASSERT_TRUE(content.draft());
    // No parent any more: the draft that began under Design is now for a top-level category, and
    // "Half" is gone from both the draft and its field.
    EXPECT_FALSE(content.draft()->parentId);
    EXPECT_EQ(content.draft()->name, QString());
    EXPECT_EQ(content.draftRow()->field()->text(), QString());
    EXPECT_EQ(content.rowsInOrder().value(0), content.draftRow());
    QTest::keyClicks(content.draftRow()->field(), QStringLiteral("Never"));
    content.draftRow()->cancelButton()->click();
    EXPECT_FALSE(content.draft());
    // Time for a save to come through, so that the missing name means it was discarded and not
    // merely late.
    settle();
    EXPECT_FALSE(loaded(QStringLiteral("Never")));
}

// Adding a subcategory with Return leaves no other field focused with its text selected, so the next
// key changes no category's name.
TEST_F(CategoryEditorTest, AfterAddingASubcategoryNoNameFieldTakesTheFocus)
{
    designTree();
    CategoryManagerContent content(*state);
    content.show();
    // A widget has keyboard focus only in an active window, so without this the focus checks below
    // would say nothing about the editor.
    QApplication::setActiveWindow(&content);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&content));
    // Both ways of ending the draft hide the field that holds the focus, and either could pass it
    // on to the next name field.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "committed");
        content.row(QStringLiteral("design"))->addButton()->click();
        ASSERT_TRUE(content.draftRow()->field()->hasFocus());
        QTest::keyClicks(content.draftRow()->field(), QStringLiteral("Icons"));
        if (cancel)
            content.draftRow()->cancelButton()->click();
        else
            QTest::keyClick(content.draftRow()->field(), Qt::Key_Return);
        settle();
        // The cast gives null when nothing is focused and also when the focus is on something
        // other than a line edit; both are fine, as typing then changes no name.
        const auto* focused = qobject_cast<QLineEdit*>(content.focusWidget());
        EXPECT_EQ(focused, nullptr) << (focused ? focused->text().toStdString() : std::string());
    }
    EXPECT_EQ(content.row(QStringLiteral("design"))->nameField()->text(), QStringLiteral("Design"));
}

// ---- renaming ----

TEST_F(CategoryEditorTest, RenamesSaveOnlyARealChangeAndTheFieldFollowsTheStoredName)
{
    designTree();
    CategoryManagerContent content(*state);
    content.show();
    CategoryEditRow* row = content.row(QStringLiteral("design"));
    QLineEdit* field = row->nameField();
    // `stored` and `shown` differ on purpose. " Design " trims to the present name and an empty
    // name is refused, so neither is saved and the field keeps what was typed. The tab case is a
    // real change: "Visual" is saved and the field is rewritten to match. It comes last because it
    // changes the name the earlier cases rely on.
    const struct {
        const char* what;
        QString typed;
        QString stored;   // the name afterwards
        QString shown;
    } cases[] = {
        {"same name with spaces", QStringLiteral(" Design "), QStringLiteral("Design"), QStringLiteral(" Design ")},
        {"emptied", QString(), QStringLiteral("Design"), QString()},
        {"tab trimmed", QStringLiteral("\tVisual\t"), QStringLiteral("Visual"), QStringLiteral("Visual")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        field->setFocus();
        field->selectAll();
        field->setText(c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        // A name that differs from the row's present one means a save to wait for. Otherwise time
        // is allowed to pass, to show that no save was made.
        if (c.stored != row->category().name)
            waitForCategories([&](const QList<Category>&) { return row->category().name == c.stored; });
        else
            settle();
        EXPECT_EQ(storedCategory(QStringLiteral("design"))->name, c.stored);
        EXPECT_EQ(field->text(), c.shown);
    }
    // A rename saved elsewhere replaces what is typed, and another row's save leaves typing alone.
    CategoryEditRow* other = content.row(QStringLiteral("code"));
    other->nameField()->setFocus();
    other->nameField()->setText(QStringLiteral("Typing…"));
    // A copy of the loaded category, changed and saved through the state and not through the row,
    // so that the row learns of it only from the new list.
    Category renamed = *state->category(QStringLiteral("design"));
    renamed.name = QStringLiteral("Elsewhere");
    await(state->categoriesAndBoards().updateCategory(renamed));
    EXPECT_EQ(field->text(), QStringLiteral("Elsewhere"));
    // The same row object must survive the reload. A rebuilt row would lose the unsaved text and
    // the cursor.
    EXPECT_EQ(content.row(QStringLiteral("code")), other);
    EXPECT_EQ(other->nameField()->text(), QStringLiteral("Typing…"));
    // Where the test's window is not active, no widget has the application's focus; the second
    // half lets the check pass there.
    EXPECT_TRUE(other->nameField()->hasFocus() || !QApplication::focusWidget());
}

// Tearing the editor down ends the edit in the focused field, and that must still start a save
// although the row is on its way out.
TEST_F(CategoryEditorTest, ClosingTheEditorWhileANameIsTypedSavesTheName)
{
    designTree();
    auto content = std::make_unique<CategoryManagerContent>(*state);
    content->show();
    QApplication::setActiveWindow(content.get());
    QLineEdit* field = content->row(QStringLiteral("design"))->nameField();
    field->setFocus();
    field->setText(QStringLiteral("Visual"));
    // The list comes back while the editor goes, as it does from a store that answers at once.
    QObject::connect(field, &QLineEdit::editingFinished, state.get(), [this] {
        // Runs in the middle of the editor's destruction. The connection hangs on the state, which
        // outlives the editor, and the added category makes the list a different one, so whatever
        // still listens in the half-destroyed editor has to cope with it.
        QList<Category> shown = state->categories();
        shown.append(named(QStringLiteral("late"), QStringLiteral("Late"), 99));
        state->setCategories(shown);
    });
    content.reset();
    // The editor no longer exists, so the store is the place to ask whether the name arrived.
    ASSERT_TRUE(waitUntil([&] { return storedCategory(QStringLiteral("design"))->name == QStringLiteral("Visual"); }));
}

// ---- moving, deleting, counting ----

TEST_F(CategoryEditorTest, MoveUnderOffersPathsOutsideTheSubtreeAndTopLevel)
{
    designTree();
    CategoryManagerContent content(*state);
    // Built without a parent widget, so the test owns the menu and the pointer deletes it.
    std::unique_ptr<QMenu> menu(content.row(QStringLiteral("logos"))->buildMenu(nullptr));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Delete"));
    QMenu* move = actions[0]->menu();
    ASSERT_TRUE(move);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Move Under"));
    QStringList titles;
    for (QAction* action : move->actions())
        titles.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    // Logos and its child Marks are missing, because moving a category under itself or its own
    // descendant would make a loop. Design, the present parent, is still offered, and deeper
    // targets appear by their full path.
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Top Level"), QStringLiteral("--"), QStringLiteral("Design"),
                           QStringLiteral("Design / Type"), QStringLiteral("Code")}));
    // The last entry is Code. Checking the path of Marks and not of Logos shows that the whole
    // subtree came along.
    move->actions().last()->trigger();
    waitForCategories([](const QList<Category>& list) {
        return CategoryTree::pathName(list, QStringLiteral("marks")) == QStringLiteral("Code / Logos / Marks");
    });
    // A top-level category is offered "Top Level" too.
    std::unique_ptr<QMenu> top(content.row(QStringLiteral("code"))->buildMenu(nullptr));
    EXPECT_EQ(top->actions()[0]->menu()->actions().value(0)->text(), QStringLiteral("Top Level"));
}

TEST_F(CategoryEditorTest, DeleteUnfilesQueuesAndAnnouncesAndMovesTheChildUp)
{
    tree({named(QStringLiteral("design"), QStringLiteral("Design"), 1),
          named(QStringLiteral("logos"), QStringLiteral("Logos"), 1, QStringLiteral("design"))});
    // Stands in for the classification pipeline and records what is queued, so the ids can be
    // compared below.
    attachRecordingPipeline();
    store({post(QStringLiteral("a"), 1), post(QStringLiteral("b"), 2), post(QStringLiteral("c"), 3)});
    for (const char* id : {"a", "b", "c"})
        file(QString::fromLatin1(id), QStringLiteral("design"), QStringLiteral("ai"), 0.9);
    CategoryManagerContent content(*state);
    std::unique_ptr<QMenu> menu(content.row(QStringLiteral("design"))->buildMenu(nullptr));
    menu->actions().last()->trigger();
    // The toast is the signal that the deletion is done. The checks after it do not wait, so the
    // queueing, the new list and the store changes all have to come before it.
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }, 20000));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Reclassifying 3 bookmarks")});
    // Sorted, because the order of queueing is not what is tested.
    EXPECT_EQ(sorted(queuedIds()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(content.row(QStringLiteral("design")));
    // Design was at the top level, so its child ends up there too, without a parent.
    EXPECT_FALSE(state->category(QStringLiteral("logos"))->parentId);
    EXPECT_FALSE(stored(QStringLiteral("a"))->categoryId);
}

TEST_F(CategoryEditorTest, CountsSumTheSubtreeAndOnlyHoveredSubcategoriesOfferTheScan)
{
    tree({named(QStringLiteral("design"), QStringLiteral("Design"), 1),
          named(QStringLiteral("logos"), QStringLiteral("Logos"), 1, QStringLiteral("design")),
          named(QStringLiteral("type"), QStringLiteral("Type"), 2, QStringLiteral("design"))});
    SidebarCounts counts;
    // Design shows its own posts and those below it: 1 + 2 + 5 = 8. Raising Type to 6 makes it 9,
    // and the row has to follow without being rebuilt by the test.
    counts.perCategory = {{QStringLiteral("design"), 1}, {QStringLiteral("logos"), 2}, {QStringLiteral("type"), 5}};
    state->setCounts(counts);
    CategoryManagerContent content(*state);
    content.show();
    EXPECT_EQ(content.row(QStringLiteral("design"))->countLabel()->text(), QStringLiteral("8"));
    EXPECT_EQ(content.row(QStringLiteral("logos"))->countLabel()->text(), QStringLiteral("2"));
    counts.perCategory[QStringLiteral("type")] = 6;
    state->setCounts(counts);
    EXPECT_EQ(content.row(QStringLiteral("design"))->countLabel()->text(), QStringLiteral("9"));

    CategoryEditRow* top = content.row(QStringLiteral("design"));
    CategoryEditRow* sub = content.row(QStringLiteral("logos"));
    EXPECT_FALSE(sub->scanButton()->isVisible());
    EXPECT_FALSE(sub->addButton()->isVisible());
    // Hovering is imitated by sending the enter event directly, so the test does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(top, &enter);
    QApplication::sendEvent(sub, &enter);
    // A scan looks through the parent's posts for ones that fit the subcategory, so a top-level
    // row has nothing to offer, even when hovered.
    EXPECT_FALSE(top->scanButton()->isVisible());
    EXPECT_TRUE(top->addButton()->isVisible() && top->menuButton()->isVisible());
    EXPECT_TRUE(sub->scanButton()->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(sub, &leave);
    EXPECT_FALSE(sub->scanButton()->isVisible());

    QApplication::sendEvent(sub, &enter);
    sub->scanButton()->click();
    ASSERT_TRUE(content.scanSheet());
    EXPECT_EQ(content.scanSheet()->titleText(), QStringLiteral("Scan “Design” for Logos"));
    content.scanSheet()->close();
}

TEST_F(CategoryEditorTest, OutsideNamesShowLiterallyAndBadStylesFallBack)
{
    const QString rtl = QStringLiteral("תיקייה עברית");
    const QString longName(500, QLatin1Char('w'));
    // Names that could be taken for something else: an ampersand that menus read as a shortcut
    // mark, markup, 500 letters without a break and right-to-left text. The colour "zzz" is not a
    // colour.
    tree({named(QStringLiteral("amp"), QStringLiteral("R&D"), 1),
          named(QStringLiteral("html"), QStringLiteral("<b>bold</b>"), 2, QStringLiteral("amp"), QStringLiteral("zzz")),
          named(QStringLiteral("long"), longName, 3), named(QStringLiteral("rtl"), rtl, 4)});
    Category odd = *state->category(QStringLiteral("long"));
    CategoryManagerContent content(*state);
    content.resize(500, 600);
    content.show();
    EXPECT_EQ(content.row(QStringLiteral("html"))->nameField()->text(), QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(content.row(QStringLiteral("long"))->nameField()->text(), longName);
    EXPECT_EQ(content.row(QStringLiteral("rtl"))->nameField()->text(), rtl);
    std::unique_ptr<QMenu> menu(content.row(QStringLiteral("long"))->buildMenu(nullptr));
    const QList<QAction*> parents = menu->actions()[0]->menu()->actions();
    // Qt menus take a single "&" as the mark of a shortcut key, so it is doubled to be shown as
    // one. Index 2 is the first category, after "Top Level" and the separator. The markup stays as
    // typed.
    EXPECT_EQ(parents.value(2)->text(), QStringLiteral("R&&D"));
    EXPECT_EQ(parents.value(3)->text(), QStringLiteral("R&&D / <b>bold</b>"));
    // An unreadable colour falls back to the grey of unfiled posts, and an unknown symbol to a
    // neutral glyph, so a bad value still draws something.
    EXPECT_EQ(hexColor(QStringLiteral("zzz")), QColor(Theme::unfiledGrey));
    EXPECT_EQ(IconMap::ligature(QStringLiteral("no.such.symbol")), IconMap::neutralLigature());
    Q_UNUSED(odd);
    render(content, QStringLiteral("category-editor-outside-names.png"));
}

// ---- the scan sheet ----

AppState::ScanCandidate candidate(const QString& id, double score, const QString& text = QStringLiteral("a post"))
{
    // Exists in memory only; a test that moves a candidate has to store a post under the same id.
    // The handle is set so that an empty text has something to fall back on.
    AppState::ScanCandidate c;
    c.bookmark.id = id;
    c.bookmark.text = text;
    c.bookmark.author.handle = QStringLiteral("maker");
    c.score = score;
    return c;
}

TEST(ScanCandidateTexts, PercentagesTruncateTowardZeroAndEmptyTextsShowTheHandle)
{
    // The fraction is cut off, not rounded: 0.559 gives 55%, not 56%, and -0.207 gives -20%, where
    // rounding down would give -21%. -0.009 becomes plain 0% without a minus sign.
    const struct {
        double score;
        const char* text;
    } cases[] = {{0.559, "55%"}, {0.55, "55%"}, {-0.207, "-20%"}, {1.0, "100%"}, {0.0, "0%"}, {-0.009, "0%"}};
    for (const auto& c : cases)
        EXPECT_EQ(ScanCandidateModel::percentText(c.score), QString::fromLatin1(c.text)) << c.score;
    EXPECT_EQ(ScanCandidateModel::postText(candidate(QStringLiteral("x"), 0, QString()).bookmark),
              QStringLiteral("@maker"));
}

TEST_F(CategoryEditorTest, TheScanSheetTicksTheBestMatchesAndMovesTheTickedOnes)
{
    tree({named(QStringLiteral("design"), QStringLiteral("Design"), 1),
          named(QStringLiteral("logos"), QStringLiteral("Logos"), 1, QStringLiteral("design"))});
    store({post(QStringLiteral("p1"), 1), post(QStringLiteral("p2"), 2), post(QStringLiteral("p3"), 3)});
    // The sheet is not shown in this test. It counts as loading from its construction, and the
    // candidates are handed to it below, so the scores are known exactly.
    ScanSheet sheet(*state, *state->category(QStringLiteral("logos")));
    EXPECT_TRUE(sheet.isLoading());
    EXPECT_EQ(sheet.progressText(), QStringLiteral("Analyzing Design…"));
    // The progress comes through the state; an empty string clears it again further down.
    state->setScanProgress(QStringLiteral("12 / 340"));
    EXPECT_EQ(sheet.findChild<QStackedWidget*>()->currentIndex(), 0);
    EXPECT_EQ(sheet.progressText(), QStringLiteral("Analyzing 12 / 340"));
    EXPECT_EQ(sheet.footerText(), QStringLiteral("0 of 0 selected"));
    EXPECT_EQ(sheet.moveText(), QStringLiteral("Move 0 to Logos"));
    EXPECT_FALSE(sheet.moveButton()->isEnabled());
    state->setScanProgress(QString());

    // The scores sit around the limit for ticking in advance: 0.55 is ticked and 0.549 is not. The
    // long text gives the picture a row that has to be cut. The post p4 is not in the store, so it
    // must stay unticked when the move starts.
    sheet.showCandidates({candidate(QStringLiteral("p1"), 0.91,
                                    QStringLiteral("A long post about logo marks, wordmarks and the "
                                                   "grids behind them, long enough to need a second line "
                                                   "and then some more so that it is cut")),
                          candidate(QStringLiteral("p2"), 0.55), candidate(QStringLiteral("p3"), 0.549),
                          candidate(QStringLiteral("p4"), -0.2)});
    EXPECT_EQ(sheet.model().selected(), (QSet<QString>{QStringLiteral("p1"), QStringLiteral("p2")}));
    EXPECT_EQ(sheet.footerText(), QStringLiteral("2 of 4 selected"));
    EXPECT_EQ(sheet.moveText(), QStringLiteral("Move 2 to Logos"));
    // Ticks p3 by hand, which makes three; the loop then toggles the three ticked rows off, down
    // to none.
    sheet.model().toggle(2);
    EXPECT_EQ(sheet.footerText(), QStringLiteral("3 of 4 selected"));
    for (int row : {0, 1, 2})
        sheet.model().toggle(row);
    EXPECT_EQ(sheet.footerText(), QStringLiteral("0 of 4 selected"));
    EXPECT_FALSE(sheet.moveButton()->isEnabled());
    // Back to p1 and p2, leaving p3 unticked as the counterexample for the move.
    sheet.model().toggle(0);
    sheet.model().toggle(1);
    EXPECT_TRUE(sheet.moveButton()->isEnabled());
    sheet.resize(560, 540);
    render(sheet, QStringLiteral("scan-sheet.png"));
    sheet.moveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }, 20000));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Moved 2 bookmarks to Logos")});
    EXPECT_EQ(stored(QStringLiteral("p1"))->categoryId, QStringLiteral("logos"));
    EXPECT_EQ(stored(QStringLiteral("p2"))->categoryId, QStringLiteral("logos"));
    // Stored and listed but not ticked, so it must not be filed.
    EXPECT_FALSE(stored(QStringLiteral("p3"))->categoryId);
}

TEST_F(CategoryEditorTest, TheScanSheetSaysWhenThereIsNothingAndNamesAMissingParent)
{
    tree({named(QStringLiteral("design"), QStringLiteral("Design"), 1),
          named(QStringLiteral("logos"), QStringLiteral("Logos"), 1, QStringLiteral("design"))});
    {
        ScanSheet sheet(*state, *state->category(QStringLiteral("logos")));
        sheet.show();
        // A real scan this time, run to its end. No posts are stored, so Design has none to look
        // through and the sheet turns to its empty page.
        ASSERT_TRUE(waitUntil([&] { return !sheet.isLoading(); }, 20000));
        EXPECT_EQ(sheet.content()->currentIndex(), 1);
        EXPECT_EQ(sheet.emptyText(), QStringLiteral("Nothing to scan — “Design” has no unsorted bookmarks."));
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("scanEmpty"))->text(), sheet.emptyText());
    }
    // Neither this category nor its parent "gone" is in the tree. The sheet takes the category as
    // given and writes the word "parent" where the parent's name would stand.
    Category orphan = named(QStringLiteral("orphan"), QStringLiteral("Orphan"), 9, QStringLiteral("gone"));
    ScanSheet sheet(*state, orphan);
    EXPECT_EQ(sheet.titleText(), QStringLiteral("Scan “parent” for Orphan"));
    EXPECT_EQ(sheet.progressText(), QStringLiteral("Analyzing parent…"));
    EXPECT_EQ(sheet.emptyText(), QStringLiteral("Nothing to scan — “parent” has no unsorted bookmarks."));
}

TEST_F(CategoryEditorTest, ClosingTheSheetDuringTheScanFilesNothing)
{
    tree({named(QStringLiteral("design"), QStringLiteral("Design"), 1),
          named(QStringLiteral("logos"), QStringLiteral("Logos"), 1, QStringLiteral("design"))});
    for (int i = 0; i < 5; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        store({post(id, i, QStringLiteral("logo mark design %1").arg(i))});
        // Filed directly under Design, the parent, so the scan for Logos has posts to work on when
        // the sheet goes away.
        file(id, QStringLiteral("design"), QStringLiteral("ai"), 0.9);
    }
    auto* sheet = new ScanSheet(*state, *state->category(QStringLiteral("logos")));
    sheet->show();
    EXPECT_TRUE(sheet->isLoading());
    // Deleted while still loading, so the scan's answer arrives after its receiver is gone. It
    // must neither touch the sheet nor file anything.
    delete sheet;   // the result comes to no sheet
    // Long enough for the scan to finish, since nothing visible marks its end once the sheet is
    // gone.
    settle(1500);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stored(QStringLiteral("p%1").arg(i))->categoryId, QStringLiteral("design"));
    EXPECT_TRUE(toastTexts().isEmpty());
}

// ---- the sheet over the window ----

TEST_F(CategoryEditorTest, TheSheetIs500WideWithAListBetween300And480)
{
    QList<Category> many;
    // Thirty rows make the list want more height than it is allowed, which puts the upper limit to
    // the test.
    for (int i = 0; i < 30; ++i)
        many.append(named(QStringLiteral("c%1").arg(i), QStringLiteral("Category %1").arg(i), i));
    tree(many);
    CategoryManagerView view(*state);
    view.show();
    // Lets the pending layout work run, so that the sizes read next are the final ones.
    QApplication::processEvents();
    EXPECT_EQ(view.width(), 500);
    const int listHeight = view.content()->list()->height();
    EXPECT_GE(listHeight, 300);
    EXPECT_LE(listHeight, 480);
    QSignalSpy finished(&view, &QDialog::finished);
    view.findChild<SymbolButton*>(QStringLiteral("closeCategories"))->click();
    EXPECT_EQ(finished.count(), 1);

    // A single row needs little room, so a tall list here comes from the pane stretching it and
    // not from its contents. Of the 900 pixels at most 100 may go to everything else.
    tree({named(QStringLiteral("one"), QStringLiteral("One"), 1)});
    CategoryManagerContent pane(*state);
    pane.resize(600, 900);
    pane.show();
    QApplication::processEvents();
    EXPECT_GE(pane.list()->height(), 800);   // the settings pane gives the list all its height
}

TEST_F(CategoryEditorTest, TheSheetDividerFollowsASwitchOfAppearanceWhileOpen)
{
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(AppearancePalette::light());
    QWidget sheet;
    QWidget* divider = sheetDivider(&sheet);
    divider->resize(40, 1);
    // Draws onto a transparent picture and reads a point in the middle of the 40 by 1 strip, so
    // any opacity found there was painted by the divider itself.
    const auto drawn = [divider] {
        QImage image(divider->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        divider->render(&image);
        return image.pixelColor(20, 0);
    };
    const QColor light = drawn();
    // The divider stays the same object: it has to pick up the new palette by itself, and a colour
    // fixed at construction would come out the same both times.
    QApplication::setPalette(AppearancePalette::dark());
    QApplication::processEvents();
    const QColor dark = drawn();
    QApplication::setPalette(saved);
    EXPECT_EQ(divider->height(), 1);
    EXPECT_GT(light.alpha(), 0);
    EXPECT_GT(dark.alpha(), 0);
    EXPECT_NE(light, dark);
}

// Draws the editor with a hovered row and its colour popover, in light and dark, and the scan sheet
// with a list, for a person to look at (written when TALLOWPIN_RENDER_DIR names a folder).
TEST_F(CategoryEditorTest, RendersTheEditorWithAHoveredRowAndAnOpenPopover)
{
    // The default categories supply the ids used below: "design" for the hovered row and
    // "development" as the parent of the open draft.
    tree(Category::defaults());
    SidebarCounts counts;
    counts.perCategory = {{QStringLiteral("design"), 12}, {QStringLiteral("code"), 4}};
    state->setCounts(counts);
    // The view is made anew in each round, after the palette is set, so each picture shows an
    // editor that was built in that appearance.
    for (bool dark : {false, true}) {
        QApplication::setPalette(dark ? AppearancePalette::dark() : AppearancePalette::light());
        CategoryManagerView view(*state);
        view.show();
        QApplication::processEvents();
        CategoryManagerContent* content = view.content();
        content->openDraft(QStringLiteral("development"));
        CategoryEditRow* row = content->row(QStringLiteral("design"));
        // Set directly, without an enter event, so the row's buttons are in the picture wherever
        // the pointer is.
        row->setHovering(true);
        row->openColorPicker();
        QApplication::processEvents();
        ASSERT_TRUE(row->popover());
        QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        view.render(&image);
        {
            // The popover is placed in screen coordinates and is not part of the view's own
            // drawing, so it is painted over the picture at the matching place. The inner block
            // ends the painter before the image is saved.
            QPainter painter(&image);
            const QPoint at = view.mapFromGlobal(row->popover()->pos());
            row->popover()->render(&painter, at);
        }
        const QByteArray dir = qgetenv("TALLOWPIN_RENDER_DIR");
        if (!dir.isEmpty())
            image.save(QDir(QString::fromLocal8Bit(dir))
                           .filePath(dark ? QStringLiteral("category-editor-dark.png")
                                          : QStringLiteral("category-editor.png")));
        // The colour popover is closed before the icon popover opens, so the check that follows
        // can only be met by the new one.
        row->popover()->close();
        row->openIconPicker();
        QApplication::processEvents();
        ASSERT_TRUE(row->popover());
        if (!dir.isEmpty()) {
            QImage icons(row->popover()->size() * 2, QImage::Format_ARGB32_Premultiplied);
            icons.setDevicePixelRatio(2);
            icons.fill(Qt::transparent);
            row->popover()->render(&icons);
            icons.save(
                QDir(QString::fromLocal8Bit(dir))
                    .filePath(dark ? QStringLiteral("category-icons-dark.png") : QStringLiteral("category-icons.png")));
        }
        row->popover()->close();
    }
}

}   // namespace
}   // namespace tallowpin

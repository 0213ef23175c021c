/*
 * Checks the application's menu commands: when they are enabled, what they change in AppState,
 * what they ask of the platform, and how their shortcuts behave inside and outside a text field.
 * The simple tests put posts straight into the state; those that delete or reprocess use a real
 * store and wait for the outcome. The shortcut tests fill a window's menu bar with the commands
 * and place the text-field guard on the application. Throughout, single-post commands follow the
 * focused post and not the selection.
 */
#include "App/AppState.h"
#include "Entry/MenuCommands.h"
#include "PostOpsFixture.h"
#include "Entry/TextFieldShortcutGuard.h"
#include "Desktop/UpdateController.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

namespace tallowpin {
namespace {

// A post with `photos` photos.
Bookmark postWithPhotos(const QString& id, int photos)
{
    test::PostBuilder post(id);
    // The id and the counter go into the address, so each photo has one of its own; with 0 photos
    // the post has no media.
    for (int i = 0; i < photos; ++i)
        post.with(test::photoItem(QStringLiteral("https://pbs.twimg.com/media/%1-%2.jpg").arg(id).arg(i)));
    return post;
}

// The members are built in the order they are declared: the state takes the platform, and the
// commands take the state, the platform and the updater. They must keep this order.
class MenuCommandsTest : public ::testing::Test {
protected:
    test::FakePlatform platform;
    AppState state{platform};
    UpdateController updater;
    MenuCommands commands{state, platform, updater};

    // The enabled states of the five single-post commands as one value, so that a single
    // comparison covers them all. The fields stand in the order preview, open, copy, reprocess,
    // delete, and enabling() fills them by position.
    struct Enabling {
        bool preview, openInX, copyLink, reprocess, remove;
        bool operator==(const Enabling&) const = default;
    };
    Enabling enabling() const
    {
        return {commands.previewMedia()->isEnabled(), commands.openInX()->isEnabled(), commands.copyLink()->isEnabled(),
                commands.reprocess()->isEnabled(), commands.deleteBookmark()->isEnabled()};
    }
};

TEST_F(MenuCommandsTest, SinglePostCommandsFollowTheFocusAndTheLoadedPost)
{
    state.setBookmarks({postWithPhotos(QStringLiteral("1"), 0), postWithPhotos(QStringLiteral("2"), 2)});
    EXPECT_EQ(enabling(), (Enabling{false, false, false, false, false})) << "no focus";

    state.setFocusedId(QStringLiteral("1"));
    EXPECT_EQ(enabling(), (Enabling{false, true, true, true, true})) << "a focused post without media";

    state.setFocusedId(QStringLiteral("2"));
    EXPECT_EQ(enabling(), (Enabling{true, true, true, true, true})) << "a focused post with media";

    // Post "2" keeps the focus but leaves the loaded list. Preview is switched off, while the
    // other four commands need only the focus and stay enabled.
    state.setBookmarks({postWithPhotos(QStringLiteral("1"), 0)});
    EXPECT_EQ(enabling(), (Enabling{false, true, true, true, true})) << "a focused post that is not loaded";

    // Not loaded: "Open in X" and "Copy Link" do nothing.
    commands.openInX()->trigger();
    commands.copyLink()->trigger();
    commands.previewMedia()->trigger();
    EXPECT_TRUE(platform.openedUrls.isEmpty());
    EXPECT_TRUE(platform.copiedTexts.isEmpty());
    EXPECT_FALSE(state.viewer());

    // Without a focus all five are off again, although a post is still loaded.
    state.setFocusedId(std::nullopt);
    EXPECT_EQ(enabling(), (Enabling{false, false, false, false, false}));
}

TEST_F(MenuCommandsTest, TheAlwaysEnabledCommandsChangeTheState)
{
    for (QAction* action :
         {commands.checkForUpdates(), commands.importJson(), commands.galleryView(), commands.listView(),
          commands.toggleDetails(), commands.findBookmarks(), commands.selectAllBookmarks(), commands.deselectAll()})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

    commands.listView()->trigger();
    EXPECT_EQ(state.viewMode(), ViewMode::list);
    commands.galleryView()->trigger();
    EXPECT_EQ(state.viewMode(), ViewMode::gallery);

    commands.toggleDetails()->trigger();
    EXPECT_TRUE(state.showInspector());
    commands.toggleDetails()->trigger();
    EXPECT_FALSE(state.showInspector());

    // The request is a count and not a flag, so asking a second time is a new request even if
    // nothing has happened since the first.
    commands.findBookmarks()->trigger();
    commands.findBookmarks()->trigger();
    EXPECT_EQ(state.searchFocusRequest(), 2);

    state.setBookmarks({postWithPhotos(QStringLiteral("1"), 0), postWithPhotos(QStringLiteral("2"), 0)});
    state.setSelectedIds({QStringLiteral("1"), QStringLiteral("2")});
    state.setSelectionAnchorId(QStringLiteral("1"));
    state.setFocusedId(QStringLiteral("2"));
    // Clears the selection and its anchor together, but leaves the focus where it was.
    commands.deselectAll()->trigger();
    EXPECT_TRUE(state.selectedIds().isEmpty());
    EXPECT_EQ(state.selectionAnchorId(), std::nullopt);
    EXPECT_EQ(state.focusedId(), QStringLiteral("2")) << "the inspector stays on the focused post";
}

TEST_F(MenuCommandsTest, PostCommandsActOnTheFocusedPostOnly)
{
    state.setBookmarks({postWithPhotos(QStringLiteral("1"), 0), postWithPhotos(QStringLiteral("2"), 2),
                        postWithPhotos(QStringLiteral("3"), 0), postWithPhotos(QStringLiteral("4"), 0)});
    // The focused post "2" is the one left out of the selection, so acting on the selection by
    // mistake would show in each check below.
    state.setSelectedIds({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")});
    state.setFocusedId(QStringLiteral("2"));

    commands.copyLink()->trigger();
    EXPECT_EQ(platform.copiedTexts, QStringList{QStringLiteral("https://x.com/someone/status/2")});
    EXPECT_TRUE(state.toasts().isEmpty()) << "copying shows no notice";

    commands.openInX()->trigger();
    EXPECT_EQ(platform.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://x.com/someone/status/2"))});

    // The viewer opens on the focused post's first media item, whatever is selected.
    state.setSelectionAnchorId(QStringLiteral("1"));
    commands.previewMedia()->trigger();
    ASSERT_TRUE(state.viewer());
    EXPECT_EQ(state.viewer()->bookmarkId, QStringLiteral("2"));
    EXPECT_EQ(state.viewer()->mediaIndex, 0);
    EXPECT_EQ(state.focusedId(), QStringLiteral("2"));
    EXPECT_EQ(state.selectionAnchorId(), QStringLiteral("2"));
}

TEST_F(MenuCommandsTest, OpenInXOpensOnlyWebAddresses)
{
    Bookmark unusual = postWithPhotos(QStringLiteral("1"), 0);
    // The post is both loaded and focused, so the command does run; only the kind of address keeps
    // it from being opened.
    unusual.url = QStringLiteral("file:///etc/passwd");
    state.setBookmarks({unusual});
    state.setFocusedId(QStringLiteral("1"));
    commands.openInX()->trigger();
    EXPECT_TRUE(platform.openedUrls.isEmpty());
    // Copying takes the text unchanged.
    commands.copyLink()->trigger();
    EXPECT_EQ(platform.copiedTexts, QStringList{QStringLiteral("file:///etc/passwd")});
}

TEST_F(MenuCommandsTest, SelectAllTakesTheLoadedRowsAndImportAsksForAFile)
{
    state.setBookmarks({postWithPhotos(QStringLiteral("1"), 0), postWithPhotos(QStringLiteral("2"), 0),
                        postWithPhotos(QStringLiteral("3"), 0)});
    state.setFocusedId(QStringLiteral("2"));
    // The anchor and the focus are set beforehand, to show that selecting everything moves
    // neither.
    state.setSelectionAnchorId(QStringLiteral("2"));
    commands.selectAllBookmarks()->trigger();
    EXPECT_EQ(state.selectedIds(), (QSet<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(state.focusedId(), QStringLiteral("2"));
    EXPECT_EQ(state.selectionAnchorId(), QStringLiteral("2"));

    // The panel is cancelled: nothing is imported and nothing is said.
    commands.importJson()->trigger();
    // The platform is asked once, for JSON files only.
    ASSERT_EQ(platform.openFileRequests.size(), 1);
    EXPECT_EQ(platform.openFileRequests.first().allowedSuffixes, QStringList{QStringLiteral("json")});
    EXPECT_TRUE(state.toasts().isEmpty());
}

// The commands that change the library, over a real store.
class MenuCommandsOnStoreTest : public test::PostOpsFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the state, then the commands, which take a reference
        // to that state.
        PostOpsFixture::SetUp();
        makeOpsState();
        commands = std::make_unique<MenuCommands>(*state, platform, updater);
    }
    void TearDown() override
    {
        // The commands refer to the state, so they go before the base fixture is taken down.
        commands.reset();
        PostOpsFixture::TearDown();
    }

    UpdateController updater;
    std::unique_ptr<MenuCommands> commands;
};

TEST_F(MenuCommandsOnStoreTest, DeleteTakesTheFocusedPostAndLeavesTheSelection)
{
    show({test::post("1", 1), test::post("2", 2), test::post("3", 3), test::post("4", 4)});
    state->setSelectedIds({"1", "3", "4"});
    state->setFocusedId(QStringLiteral("2"));

    commands->deleteBookmark()->trigger();
    // Waits for both the notice and the shorter list, so the test does not depend on which of them
    // comes first.
    ASSERT_TRUE(test::waitUntil([&] { return !toastLog.isEmpty() && state->bookmarks().size() == 3; }, 20000));
    EXPECT_EQ(toastLog, (QStringList{"trash | Deleted 1 bookmark"}));
    EXPECT_FALSE(stored("2"));
    // The selected posts must still be in the store, not just in the loaded list.
    for (const char* id : {"1", "3", "4"})
        EXPECT_TRUE(stored(id)) << id;
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"1", "3", "4"}));
}

TEST_F(MenuCommandsOnStoreTest, ReprocessNeedsOnlyTheFocusNotTheLoadedPost)
{
    Bookmark filed = test::post("1", 1);
    filed.status = EnrichmentStatus::done;
    filed.summary = QStringLiteral("An old summary");
    // Stored but not shown, so the post is in the library and not in the loaded list.
    store({filed});
    // The post is filtered out of the loaded list, but still focused.
    state->setFocusedId(QStringLiteral("1"));
    // Makes sure of the starting point: the post is focused but not loaded, so reprocessing is
    // offered and preview is not.
    ASSERT_FALSE(state->selectedBookmark());
    ASSERT_TRUE(commands->reprocess()->isEnabled());
    ASSERT_FALSE(commands->previewMedia()->isEnabled());

    commands->reprocess()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return !toastLog.isEmpty(); }, 20000));
    EXPECT_EQ(toastLog, (QStringList{"sparkles | Reprocessing bookmark"}));
    // The post was stored as done, so a status of pending shows that the command reached the
    // store.
    EXPECT_EQ(stored("1")->status, EnrichmentStatus::pending);
}

// The commands on the keyboard, in a window with a text field.
class MenuShortcutsTest : public MenuCommandsTest {
protected:
    void SetUp() override
    {
        field = new QLineEdit;
        // The window takes ownership of the field, which is why the fixture holds it as a plain
        // pointer and never deletes it.
        window.setCentralWidget(field);
        commands.populate(window.menuBar());
        guard.setGuardedShortcuts(commands.shortcuts());
        // A filter on the application sees key events before the widget they are meant for, so the
        // guard can step in ahead of the menu shortcuts.
        qApp->installEventFilter(&guard);
        window.show();
        // Shortcuts and keyboard focus work only in an active window, so the tests do not start
        // until it is one.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The application outlives the fixture, so the filter is taken off here and later tests do not
    // run their keys through it.
    void TearDown() override { qApp->removeEventFilter(&guard); }

    QMainWindow window;
    QLineEdit* field = nullptr;
    TextFieldShortcutGuard guard;
};

TEST_F(MenuShortcutsTest, CtrlKTwiceAsksForTheSearchFieldTwice)
{
    // Takes the focus to the menu bar, so that this test covers the shortcut outside the text
    // field.
    window.menuBar()->setFocus();
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(state.searchFocusRequest(), 2);
}

// Ctrl+K finds from inside a text field too, whatever the key scheme binds it to there, and the text
// stays as it was.
TEST_F(MenuShortcutsTest, CtrlKInATextFieldAsksForTheSearchFieldAndKeepsTheText)
{
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    field->setText(QStringLiteral("a note in progress"));
    // The cursor stands after the second character, with text on both sides, so a binding that
    // deletes up to the end of the line would visibly change the text.
    field->setCursorPosition(2);
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(state.searchFocusRequest(), 1);
    EXPECT_EQ(field->text(), QStringLiteral("a note in progress"));
}

TEST_F(MenuShortcutsTest, CtrlBackspaceInATextFieldDeletesAWordAndNoBookmark)
{
    state.setBookmarks({postWithPhotos(QStringLiteral("1"), 0)});
    state.setFocusedId(QStringLiteral("1"));
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    field->setText(QStringLiteral("cats and dogs"));
    // Puts the cursor at the end without selecting anything, so the key removes just the last
    // word, "dogs".
    field->end(false);
    // Watches the action and not the list: the question is whether the key reached the menu
    // command at all.
    QSignalSpy deletions(commands.deleteBookmark(), &QAction::triggered);
    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("cats and "));
    EXPECT_EQ(deletions.count(), 0);

    // Away from the text field the same keys delete the focused post.
    field->clearFocus();
    window.setFocus();
    // The spy still stands at 0, so the count of 1 below comes from this key press alone and shows
    // that the shortcut works outside the field.
    QTest::keyClick(&window, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(deletions.count(), 1);
}

TEST_F(MenuShortcutsTest, CtrlYInATextFieldRedoesAndOpensNoViewer)
{
    // The post has one photo, so the preview is enabled and Ctrl+Y could open the viewer if the
    // field did not keep it.
    state.setBookmarks({postWithPhotos(QStringLiteral("1"), 1)});
    state.setFocusedId(QStringLiteral("1"));
    ASSERT_TRUE(commands.previewMedia()->isEnabled());
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    // Typed key by key, because setText() clears a line edit's undo history and would leave
    // nothing to undo or redo.
    QTest::keyClicks(field, QStringLiteral("abc"));
    field->undo();
    ASSERT_EQ(field->text(), QString());
    QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_FALSE(state.viewer());

    // With the focus out of the field, the same keys open the viewer on the focused post.
    field->clearFocus();
    window.setFocus();
    QTest::keyClick(&window, Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(state.viewer());
    EXPECT_EQ(state.viewer()->bookmarkId, QStringLiteral("1"));
}

TEST_F(MenuShortcutsTest, MenusHoldTheCommandsInOrderWithTheirShortcuts)
{
    // Each menu becomes one line: its title, then its items with their shortcuts, separators as
    // "---". In the first menu, "Ctrl+,, ---" is the shortcut Ctrl+, followed by the comma of the
    // list. The ampersands mark the menus' access keys and are part of the titles.
    QStringList menus;
    for (QAction* menuAction : window.menuBar()->actions()) {
        QStringList items;
        for (QAction* action : menuAction->menu()->actions())
            items.append(action->isSeparator() ? QStringLiteral("---")
                                               : action->text()
                                 + (action->shortcut().isEmpty() ? QString()
                                                                 : QLatin1Char(' ') + action->shortcut().toString()));
        menus.append(menuAction->text() + QStringLiteral(": ") + items.join(QStringLiteral(", ")));
    }
    EXPECT_EQ(menus,
              (QStringList{
                  "&Tallowpin: Check for Updates…, ---, Settings… Ctrl+,, ---, Quit Tallowpin Ctrl+Q",
                  "&File: Import Bookmarks JSON… Ctrl+Shift+I",
                  "&Edit: Find Bookmarks Ctrl+K, Select All Bookmarks Ctrl+Shift+A, Deselect All Ctrl+Alt+A",
                  "&View: Gallery View Ctrl+1, List View Ctrl+2, ---, Toggle Details Panel Ctrl+Alt+0",
                  "&Bookmark: Preview Media Ctrl+Y, Open in X Ctrl+O, Copy Link Ctrl+Shift+C, Reprocess with AI, "
                  "---, Delete Bookmark Ctrl+Backspace",
              }));
}

TEST_F(MenuCommandsOnStoreTest, ActOnTheFocusedPostAndNotOnTheSelection)
{
    // The focused post gets two photos, so there is more than one item the viewer could start on;
    // it must start on index 0.
    show({test::post("1", 1), withPhoto(withPhoto(test::post("2", 2))), test::post("3", 3), test::post("4", 4)});
    state->setSelectedIds({"1", "3"});
    state->setFocusedId(QStringLiteral("2"));

    commands->selectAllBookmarks()->trigger();
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"1", "2", "3", "4"}));
    EXPECT_EQ(state->focusedId(), QStringLiteral("2"));
    // All posts are selected but the focused one, so each command below would go wrong if it
    // followed the selection.
    state->setSelectedIds({"1", "3", "4"});

    commands->previewMedia()->trigger();
    EXPECT_EQ(state->viewer(), (ViewerTarget{"2", 0}));
    EXPECT_EQ(state->selectionAnchorId(), QStringLiteral("2"));
    // Closes the viewer again before the remaining commands are tried.
    state->closeViewer();

    commands->openInX()->trigger();
    EXPECT_EQ(platform.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://x.com/someone/status/2"))});

    commands->reprocess()->trigger();
    // Waits for the notice before the deletion is started, so the log holds this one entry when it
    // is compared.
    ASSERT_TRUE(test::waitUntil([&] { return !toastLog.isEmpty(); }, 20000));
    EXPECT_EQ(toastLog, (QStringList{"sparkles | Reprocessing bookmark"}));

    commands->deleteBookmark()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return ids(state->bookmarks()).size() == 3; }, 20000));
    EXPECT_EQ(toastLog.last(), QStringLiteral("trash | Deleted 1 bookmark"));
    EXPECT_EQ(ids(state->bookmarks()), (QStringList{"1", "3", "4"}));
    // The deleted post was not part of the selection, which therefore stays as it was set.
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"1", "3", "4"}));
}

}   // namespace
}   // namespace tallowpin

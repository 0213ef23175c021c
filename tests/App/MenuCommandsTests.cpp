#include "App/AppState.h"
#include "App/MenuCommands.h"
#include "App/TextFieldShortcutGuard.h"
#include "Platform/UpdateController.h"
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

Bookmark post(const QString& id, int mediaCount)
{
    Bookmark bookmark;
    bookmark.id = id;
    bookmark.url = QStringLiteral("https://x.com/someone/status/") + id;
    for (int i = 0; i < mediaCount; ++i) {
        MediaItem item;
        item.type = QStringLiteral("photo");
        item.url = QStringLiteral("https://pbs.twimg.com/media/%1-%2.jpg").arg(id).arg(i);
        bookmark.media.append(item);
    }
    return bookmark;
}

class MenuCommandsTest : public ::testing::Test {
protected:
    test::FakePlatform platform;
    AppState state{platform};
    UpdateController updater;
    MenuCommands commands{state, platform, updater};

    struct Enabling {
        bool preview, openInX, copyLink, reprocess, remove;
        bool operator==(const Enabling&) const = default;
    };
    Enabling enabling() const
    {
        return {commands.previewMedia()->isEnabled(), commands.openInX()->isEnabled(),
                commands.copyLink()->isEnabled(), commands.reprocess()->isEnabled(),
                commands.deleteBookmark()->isEnabled()};
    }
};

TEST_F(MenuCommandsTest, SinglePostCommandsFollowTheFocusAndTheLoadedPost)
{
    state.setBookmarks({post(QStringLiteral("1"), 0), post(QStringLiteral("2"), 2)});
    EXPECT_EQ(enabling(), (Enabling{false, false, false, false, false})) << "no focus";

    state.setFocusedId(QStringLiteral("1"));
    EXPECT_EQ(enabling(), (Enabling{false, true, true, true, true})) << "a focused post without media";

    state.setFocusedId(QStringLiteral("2"));
    EXPECT_EQ(enabling(), (Enabling{true, true, true, true, true})) << "a focused post with media";

    state.setBookmarks({post(QStringLiteral("1"), 0)});
    EXPECT_EQ(enabling(), (Enabling{false, true, true, true, true})) << "a focused post that is not loaded";

    // Not loaded: "Open in X" and "Copy Link" do nothing.
    commands.openInX()->trigger();
    commands.copyLink()->trigger();
    commands.previewMedia()->trigger();
    EXPECT_TRUE(platform.openedUrls.isEmpty());
    EXPECT_TRUE(platform.copiedTexts.isEmpty());
    EXPECT_FALSE(state.viewer());

    state.setFocusedId(std::nullopt);
    EXPECT_EQ(enabling(), (Enabling{false, false, false, false, false}));
}

TEST_F(MenuCommandsTest, TheAlwaysEnabledCommandsChangeTheState)
{
    for (QAction* action : {commands.checkForUpdates(), commands.importJson(), commands.galleryView(),
                            commands.listView(), commands.toggleDetails(), commands.findBookmarks(),
                            commands.selectAllBookmarks(), commands.deselectAll()})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

    commands.listView()->trigger();
    EXPECT_EQ(state.viewMode(), ViewMode::list);
    commands.galleryView()->trigger();
    EXPECT_EQ(state.viewMode(), ViewMode::gallery);

    commands.toggleDetails()->trigger();
    EXPECT_TRUE(state.showInspector());
    commands.toggleDetails()->trigger();
    EXPECT_FALSE(state.showInspector());

    commands.findBookmarks()->trigger();
    commands.findBookmarks()->trigger();
    EXPECT_EQ(state.searchFocusRequest(), 2);

    state.setBookmarks({post(QStringLiteral("1"), 0), post(QStringLiteral("2"), 0)});
    state.setSelectedIds({QStringLiteral("1"), QStringLiteral("2")});
    state.setSelectionAnchorId(QStringLiteral("1"));
    state.setFocusedId(QStringLiteral("2"));
    commands.deselectAll()->trigger();
    EXPECT_TRUE(state.selectedIds().isEmpty());
    EXPECT_EQ(state.selectionAnchorId(), std::nullopt);
    EXPECT_EQ(state.focusedId(), QStringLiteral("2")) << "the inspector stays on the focused post";
}

TEST_F(MenuCommandsTest, PostCommandsActOnTheFocusedPostOnly)
{
    state.setBookmarks({post(QStringLiteral("1"), 0), post(QStringLiteral("2"), 2), post(QStringLiteral("3"), 0),
                        post(QStringLiteral("4"), 0)});
    state.setSelectedIds({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")});
    state.setFocusedId(QStringLiteral("2"));

    commands.copyLink()->trigger();
    EXPECT_EQ(platform.copiedTexts, QStringList{QStringLiteral("https://x.com/someone/status/2")});
    EXPECT_TRUE(state.toasts().isEmpty()) << "copying shows no notice";

}

// The commands on the keyboard, in a window with a text field.
class MenuShortcutsTest : public MenuCommandsTest {
protected:
    void SetUp() override
    {
        field = new QLineEdit;
        window.setCentralWidget(field);
        commands.populate(window.menuBar());
        guard.setGuardedShortcuts(commands.shortcuts());
        qApp->installEventFilter(&guard);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override { qApp->removeEventFilter(&guard); }

    QMainWindow window;
    QLineEdit* field = nullptr;
    TextFieldShortcutGuard guard;
};

TEST_F(MenuShortcutsTest, CtrlKTwiceAsksForTheSearchFieldTwice)
{
    window.menuBar()->setFocus();
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(state.searchFocusRequest(), 2);
}

TEST_F(MenuShortcutsTest, CtrlBackspaceInATextFieldDeletesAWordAndNoBookmark)
{
    state.setBookmarks({post(QStringLiteral("1"), 0)});
    state.setFocusedId(QStringLiteral("1"));
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    field->setText(QStringLiteral("cats and dogs"));
    field->end(false);
    QSignalSpy deletions(commands.deleteBookmark(), &QAction::triggered);
    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("cats and "));
    EXPECT_EQ(deletions.count(), 0);

    // Away from the text field the same keys delete the focused post.
    field->clearFocus();
    window.setFocus();
    QTest::keyClick(&window, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(deletions.count(), 1);
}

TEST_F(MenuShortcutsTest, MenusHoldTheCommandsInOrderWithTheirShortcuts)
{
    QStringList menus;
    for (QAction* menuAction : window.menuBar()->actions()) {
        QStringList items;
        for (QAction* action : menuAction->menu()->actions())
            items.append(action->isSeparator() ? QStringLiteral("---")
                                               : action->text() + (action->shortcut().isEmpty()
                                                                       ? QString()
                                                                       : QLatin1Char(' ') + action->shortcut().toString()));
        menus.append(menuAction->text() + QStringLiteral(": ") + items.join(QStringLiteral(", ")));
    }
    EXPECT_EQ(menus, (QStringList{
                         "&Tallowpin: Check for Updates…, ---, Settings… Ctrl+,, ---, Quit Tallowpin Ctrl+Q",
                         "&File: Import Bookmarks JSON… Ctrl+Shift+I",
                         "&Edit: Find Bookmarks Ctrl+K, Select All Bookmarks Ctrl+Shift+A, Deselect All Ctrl+Alt+A",
                         "&View: Gallery View Ctrl+1, List View Ctrl+2, ---, Toggle Details Panel Ctrl+Alt+0",
                         "&Bookmark: Preview Media Ctrl+Y, Open in X Ctrl+O, Copy Link Ctrl+Shift+C, Reprocess with AI, "
                         "---, Delete Bookmark Ctrl+Backspace",
                     }));
}

} // namespace
} // namespace tallowpin

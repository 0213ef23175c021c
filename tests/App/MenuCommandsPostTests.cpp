/*
 * Runs the menu commands against a real store, with the focus and the selection on different
 * posts, to show that the single-post commands go by the focus. The fixture builds the state first
 * and the commands on top of it, and takes them down in the opposite order.
 */
#include "PostOpsFixture.h"

#include "App/MenuCommands.h"
#include "Platform/UpdateController.h"

#include <QAction>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// The menu commands that act on the focused post or the loaded list, over a real store.
class MenuCommandsOnPosts : public PostOpsFixture {
protected:
    void SetUp() override
    {
        PostOpsFixture::SetUp();
        makeOpsState();
        commands = std::make_unique<MenuCommands>(*state, platform, updater);
    }
    void TearDown() override
    {
        // The commands were built on *state, so they go before the base fixture takes its own
        // things down.
        commands.reset();
        PostOpsFixture::TearDown();
    }

    UpdateController updater;
    std::unique_ptr<MenuCommands> commands;
};

TEST_F(MenuCommandsOnPosts, ActOnTheFocusedPostAndNotOnTheSelection)
{
    show({post("1", 1), withPhoto(withPhoto(post("2", 2))), post("3", 3), post("4", 4)});
    state->setSelectedIds({"1", "3"});
    state->setFocusedId(QStringLiteral("2"));

    commands->selectAllBookmarks()->trigger();
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"1", "2", "3", "4"}));
    EXPECT_EQ(state->focusedId(), QStringLiteral("2"));
    // The selection now holds all posts but the focused one, so a command that went by the
    // selection would act on the wrong posts.
    state->setSelectedIds({"1", "3", "4"});

    commands->previewMedia()->trigger();
    EXPECT_EQ(state->viewer(), (ViewerTarget{"2", 0}));
    EXPECT_EQ(state->selectionAnchorId(), QStringLiteral("2"));
    state->closeViewer();

    commands->openInX()->trigger();
    EXPECT_EQ(platform.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://x.com/someone/status/2"))});

    commands->reprocess()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !toastLog.isEmpty(); }, 20000));
    EXPECT_EQ(toastLog, (QStringList{"sparkles | Reprocessing bookmark"}));

    commands->deleteBookmark()->trigger();
    // The deletion ends some time after the trigger, so the test waits for the list to shrink.
    ASSERT_TRUE(waitUntil([&] { return ids(state->bookmarks()).size() == 3; }, 20000));
    EXPECT_EQ(toastLog.last(), QStringLiteral("trash | Deleted 1 bookmark"));
    EXPECT_EQ(ids(state->bookmarks()), (QStringList{"1", "3", "4"}));
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{"1", "3", "4"}));
}

} // namespace

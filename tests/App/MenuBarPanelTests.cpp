/*
 * Checks the menu bar panel without an application behind it: the panel is told the server state
 * and the bookmark total and shows them as text, and its buttons answer with signals, which the
 * tests count.
 */
#include "Entry/MenuBarPanel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

namespace tallowpin {
namespace {

// A separator has no text of its own, so it appears as "---"; one comparison then covers the
// items, their order and their grouping.
QStringList itemTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

TEST(MenuBarPanelTest, ShowsTheEndpointAndTheLibraryThenItsThreeButtons)
{
    MenuBarPanel panel;
    EXPECT_EQ(
        itemTexts(*panel.menu()),
        (QStringList{"Server offline", "0 bookmarks", "---", "Open Tallowpin", "Sync Now", "---", "Quit Tallowpin"}));
    // The first two entries only inform, so they cannot be chosen.
    EXPECT_FALSE(panel.statusAction()->isEnabled());
    EXPECT_FALSE(panel.countAction()->isEnabled());

    panel.setServerState(true, 8484);
    panel.setTotal(12345);
    EXPECT_EQ(panel.statusAction()->text(), QStringLiteral("Online — listening on 8484"));
    EXPECT_EQ(panel.countAction()->text(), QStringLiteral("12345 bookmarks"));
    // The port is still passed, but it is not shown while the server is offline.
    panel.setServerState(false, 8484);
    panel.setTotal(1);
    EXPECT_EQ(panel.statusAction()->text(), QStringLiteral("Server offline"));
    EXPECT_EQ(panel.countAction()->text(), QStringLiteral("1 bookmarks"));
}

TEST(MenuBarPanelTest, ButtonsAskTheApplication)
{
    MenuBarPanel panel;
    QSignalSpy open(&panel, &MenuBarPanel::openRequested);
    QSignalSpy sync(&panel, &MenuBarPanel::syncRequested);
    QSignalSpy quit(&panel, &MenuBarPanel::quitRequested);
    panel.openAction()->trigger();
    panel.syncAction()->trigger();
    // A second trigger must ask again, so the count below is 2.
    panel.syncAction()->trigger();
    panel.quitAction()->trigger();
    EXPECT_EQ(open.count(), 1);
    EXPECT_EQ(sync.count(), 2);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_FALSE(MenuBarPanel::icon().isNull());
}

}   // namespace
}   // namespace tallowpin

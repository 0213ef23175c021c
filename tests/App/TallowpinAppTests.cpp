#include "App/AppState.h"
#include "App/MenuBarPanel.h"
#include "App/MenuCommands.h"
#include "App/TallowpinApp.h"
#include "Platform/UpdateController.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "Views/MainWindow.h"
#include "Views/SettingsWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

namespace tallowpin {
namespace {

class TallowpinAppTest : public ::testing::Test {
protected:
    TallowpinAppTest()
    {
        auto fake = std::make_unique<test::FakePlatform>();
        platform = fake.get();
        app = std::make_unique<TallowpinApp>(
            std::move(fake), [](AppState& state) { return new MainWindow(state); },
            [](AppState& state) { return new SettingsWindow(state); });
    }
    ~TallowpinAppTest() override { QApplication::setQuitOnLastWindowClosed(true); }

    test::FakePlatform* platform = nullptr;
    std::unique_ptr<TallowpinApp> app;
};

TEST_F(TallowpinAppTest, TheMainWindowComesBackAfterItWasClosed)
{
    EXPECT_EQ(app->mainWindow()->windowTitle(), QStringLiteral("Tallowpin"));
    EXPECT_FALSE(app->mainWindow()->isVisible());
    app->launch();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->mainWindow()));

    app->mainWindow()->close();
    EXPECT_FALSE(app->mainWindow()->isVisible());
    QMainWindow* window = app->mainWindow();
    app->showMainWindow();
    EXPECT_EQ(app->mainWindow(), window) << "the same window with the same state comes back";
    EXPECT_TRUE(app->mainWindow()->isVisible());
    EXPECT_TRUE(app->updaterController().isStarted());
}

TEST_F(TallowpinAppTest, WithoutATrayClosingTheWindowQuits)
{
    app->launch();
    // The offscreen desktop has no system tray.
    EXPECT_FALSE(app->menuBarPanel().isInTray());
    EXPECT_FALSE(app->keepsRunningInTray());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

TEST_F(TallowpinAppTest, TheTrayLinesFollowTheState)
{
    const MenuBarPanel& panel = app->menuBarPanel();
    EXPECT_EQ(panel.statusAction()->text(), QStringLiteral("Server offline"));
    EXPECT_EQ(panel.countAction()->text(), QStringLiteral("0 bookmarks"));

    app->appState().setServerRunning(true);
    EXPECT_EQ(panel.statusAction()->text(), QStringLiteral("Online — listening on 8484"));
    SidebarCounts counts;
    counts.total = 42;
    counts.uncategorized = 40;
    app->appState().setCounts(counts);
    EXPECT_EQ(panel.countAction()->text(), QStringLiteral("42 bookmarks"));
    app->appState().setServerRunning(false);
    EXPECT_EQ(panel.statusAction()->text(), QStringLiteral("Server offline"));
}

TEST_F(TallowpinAppTest, TrayButtonsOpenAndQuit)
{
    app->menuBarPanel().openAction()->trigger();
    EXPECT_EQ(platform->mainWindowActivations, 1);
    app->menuBarPanel().quitAction()->trigger();
    EXPECT_EQ(platform->quitRequests, 1);
    app->commands().quit()->trigger();
    EXPECT_EQ(platform->quitRequests, 2);
}

TEST_F(TallowpinAppTest, SettingsOpenOnceAndComeToTheFront)
{
    EXPECT_EQ(app->settingsWindow(), nullptr);
    app->commands().settings()->trigger();
    QWidget* settings = app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    settings->close();
    app->showSettingsWindow();
    EXPECT_EQ(app->settingsWindow(), settings);
    EXPECT_TRUE(settings->isVisible());
}

} // namespace
} // namespace tallowpin

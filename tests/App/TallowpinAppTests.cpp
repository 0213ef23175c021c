#include "App/AppStateRoot.h"
#include "App/IngestSync.h"
#include "Entry/MenuBarPanel.h"
#include "Entry/MenuCommands.h"
#include "Entry/TallowpinApp.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Database/Database.h"
#include "Desktop/DesktopPlatform.h"
#include "Platform/SettingsStore.h"
#include "Sync/SyncServer.h"
#include "Desktop/UpdateController.h"
#include "support/FakePlatform.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "Views/MainWindow.h"
#include "Views/SettingsWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>

namespace tallowpin {
namespace {

// The application with its state pointed at a library in a temporary folder and an endpoint on a
// free port, so that showing the main window starts it without touching the user's library.
class TallowpinAppTest : public ::testing::Test {
protected:
    TallowpinAppTest()
    {
        SettingsStore::useDirectory(folder.path());
        // The library's recipe is current, so no re-embedding runs.
        SettingsStore::setInteger(QStringLiteral("embeddingRecipeVersion"), 3);
        makeApp(0);
    }

    // The application over the test's library folder, asking for `port` (none: the environment's or
    // the standard one).
    void makeApp(std::optional<quint16> port)
    {
        app.reset();
        AppState::Services services;
        services.dataFolder = dataFolder();
        services.port = port;
        services.visionCatchupWait = std::chrono::hours(1);
        auto fake = std::make_unique<test::FakePlatform>();
        platform = fake.get();
        app = std::make_unique<TallowpinApp>(
            std::move(fake), [](AppState& state) { return new MainWindow(state); },
            [](AppState& state) { return new SettingsWindow(state); }, std::move(services));
    }

    QString dataFolder() const { return folder.filePath(QStringLiteral("data")); }
    ~TallowpinAppTest() override
    {
        app.reset();
        // Background tasks of the state hold the store; let them end before the folder goes.
        QThreadPool::globalInstance()->waitForDone(20000);
        QApplication::setQuitOnLastWindowClosed(true);
    }

    // Launches and waits until the endpoint listens and the first list is shown.
    void launchAndWait()
    {
        bool reloaded = false;
        // Disconnected before `reloaded` goes: later reloads must not write into a finished frame.
        const QMetaObject::Connection connection =
            QObject::connect(&app->appState(), &AppState::reloaded, &app->appState(), [&reloaded] { reloaded = true; });
        app->launch();
        const bool opened = app->appState().db() != nullptr;
        const bool shown =
            opened && test::waitUntil([&] { return reloaded && app->appState().serverRunning(); }, 20000);
        QObject::disconnect(connection);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(shown);
    }

    test::TempFolder folder;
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

TEST_F(TallowpinAppTest, EveryShowingStartsTheStateAndAFailedStartIsTriedAgain)
{
    AppStateRoot& state = app->appState();
    // A file stands where the library's folder should be: the first start fails.
    QFile blocker(dataFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    app->launch();
    EXPECT_FALSE(state.db());
    EXPECT_TRUE(state.serverError());
    EXPECT_FALSE(state.serverRunning());

    app->mainWindow()->close();
    ASSERT_TRUE(blocker.remove());   // the way is clear
    app->showMainWindow();
    ASSERT_TRUE(state.db()) << "the next showing starts it";
    ASSERT_TRUE(test::waitUntil([&] { return state.serverRunning(); }, 20000));
    EXPECT_EQ(state.serverError(), std::nullopt);
    const DatabaseQueue* opened = state.db();
    const SyncServer* listening = state.server();

    // Later showings find the library open and change nothing.
    app->mainWindow()->close();
    app->showMainWindow();
    EXPECT_EQ(state.db(), opened);
    EXPECT_EQ(state.server(), listening);
}

TEST_F(TallowpinAppTest, TheTrayLinesFollowTheState)
{
    const MenuBarPanel& panel = app->menuBarPanel();
    EXPECT_EQ(panel.statusAction()->text(), QStringLiteral("Server offline"));
    EXPECT_EQ(panel.countAction()->text(), QStringLiteral("0 bookmarks"));

    launchAndWait();
    AppStateRoot& state = app->appState();
    ASSERT_NE(state.server()->port(), 0);
    EXPECT_EQ(panel.statusAction()->text(),
              QStringLiteral("Online — listening on ") + QString::number(state.server()->port()));

    // The count line is the whole library, whatever the search shows.
    IngestPayload payload;
    payload.bookmarks = QList<IngestBookmark>();
    for (const char* id : {"101", "102", "103"}) {
        IngestBookmark incoming;
        incoming.id = QString::fromLatin1(id);
        incoming.text = QStringLiteral("cats");
        payload.bookmarks->append(incoming);
    }
    ASSERT_TRUE(test::waitFor(state.ingest().handleIngest(payload), 20000));
    // The list and the counts follow the answer.
    ASSERT_TRUE(test::waitUntil([&] { return state.counts().total == 3; }, 20000));
    EXPECT_EQ(panel.countAction()->text(), QStringLiteral("3 bookmarks"));
    bool reloaded = false;
    QObject receiver;   // goes before `reloaded`, and its connection with it
    QObject::connect(&state, &AppState::reloaded, &receiver, [&reloaded] { reloaded = true; });
    state.setSearchText(QStringLiteral("nothingmatchesthis"));
    ASSERT_TRUE(test::waitUntil([&] { return reloaded; }, 20000));
    EXPECT_EQ(state.totalMatching(), 0);
    EXPECT_EQ(panel.countAction()->text(), QStringLiteral("3 bookmarks"));

    state.setServerRunning(false);
    EXPECT_EQ(panel.statusAction()->text(), QStringLiteral("Server offline"));
}

TEST_F(TallowpinAppTest, TheTrayShowsTheStandardPortWhenNothingMovedIt)
{
    makeApp(std::nullopt);
    AppStateRoot& state = app->appState();
    const QByteArray saved = qgetenv("TALLOWPIN_PORT");
    qunsetenv("TALLOWPIN_PORT");
    state.setServerRunning(true);
    EXPECT_EQ(app->menuBarPanel().statusAction()->text(), QStringLiteral("Online — listening on 8484"));
    if (!saved.isNull())
        qputenv("TALLOWPIN_PORT", saved);
}

TEST_F(TallowpinAppTest, SyncNowRaisesTheEndpointsSyncFlag)
{
    launchAndWait();
    AppStateRoot& state = app->appState();
    EXPECT_FALSE(state.server()->wantsSync());
    app->menuBarPanel().syncAction()->trigger();
    EXPECT_TRUE(state.server()->wantsSync());
    ASSERT_FALSE(state.toasts().isEmpty());
    EXPECT_EQ(state.toasts().last().text, QStringLiteral("Sync requested — fresh bookmarks arrive shortly"));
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

// On the real desktop layer, "Open Tallowpin" brings back the one main window with its state.
TEST(TallowpinAppOnTheDesktopTest, OpenTallowpinShowsTheSameWindowAgain)
{
    // A file stands where the library's folder would be, so the showings open no library.
    test::TempFolder folder;
    QFile blocker(folder.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppState::Services services;
    services.dataFolder = blocker.fileName() + QStringLiteral("/data");
    TallowpinApp app(
        std::make_unique<DesktopPlatform>(), [](AppState& state) { return new MainWindow(state); },
        [](AppState& state) { return new SettingsWindow(state); }, std::move(services));
    QMainWindow* window = app.mainWindow();
    EXPECT_FALSE(window->isVisible());
    app.menuBarPanel().openAction()->trigger();
    EXPECT_TRUE(window->isVisible());
    window->close();
    EXPECT_FALSE(window->isVisible());
    app.menuBarPanel().openAction()->trigger();
    EXPECT_EQ(app.mainWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(&static_cast<MainWindow*>(window)->state(), &app.appState());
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

// "Settings…" brings a minimised settings window back, not only a closed one.
TEST_F(TallowpinAppTest, SettingsComeBackFromMinimised)
{
    app->commands().settings()->trigger();
    QWidget* settings = app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    settings->showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(settings->isMinimized());
    app->commands().settings()->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(settings->isMinimized());
    EXPECT_TRUE(settings->isVisible());
}

// The window's Delete and Backspace pass the text-field guard as the menu's keys do.
TEST_F(TallowpinAppTest, AReadOnlyTextFieldKeepsTheWindowsDeleteAndBackspace)
{
    launchAndWait();
    AppStateRoot& state = app->appState();
    QList<Bookmark> posts;
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
        Bookmark post;
        post.id = id;
        post.url = QStringLiteral("https://x.com/someone/status/") + id;
        post.capturedAt = QDateTime::currentDateTimeUtc();
        post.author.name = QStringLiteral("Someone");
        post.author.handle = QStringLiteral("someone");
        posts.append(post);
    }
    ASSERT_TRUE(test::waitFor(state.db()->submit([posts](Database& db) { db.upsert(posts); }), 20000));
    ASSERT_TRUE(test::waitFor(state.reload(), 20000));
    QApplication::setActiveWindow(app->mainWindow());
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    auto* window = static_cast<MainWindow*>(app->mainWindow());
    // Selectable text that cannot be edited, as the details column shows it.
    auto* text = new QTextEdit(window->middleColumn());
    text->setReadOnly(true);
    text->setPlainText(QStringLiteral("a post's text"));
    text->show();
    text->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([text] { return text->hasFocus(); }));
    state.setSelectedIds({QStringLiteral("a")});

    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Delete);
    QTest::qWait(150);
    EXPECT_EQ(state.bookmarks().size(), 2);
    EXPECT_EQ(state.selectedIds(), QSet<QString>{QStringLiteral("a")});

    // Away from the field the same key deletes the selection.
    window->middleColumn()->setFocusPolicy(Qt::StrongFocus);
    window->middleColumn()->setFocus();
    QTest::keyClick(window->middleColumn(), Qt::Key_Backspace);
    EXPECT_TRUE(test::waitUntil([&] { return state.bookmarks().size() == 1; }, 20000));
}

TEST_F(TallowpinAppTest, AnUnreadableSettingsFileIsMovedAsideAndNeverWrittenOver)
{
    const QString path = SettingsStore::filePath();
    // The user's keys with the closing brace missing; then a second such file, when the first one's
    // aside name is taken already.
    const QByteArray damaged[] = {
        "{\n  \"aiEnabled\": false,\n  \"soundName\": \"Glass\",\n  \"translateTarget\": \"de\"\n",
        "[\"not an object\"]"};
    const QString aside[] = {path + QStringLiteral(".unreadable"), path + QStringLiteral(".unreadable.2")};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        app.reset();
        ASSERT_TRUE(test::writeFile(path, damaged[i]));
        makeApp(0);
        launchAndWait();
        AppStateRoot& state = app->appState();
        // The application runs on defaults and writes settings as it goes.
        EXPECT_TRUE(state.aiEnabled());
        EXPECT_EQ(state.soundName(), QStringLiteral("Pop"));
        SettingsStore::setInteger(QStringLiteral("embeddingRecipeVersion"), 3);
        SettingsStore::sync();

        EXPECT_EQ(test::readFile(aside[i]), damaged[i]) << "the set-aside file holds the original bytes";
        EXPECT_EQ(SettingsStore::integerReading(QStringLiteral("embeddingRecipeVersion")), 3);
        EXPECT_NE(test::readFile(path), damaged[i]);
        QList<Toast> lasting;
        for (const Toast& toast : state.toasts()) {
            if (toast.lasting)
                lasting.append(toast);
        }
        ASSERT_EQ(lasting.size(), 1);
        EXPECT_TRUE(lasting.front().text.contains(aside[i])) << lasting.front().text.toStdString();
    }
    EXPECT_EQ(test::readFile(aside[0]), damaged[0]);

    // A readable file, even with values of the wrong type, stays where it is and says nothing.
    app.reset();
    const QByteArray typed = "{\"aiEnabled\": \"yes\", \"soundName\": 7}";
    ASSERT_TRUE(test::writeFile(path, typed));
    makeApp(0);
    EXPECT_EQ(test::readFile(path), typed);
    EXPECT_TRUE(app->appState().toasts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".unreadable.3")));
}

}   // namespace
}   // namespace tallowpin

/*
 * Runs the whole application on a fake platform and sends it key presses, to see which reach the
 * window and which stay with a text field. The fixture redirects settings and data to a temporary
 * folder; launchWithPosts then launches, waits for the first reload, stores posts through the
 * database queue and reloads. The test reads the outcome from the loaded list and the selection in
 * AppState.
 */
#include "App/AppState.h"
#include "App/TallowpinApp.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Platform/SettingsStore.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"
#include "Views/MainWindow.h"
#include "Views/SettingsWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>

namespace tallowpin {
namespace {

using test::waitFor;
using test::waitUntil;

// The window's Delete, Backspace and Escape in the running application, where the text-field guard
// sits between the keys and the window.
class MainWindowKeysTest : public ::testing::Test {
protected:
    MainWindowKeysTest()
    {
        // The settings folder is redirected before the application is built, so the settings
        // written here and read while it starts come from the temporary folder.
        SettingsStore::setDirectoryForTesting(folder.path());
        SettingsStore::setInteger(QStringLiteral("embeddingRecipeVersion"), 3);
        auto fake = std::make_unique<test::FakePlatform>();
        app = std::make_unique<TallowpinApp>(
            std::move(fake), [](AppState& state) { return new MainWindow(state); },
            [](AppState& state) { return new SettingsWindow(state); });
        AppState& state = app->appState();
        state.setDataFolderForTesting(folder.filePath(QStringLiteral("data")));
        state.setEndpointPortForTesting(0);
        // An hour is far longer than the test runs, so this wait cannot end in the middle of it.
        state.setVisionCatchupWaitForTesting(std::chrono::hours(1));
    }
    ~MainWindowKeysTest() override
    {
        // The application goes first, while the temporary folder still exists. The pool's threads
        // then get up to 20 seconds to finish, because folder is destroyed only after this body.
        app.reset();
        QThreadPool::globalInstance()->waitForDone(20000);
        // This flag belongs to the whole process, so it is put back to Qt's default for the tests
        // that follow.
        QApplication::setQuitOnLastWindowClosed(true);
    }

    void launchWithPosts(const QStringList& ids)
    {
        AppState& state = app->appState();
        // Connected before launch, so that a reload signalled during the launch itself is not
        // missed.
        bool reloaded = false;
        const QMetaObject::Connection connection =
            QObject::connect(&state, &AppState::reloaded, &state, [&reloaded] { reloaded = true; });
        app->launch();
        ASSERT_TRUE(state.db());
        const bool started = waitUntil([&] { return reloaded; }, 20000);
        // The lambda writes to a local variable, so it is disconnected before the function can
        // return; a later reload would otherwise write to a flag that is gone.
        QObject::disconnect(connection);
        ASSERT_TRUE(started);
        QList<Bookmark> posts;
        for (const QString& id : ids) {
            Bookmark post;
            post.id = id;
            post.url = QStringLiteral("https://x.com/someone/status/") + id;
            post.text = QStringLiteral("a post");
            post.capturedAt = QDateTime::currentDateTimeUtc();
            post.author.name = QStringLiteral("Someone");
            post.author.handle = QStringLiteral("someone");
            posts.append(post);
        }
        ASSERT_TRUE(waitFor(state.db()->submit([posts](Database& db) { db.upsert(posts); }), 20000));
        ASSERT_TRUE(waitFor(state.reload(), 20000));
        // Qt gives a widget the keyboard focus only in an active window, and the key checks depend
        // on that focus.
        QApplication::setActiveWindow(app->mainWindow());
        ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    }

    test::TempFolder folder;
    std::unique_ptr<TallowpinApp> app;
};

TEST_F(MainWindowKeysTest, AReadOnlyTextFieldKeepsDeleteAndBackspace)
{
    launchWithPosts({QStringLiteral("a"), QStringLiteral("b")});
    AppState& state = app->appState();
    auto* window = static_cast<MainWindow*>(app->mainWindow());
    // Selectable text that cannot be edited, as the details column shows it.
    auto* text = new QTextEdit(window->middleColumn());
    text->setReadOnly(true);
    text->setPlainText(QStringLiteral("a post's text"));
    text->show();
    text->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([text] { return text->hasFocus(); }));
    state.setSelectedIds({QStringLiteral("a")});

    // A read-only field has no edit to make of either key, and post "a" is selected, so a key that
    // got past the field would have something to delete.
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClick(text, Qt::Key_Delete);
    // A deletion would show up some time after the key, so the test waits before it concludes that
    // none happened.
    QTest::qWait(150);
    EXPECT_EQ(state.bookmarks().size(), 2);
    EXPECT_EQ(state.selectedIds(), QSet<QString>{QStringLiteral("a")});

    // Away from the field the same key deletes the selection.
    window->middleColumn()->setFocusPolicy(Qt::StrongFocus);
    window->middleColumn()->setFocus();
    QTest::keyClick(window->middleColumn(), Qt::Key_Backspace);
    // One of the two posts goes, which shows that the key does delete here and that the unchanged
    // list above was the field's doing.
    EXPECT_TRUE(waitUntil([&] { return state.bookmarks().size() == 1; }, 20000));
}

} // namespace
} // namespace tallowpin

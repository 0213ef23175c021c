#pragma once

#include "App/AppState.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Platform/SettingsStore.h"
#include "support/FakePlatform.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>

#include <memory>

namespace tallowpin::test {

// A state object over a real store in a temporary folder, with the preferences in that folder too.
class AppStateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        SettingsStore::setDirectoryForTesting(folder.path());
    }

    // A state without a store, as the application creates it, with the given services.
    AppState& makeState(AppState::Timings timings = fastTimings(), AppState::Services services = {})
    {
        state = std::make_unique<AppState>(platform, timings, std::move(services));
        return *state;
    }

    // A state with an opened store, as after a successful start.
    AppState& makeStateWithStore(AppState::Timings timings = fastTimings(), AppState::Services services = {})
    {
        services.store = openStore(folder.filePath(QStringLiteral("tallowpin.sqlite")));
        return makeState(timings, std::move(services));
    }

    static std::shared_ptr<DatabaseQueue> openStore(const QString& path)
    {
        return std::make_shared<DatabaseQueue>(std::make_unique<Database>(path));
    }

    static AppState::Timings fastTimings()
    {
        AppState::Timings timings;
        timings.toastLifetime = std::chrono::milliseconds(150);
        return timings;
    }

    // Runs `job` on the store and waits for it.
    template <typename F>
    auto onStore(F job)
    {
        using R = std::invoke_result_t<F&, Database&>;
        auto future = state->db()->submit(std::move(job));
        EXPECT_TRUE(waitFor(future, 20000));
        if constexpr (!std::is_void_v<R>)
            return future.result();
    }

    // Runs a store job that may throw; a failure fails the test.
    template <typename F>
    void onStoreChecked(F job)
    {
        auto future = state->db()->attempt(std::move(job));
        ASSERT_TRUE(waitFor(future, 20000));
        ASSERT_TRUE(future.result().ok()) << future.result().error.toStdString();
    }

    void store(const QList<Bookmark>& posts)
    {
        onStoreChecked([posts](Database& db) { db.upsert(posts); });
    }

    void storeCategories(const QList<Category>& categories)
    {
        onStoreChecked([categories](Database& db) {
            for (const Category& category : categories)
                db.saveCategory(category);
        });
    }

    void sql(const QString& statement, const Database::Values& values = {})
    {
        onStoreChecked([statement, values](Database& db) { db.run(statement, values); });
    }

    // Awaits the state's own future (a reload or a board refresh).
    void await(const QFuture<void>& future) { ASSERT_TRUE(waitFor(future, 20000)); }

    // A post captured `minutesAgo` before a fixed moment; newer posts have smaller numbers.
    static Bookmark post(const QString& id, int minutesAgo, const QString& text = QStringLiteral("a post"))
    {
        static const QDateTime base = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
        Bookmark bookmark;
        bookmark.id = id;
        bookmark.url = QStringLiteral("https://x.com/someone/status/") + id;
        bookmark.text = text;
        bookmark.capturedAt = base.addSecs(-60LL * minutesAgo);
        bookmark.createdAt = bookmark.capturedAt;
        bookmark.author.name = QStringLiteral("Someone");
        bookmark.author.handle = QStringLiteral("someone");
        return bookmark;
    }

    static Bookmark withPhoto(Bookmark bookmark)
    {
        bookmark.media.append(MediaItem{QStringLiteral("photo"), QStringLiteral("https://pbs.example/") + bookmark.id,
                                        std::nullopt, 100, 100, std::nullopt, std::nullopt});
        return bookmark;
    }

    static Bookmark withVideo(Bookmark bookmark)
    {
        bookmark.media.append(MediaItem{QStringLiteral("video"), QStringLiteral("https://pbs.example/v") + bookmark.id,
                                        QStringLiteral("https://video.example/") + bookmark.id + QStringLiteral(".mp4"),
                                        100, 100, std::nullopt, std::nullopt});
        return bookmark;
    }

    static QStringList ids(const QList<Bookmark>& posts)
    {
        QStringList result;
        for (const Bookmark& bookmark : posts)
            result.append(bookmark.id);
        return result;
    }

    TempFolder folder;
    FakePlatform platform;
    std::unique_ptr<AppState> state;
};

} // namespace tallowpin::test

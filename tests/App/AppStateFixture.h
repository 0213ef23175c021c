#pragma once

#include "App/AppStateRoot.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Platform/SettingsStore.h"
#include "support/FakePlatform.h"
#include "support/TestRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

namespace tallowpin::test {

// A state object over a real store in a temporary folder, with the preferences in that folder too.
class AppStateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        SettingsStore::useDirectory(folder.path());
    }

    // A state without a store, as the application creates it, with the given services.
    AppStateRoot& makeState(AppState::Timings timings = fastTimings(), AppState::Services services = {})
    {
        state = std::make_unique<AppStateRoot>(platform, timings, std::move(services));
        return *state;
    }

    // A state with an opened store, as after a successful start.
    AppStateRoot& makeStateWithStore(AppState::Timings timings = fastTimings(), AppState::Services services = {})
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

    std::optional<Bookmark> stored(const QString& id)
    {
        return onStore([id](Database& db) { return db.fetchOne(id); });
    }

    // The post as the state shows it now.
    std::optional<Bookmark> loaded(const QString& id) const
    {
        for (const Bookmark& bookmark : state->bookmarks()) {
            if (bookmark.id == id)
                return bookmark;
        }
        return std::nullopt;
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        for (const Toast& toast : state->toasts())
            texts.append(toast.text);
        return texts;
    }

    // Awaits the state's own future (a reload or a board refresh).
    void await(const QFuture<void>& future) { ASSERT_TRUE(waitFor(future, 20000)); }

    static Bookmark withPhoto(Bookmark bookmark)
    {
        bookmark.media.append(photoItem(QStringLiteral("https://pbs.example/") + bookmark.id, 100, 100));
        return bookmark;
    }

    static Bookmark withVideo(Bookmark bookmark)
    {
        bookmark.media.append(videoItem(QStringLiteral("https://pbs.example/v") + bookmark.id,
                                        QStringLiteral("https://video.example/") + bookmark.id + QStringLiteral(".mp4"),
                                        100, 100));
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
    std::unique_ptr<AppStateRoot> state;
};

}   // namespace tallowpin::test

#pragma once

#include "App/AppState.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Intelligence/Pipeline.h"
#include "Platform/SettingsStore.h"
#include "support/FakePlatform.h"
#include "support/PipelineTesting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <memory>

namespace tallowpin::test {

// A state object started the way the application starts it, on a library in a temporary folder,
// with its endpoint on a free port and its preferences in the temporary folder too. The vision
// catch-up waits an hour unless a test shortens it, so it stays out of the way.
class StartedStateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        SettingsStore::setDirectoryForTesting(folder.path());
        // The library's recipe is current unless a test says otherwise, so no re-embedding runs.
        SettingsStore::setInteger(QStringLiteral("embeddingRecipeVersion"), 3);
    }

    void TearDown() override
    {
        state.reset();
        // Background tasks of the state hold the store; let them end before the folder goes.
        QThreadPool::globalInstance()->waitForDone(20000);
    }

    QString dataFolder() const { return folder.filePath(QStringLiteral("data")); }
    QString libraryPath() const { return dataFolder() + QStringLiteral("/tallowpin.sqlite"); }

    // The test's folder, port and waits.
    AppState::Services services() const
    {
        AppState::Services services;
        services.dataFolder = dataFolder();
        services.port = 0;
        services.visionCatchupWait = std::chrono::hours(1);
        // Enrichment reaches nothing outside the machine.
        services.pipelineSteps = sharedOfflinePipelineSteps();
        return services;
    }

    // A state that has not started yet, with the test's folder, port and waits unless `services` differ.
    AppState& makeState() { return makeState(services()); }
    AppState& makeState(AppState::Services services)
    {
        AppState::Timings timings;
        timings.toastLifetime = std::chrono::minutes(10);   // notices stay until the test reads them
        state = std::make_unique<AppState>(platform, timings, std::move(services));
        return *state;
    }

    // Starts the state and waits for the start-up task's first list.
    AppState& startState()
    {
        if (!state)
            makeState();
        bool reloaded = false;
        const QMetaObject::Connection connection =
            QObject::connect(state.get(), &AppState::reloaded, state.get(), [&reloaded] { reloaded = true; });
        state->start();
        EXPECT_TRUE(state->db());
        EXPECT_TRUE(waitUntil([&] { return reloaded; }, 20000));
        QObject::disconnect(connection);
        return *state;
    }

    // Writes posts into the library before the state opens it.
    void seedLibrary(const QList<Bookmark>& posts, const QStringList& statements = {})
    {
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        Database db(libraryPath());
        db.upsert(posts);
        for (const QString& statement : statements)
            db.execRaw(statement);
    }

    // Runs `job` on the started state's store and waits for it.
    template <typename F>
    auto onStore(F job)
    {
        using R = std::invoke_result_t<F&, Database&>;
        auto future = state->db()->submit(std::move(job));
        EXPECT_TRUE(waitFor(future, 20000));
        if constexpr (!std::is_void_v<R>)
            return future.result();
    }

    std::optional<Bookmark> stored(const QString& id)
    {
        return onStore([id](Database& db) { return db.fetchOne(id); });
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        for (const Toast& toast : state->toasts())
            texts << toast.text;
        return texts;
    }

public:
    // A post captured `minutesAgo` before a fixed moment; newer posts have smaller numbers.
    static Bookmark post(const QString& id, int minutesAgo, const QString& text = QStringLiteral("a post"))
    {
        static const QDateTime base = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
        Bookmark bookmark;
        bookmark.id = id;
        bookmark.url = QStringLiteral("https://x.com/someone/status/") + id;
        bookmark.text = text;
        bookmark.capturedAt = base.addSecs(-60LL * minutesAgo);
        bookmark.author.name = QStringLiteral("Someone");
        bookmark.author.handle = QStringLiteral("someone");
        return bookmark;
    }

    static Bookmark done(Bookmark bookmark)
    {
        bookmark.status = EnrichmentStatus::done;
        return bookmark;
    }

    // A done post in language `lang`.
    static Bookmark foreign(const QString& id, int minutesAgo, const QString& lang, const QString& text)
    {
        Bookmark b = done(post(id, minutesAgo, text));
        b.lang = lang;
        return b;
    }

    static MediaItem media(const QString& type, std::optional<QString> video = std::nullopt,
                           std::optional<QString> localPath = std::nullopt)
    {
        return MediaItem{type, QStringLiteral("https://pbs.example/") + type, std::move(video), 100, 100, std::nullopt,
                         std::move(localPath)};
    }

protected:
    TempFolder folder;
    FakePlatform platform;
    std::unique_ptr<AppState> state;
};

} // namespace tallowpin::test

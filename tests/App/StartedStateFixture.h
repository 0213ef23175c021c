#pragma once

#include "AppStateFixture.h"

#include "Intelligence/Pipeline.h"
#include "support/PipelineTesting.h"

#include <QDir>
#include <QTest>
#include <QThreadPool>

namespace tallowpin::test {

// A state object started the way the application starts it, on a library in a temporary folder,
// with its endpoint on a free port and its preferences in the temporary folder too. The vision
// catch-up waits an hour unless a test shortens it, so it stays out of the way.
class StartedStateFixture : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        if (HasFatalFailure())
            return;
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
    AppStateRoot& makeState() { return makeState(services()); }
    AppStateRoot& makeState(AppState::Services services)
    {
        AppState::Timings timings;
        timings.toastLifetime = std::chrono::minutes(10);   // notices stay until the test reads them
        return AppStateFixture::makeState(timings, std::move(services));
    }

    // Starts the state and waits for the start-up task's first list.
    AppStateRoot& startState()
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

    static Bookmark done(Bookmark bookmark)
    {
        bookmark.status = EnrichmentStatus::done;
        return bookmark;
    }

    // A done post in language `lang`.
    static Bookmark foreign(const QString& id, int minutesAgo, const QString& lang, const QString& text)
    {
        return PostBuilder(id)
            .minutesAgo(minutesAgo)
            .createdWhenCaptured()
            .text(text)
            .lang(lang)
            .status(EnrichmentStatus::done);
    }

    static MediaItem media(const QString& type, std::optional<QString> video = std::nullopt,
                           std::optional<QString> localPath = std::nullopt)
    {
        MediaItem item = mediaItem(type, QStringLiteral("https://pbs.example/") + type, 100, 100);
        item.video = std::move(video);
        item.localPath = std::move(localPath);
        return item;
    }
};

}   // namespace tallowpin::test

#include "StartedStateFixture.h"

#include "App/IdleChains.h"

#include "Intelligence/EmbeddingService.h"
#include "Platform/SettingsKeys.h"
#include "Platform/SpeechRecognizer.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "support/TestImages.h"

#include <QSemaphore>

using namespace tallowpin;
using namespace tallowpin::test;

class AppStateMaintenance : public StartedStateFixture {
protected:
    // Starts the state with a short catch-up wait and gathers every batch queued as a revision.
    void startWatchingRevisions(std::chrono::milliseconds wait)
    {
        AppState::Services quick = services();
        quick.visionCatchupWait = wait;
        makeState(std::move(quick));
        startState();
        QObject::connect(state.get(), &AppState::enrichmentQueued, state.get(),
                         [this](const QStringList& ids, bool, bool revising) {
                             if (revising)
                                 revisions << ids;
                         });
    }

    QList<QStringList> revisions;

    // Posts the language model filed alone, with a photo: candidates of the vision catch-up.
    void seedCatchupCandidates(int count)
    {
        QList<Bookmark> posts;
        for (int i = 0; i < count; ++i) {
            Bookmark b = done(post(QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')), i));
            b.media = {media("photo")};
            posts << b;
        }
        seedLibrary(posts, {QStringLiteral("UPDATE bookmark SET decided_by = 'fm', category_source = 'ai'")});
        // The catch-up revises only while the vision step is on.
        SettingsKeys::write(SettingsKeys::visionEnabled, true);
    }
};

TEST_F(AppStateMaintenance, VisionCatchupRevisesTwentyAtATimeUntilNoneIsLeft)
{
    seedCatchupCandidates(45);
    AppState::Services quick = services();
    quick.visionCatchupWait = std::chrono::milliseconds(10);
    makeState(std::move(quick));
    QList<int> remaining;
    QObject::connect(state.get(), &AppState::visionCatchupRemainingChanged, state.get(),
                     [&] { remaining << state->visionCatchupRemaining(); });
    QList<QStringList> batches;
    QObject::connect(state.get(), &AppState::enrichmentQueued, state.get(),
                     [&](const QStringList& ids, bool priority, bool revising) {
                         EXPECT_FALSE(priority);
                         EXPECT_TRUE(revising);
                         batches << ids;
                     });
    startState();
    // Nothing was pending, so nothing drained: the catch-up waits for the queue to drain once.
    QTest::qWait(30);
    EXPECT_TRUE(batches.isEmpty());

    state->idleChains().scheduleVisionCatchup();
    EXPECT_TRUE(state->visionCatchupRunning());
    ASSERT_TRUE(waitUntil([&] { return remaining.size() == 4 && !state->visionCatchupRunning(); }, 30000));
    EXPECT_EQ(remaining, (QList<int>{45, 25, 5, 0}));
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[0].size(), 20);
    EXPECT_EQ(batches[0].first(), QStringLiteral("c00"));   // newest first
    EXPECT_EQ(batches[1].first(), QStringLiteral("c20"));
    EXPECT_EQ(batches[2], (QStringList{"c40", "c41", "c42", "c43", "c44"}));
    EXPECT_EQ(state->visionCatchupAttempted().size(), 45);
}

TEST_F(AppStateMaintenance, TranscriptBackfillAsksTheTranscriptServiceForEveryVideoPost)
{
    TestHttpServer server;
    ASSERT_TRUE(server.isListening());
    Bookmark noAddress = done(post("noaddress", 2));
    noAddress.media = {media("video")};
    Bookmark noLanguage = done(post("nolanguage", 1));
    noLanguage.media = {media("video", server.url(QStringLiteral("/quiet.mp4")))};
    Bookmark english = done(post("english", 0));
    english.lang = QStringLiteral("en");
    english.media = {media("video", server.url(QStringLiteral("/gone.mp4")))};   // answers 404
    seedLibrary({english, noLanguage, noAddress});
    startState();

    QSignalSpy running(state.get(), &AppState::transcriptBackfillRunningChanged);
    state->idleChains().scheduleTranscriptBackfill();
    EXPECT_TRUE(state->transcriptBackfillRunning());
    state->idleChains().scheduleTranscriptBackfill();   // while one runs, nothing more
    ASSERT_TRUE(waitUntil([&] { return !state->transcriptBackfillRunning(); }, 20000));
    EXPECT_EQ(running.size(), 2);
    EXPECT_EQ(stored("noaddress")->transcript, QString());
    EXPECT_EQ(stored("nolanguage")->transcript, QString());   // no language: nothing to recognise in
    EXPECT_EQ(server.requestCount(QStringLiteral("/quiet.mp4")), 0);
    if (SpeechRecognizer::makeBuiltIn()->ensureAssets(QStringLiteral("en_US"))) {
        // Without the English speech model: nothing fetched, tried again later.
        EXPECT_FALSE(stored("english")->transcript);
        EXPECT_EQ(server.requestCount(QStringLiteral("/gone.mp4")), 0);
    } else {
        // The download failed: the fetch policy never lets a post's video address reach this machine.
        EXPECT_EQ(stored("english")->transcript, QString());
        EXPECT_EQ(server.requestCount(QStringLiteral("/gone.mp4")), 0);
    }
}

TEST_F(AppStateMaintenance, ReembeddingRunsForAnyRecipeVersionButThree)
{
    const QString key = QStringLiteral("embeddingRecipeVersion");
    seedLibrary({done(post("a", 0, "words to embed")), done(post("blank", 1, "https://t.co/abc"))});
    for (const std::optional<qint64> version : {std::optional<qint64>(), std::optional<qint64>(4)}) {
        if (version)
            SettingsStore::setInteger(key, *version);
        else
            SettingsStore::remove(key);
        startState();
        ASSERT_TRUE(waitUntil([&] { return SettingsStore::integerReading(key) == 3; }, 20000));
        const auto expected = state->processServices().embeddings->vector(stored("a")->learningText()).result();
        ASSERT_TRUE(expected);
        EXPECT_EQ(onStore([](Database& db) { return db.embedding("a"); }), expected);
        EXPECT_FALSE(onStore([](Database& db) { return db.embedding("blank"); }));   // nothing to embed

        onStore([](Database& db) { db.run("UPDATE bookmark SET embedding = NULL"); });
        state.reset();
        QThreadPool::globalInstance()->waitForDone(20000);
    }
}

TEST_F(AppStateMaintenance, FeaturePrintBackfillLogsWhatItHandled)
{
    const QString image = folder.filePath("still.png");
    ASSERT_TRUE(writeFile(image, pngBytes(32, 24, Qt::darkCyan)));
    Bookmark still = done(post("still", 0));
    still.media = {media("video", QStringLiteral("https://video.example/1.mp4"), image)};
    Bookmark undownloaded = done(post("undownloaded", 1));
    undownloaded.media = {media("photo")};
    seedLibrary({still, undownloaded, done(post("text", 2))});

    LogCapture log;
    startState();
    const QString line = QStringLiteral("Tallowpin feature-print backfill: 1/2");
    ASSERT_TRUE(waitUntil([&] { return log.lines().contains(line); }, 20000)) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(onStore([](Database& db) { return db.featurePrint("still"); }));
}

TEST_F(AppStateMaintenance, VisionCatchupGivesWayToWorkThatArrivedDuringItsWait)
{
    seedCatchupCandidates(3);
    startWatchingRevisions(std::chrono::milliseconds(50));
    QList<QStringList>& revised = revisions;

    // The store is held, so the pipeline's workers cannot finish and ids stay waiting in its queue.
    auto gate = std::make_shared<QSemaphore>();
    const QFuture<void> held = state->db()->submit([gate](Database&) { gate->acquire(); });
    // Released on every way out, so a failed check never leaves the store held.
    const std::unique_ptr<QSemaphore, void (*)(QSemaphore*)> release(gate.get(), [](QSemaphore* g) { g->release(); });
    state->pipeline()->enqueue({"w1", "w2", "w3", "w4"}, false, false);
    ASSERT_TRUE(waitUntil([&] { return state->pipelinePending() > 0; }, 20000));

    state->idleChains().scheduleVisionCatchup();
    ASSERT_TRUE(waitUntil([&] { return !state->visionCatchupRunning(); }, 20000));
    EXPECT_TRUE(revised.isEmpty());
    EXPECT_EQ(state->visionCatchupRemaining(), 0);   // the run ended before counting anything
    EXPECT_TRUE(state->visionCatchupAttempted().isEmpty());

    // Once the queue drains, a new run takes the candidates up.
    gate->release();
    ASSERT_TRUE(waitFor(held, 20000));
    ASSERT_TRUE(waitUntil([&] { return !revised.isEmpty(); }, 20000));
    EXPECT_EQ(revised.first(), (QStringList{"c00", "c01", "c02"}));
    EXPECT_EQ(state->visionCatchupRemaining(), 3);
}

TEST_F(AppStateMaintenance, TheVisionSettingDecidesBetweenTheCatchupAndTheTranscriptBackfill)
{
    // A post the language model filed alone with a photo, and a video post whose video has no address
    // (the backfill stores the empty transcript without any download).
    Bookmark filed = done(post("filed", 1));
    filed.media = {media("photo")};
    Bookmark clip = done(post("clip", 0));
    clip.media = {media("video")};
    seedLibrary({clip, filed},
                {QStringLiteral("UPDATE bookmark SET decided_by = 'fm', category_source = 'ai' "
                                "WHERE id = 'filed'")});
    startWatchingRevisions(std::chrono::milliseconds(10));
    QList<QStringList>& revised = revisions;

    // Vision on: the catch-up takes the post up, and the backfill waits for it.
    state->setVisionEnabled(true);
    state->idleChains().scheduleTranscriptBackfill();
    ASSERT_TRUE(waitUntil([&] { return !state->transcriptBackfillRunning(); }, 20000));
    EXPECT_FALSE(stored("clip")->transcript);
    // The revision is counted as waiting and then as taken (two reports); only after the second is the
    // pipeline done with it, and the catch-up that its drain starts must have ended too.
    QSignalSpy pendingReports(state.get(), &AppState::pipelinePendingChanged);
    state->idleChains().scheduleVisionCatchup();
    ASSERT_TRUE(waitUntil([&] { return !revised.isEmpty(); }, 20000));
    EXPECT_EQ(revised.first(), QStringList{QStringLiteral("filed")});
    EXPECT_EQ(state->visionCatchupRemaining(), 1);
    ASSERT_TRUE(waitUntil(
        [&] { return pendingReports.count() >= 2 && !state->visionCatchupRunning() && state->pipelinePending() == 0; },
        20000));

    // Vision off: the catch-up selects nothing, and the same post no longer holds the backfill back.
    state->setVisionEnabled(false);
    state->setVisionCatchupAttempted({});
    revised.clear();
    state->idleChains().scheduleVisionCatchup();
    ASSERT_TRUE(waitUntil([&] { return !state->visionCatchupRunning(); }, 20000));
    QTest::qWait(50);
    EXPECT_TRUE(revised.isEmpty());
    EXPECT_EQ(state->visionCatchupRemaining(), 0);
    EXPECT_TRUE(state->visionCatchupAttempted().isEmpty());
    ASSERT_EQ(stored("filed")->decidedBy, QStringLiteral("fm"));
    state->idleChains().scheduleTranscriptBackfill();
    ASSERT_TRUE(waitUntil([&] { return stored("clip")->transcript.has_value(); }, 20000));
    EXPECT_EQ(stored("clip")->transcript, QString());
}

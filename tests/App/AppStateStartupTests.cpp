/*
 * Takes an AppState through its start-up and checks what becomes visible and when: the library
 * opens, the pipeline and the endpoint come up, and a later main-thread task loads the categories,
 * queues pending posts and checks the search index. A test first puts the library, the settings or
 * the environment in place, then starts the state and reads the outcome. Spies and slots are
 * attached between makeState() and the start, or they would miss the signals of the start itself.
 * Whatever arrives through the event loop is awaited with waitUntil(), while the absence of an
 * effect is checked after a short wait.
 */
#include "StartedStateFixture.h"

#include "App/IngestSync.h"

#include "Sync/SyncServer.h"
#include "support/TestImages.h"

#include <QFile>
#include <QSemaphore>
#include <QFileInfo>
#include <QTcpServer>
#include <QTimer>

#include <chrono>
#include <thread>

using namespace tallowpin;
using namespace tallowpin::test;

class AppStateStartup : public StartedStateFixture {};

TEST_F(AppStateStartup, OpensTheLibraryStartsTheEndpointAndRunsTheStartupTask)
{
    makeState();
    // Has to be attached before the start, whose single change it counts; the later start() must
    // add none.
    QSignalSpy serverChanges(state.get(), &AppState::serverChanged);
    startState();
    EXPECT_TRUE(QFileInfo(libraryPath()).isFile());
    EXPECT_TRUE(state->pipeline());
    ASSERT_TRUE(state->server());
    EXPECT_TRUE(state->serverRunning());
    EXPECT_FALSE(state->serverError());
    EXPECT_NE(state->server()->port(), 0);
    EXPECT_EQ(state->ingest().endpointPort(), state->server()->port());   // asked for any port, tells the one it got
    // The default categories were seeded into the empty library and loaded.
    EXPECT_TRUE(waitUntil([&] { return !state->categories().isEmpty(); }));

    // Showing the window again changes nothing: one store, one pipeline, one endpoint.
    DatabaseQueue* db = state->db();
    // Like the store's pointer above, held only to compare addresses: a second start() that built
    // anything anew would return a different one.
    Pipeline* pipeline = state->pipeline();
    SyncServer* server = state->server();
    state->start();
    EXPECT_EQ(state->db(), db);
    EXPECT_EQ(state->pipeline(), pipeline);
    EXPECT_EQ(state->server(), server);
    EXPECT_EQ(serverChanges.size(), 1);
}

TEST_F(AppStateStartup, TheEndpointListensBeforeTheStartupTaskRuns)
{
    makeState();
    // Nothing between this call and the checks below runs the event loop, so empty categories show
    // that the task is still waiting; waitUntil() then lets it run.
    state->start();
    // start() has returned, and no main-thread task has run yet.
    EXPECT_TRUE(state->serverRunning());
    EXPECT_TRUE(state->db());
    EXPECT_TRUE(state->categories().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !state->categories().isEmpty(); }));
}

TEST_F(AppStateStartup, TheStateMayGoWhileItsStartUpWaitsForTheStore)
{
    // The start-up task is under way behind a job that holds the store; the state goes, and the
    // store finishes the held job and the first step only afterwards, with nobody left to answer.
    // The process lives and the store ends on the main thread.
    makeState();
    state->start();
    ASSERT_TRUE(state->db());
    // Starts with no permits, so the job blocks until the release. The job refers to this local,
    // so the test must not return while the job still uses it.
    QSemaphore held;
    (void)state->db()->submit([&held](Database&) { held.acquire(); });
    QCoreApplication::processEvents();   // the start-up task queues its first step behind the held job
    // The release comes from a second thread because the main thread is busy destroying the state.
    // The delay of 100 ms lets state.reset() begin while the job is still held.
    std::thread releaser([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held.release();
    });
    state.reset();
    // A std::thread that is destroyed while still joinable ends the process, so the join is
    // required.
    releaser.join();
    QThreadPool::globalInstance()->waitForDone(20000);
    // Getting here is the result: a failure would show as a crash or a hang, not as a wrong value.
    SUCCEED();
}

TEST_F(AppStateStartup, PortTakenLeavesTheEndpointOffAndTheRestRunning)
{
    QTcpServer squatter;
    // Port 0 lets the system pick a free port, and the socket keeps it occupied until the test
    // ends.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    AppState::Services taken = services();
    taken.port = squatter.serverPort();
    makeState(std::move(taken));
    startState();

    ASSERT_TRUE(state->serverError());
    const QString prefix = QStringLiteral("Port %1 unavailable: ").arg(squatter.serverPort());
    EXPECT_TRUE(state->serverError()->startsWith(prefix)) << state->serverError()->toStdString();
    EXPECT_GT(state->serverError()->size(), prefix.size());   // the system's reason follows
    EXPECT_FALSE(state->serverRunning());
    EXPECT_FALSE(state->server());
    EXPECT_TRUE(state->pipeline());
    EXPECT_TRUE(waitUntil([&] { return !state->categories().isEmpty(); }));

    // A sync request still shows its notice.
    state->ingest().requestExtensionSync();
    // Exactly one toast also shows that the occupied port itself put none on show.
    EXPECT_EQ(state->toasts().size(), 1);
}

TEST_F(AppStateStartup, AFailedStartStartsNothingAndIsTriedAgain)
{
    const QString file = folder.filePath("occupied");
    const QString unopenable = folder.filePath("unopenable");

    // Each library folder is blocked by something in its way: a file, or a folder where the library
    // file should be.
    struct Case {
        QString folder;
        QString errorPart;
        // What is created in the way before the first start and removed again before the second.
        QString blocker;
        bool blockerIsFolder;
    };
    // In the first case the data folder would lie below a plain file, in the second it is that
    // file, and in the third the folder can exist but the library's own path is a folder, so only
    // opening the database fails.
    const Case cases[] = {
        {file + "/Tallowpin", QStringLiteral("Not a directory"), file, false},
        {file, QStringLiteral("Not a directory"), file, false},
        {unopenable, QStringLiteral("DB open failed: "), unopenable + "/tallowpin.sqlite", true},
    };
    for (const Case& c : cases) {
        // mkpath() also creates the parent, which is the data folder of this case.
        if (c.blockerIsFolder)
            ASSERT_TRUE(QDir().mkpath(c.blocker));
        else
            ASSERT_TRUE(writeFile(c.blocker, "a file, not a folder"));
        AppState::Services blocked = services();
        blocked.dataFolder = c.folder;
        makeState(std::move(blocked));
        state->start();
        ASSERT_TRUE(state->serverError()) << c.folder.toStdString();
        EXPECT_TRUE(state->serverError()->contains(c.errorPart)) << state->serverError()->toStdString();
        EXPECT_FALSE(state->db());
        EXPECT_FALSE(state->pipeline());
        EXPECT_FALSE(state->server());
        EXPECT_FALSE(state->serverRunning());
        // Runs the event loop for a moment, so that a task queued by mistake would get its chance
        // to load categories.
        QTest::qWait(20);
        EXPECT_TRUE(state->categories().isEmpty());   // no start-up task

        // The next appearance of the window, once the way is clear, tries again, in full.
        ASSERT_TRUE(c.blockerIsFolder ? QDir(c.blocker).removeRecursively() : QFile::remove(c.blocker));
        // The same state object is started again, so the checks below also cover that the earlier
        // error is cleared.
        startState();
        EXPECT_TRUE(state->db());
        EXPECT_TRUE(state->serverRunning());
        EXPECT_FALSE(state->serverError());
        state.reset();
        // Background tasks of the state hold the store; let them end before its folder goes.
        QThreadPool::globalInstance()->waitForDone(20000);
        // By now the path that began as a plain file is a folder holding the library. Removing it
        // lets the next case write a plain file there again.
        ASSERT_TRUE(QDir(c.folder == unopenable ? unopenable : file).removeRecursively());
    }
}

TEST_F(AppStateStartup, PendingPostsAreQueuedAfterTheClassificationSwitch)
{
    Bookmark processing = post("processing", 1);
    // A post still marked as processing when the library opens counts as pending, just like one
    // never begun.
    processing.status = EnrichmentStatus::processing;
    seedLibrary({post("older", 3), done(post("finished", 2)), processing, post("newest", 0)});
    SettingsStore::setBoolean(QStringLiteral("aiEnabled"), false);
    makeState();

    QList<bool> classifyingWhenQueued;
    QStringList queuedIds;
    // Starts as true so that the final check can pass only if the slot has written false.
    bool priority = true;
    QObject::connect(state.get(), &AppState::enrichmentQueued, state.get(),
                     [&](const QStringList& ids, bool isPriority, bool) {
                         queuedIds = ids;
                         priority = isPriority;
                         // Asked inside the slot, because the switch has to be off at the moment
                         // of queueing; a check after the wait could not tell the order.
                         classifyingWhenQueued << state->pipeline()->classifyEnabled().result();
                     });
    startState();
    ASSERT_TRUE(waitUntil([&] { return !classifyingWhenQueued.isEmpty(); }, 20000));
    // A list of one element also shows that the posts were queued in a single call.
    EXPECT_EQ(classifyingWhenQueued, QList<bool>{false});
    // Newest first by the second argument of post(): 0, 1, 3. The finished post with 2 is left
    // out.
    EXPECT_EQ(queuedIds, (QStringList{"newest", "processing", "older"}));
    EXPECT_FALSE(priority);
}

TEST_F(AppStateStartup, ALaunchWithNothingPendingQueuesNothing)
{
    seedLibrary({done(post("a", 0))});
    makeState();
    QSignalSpy queued(state.get(), &AppState::enrichmentQueued);
    startState();
    // Time for a queueing that should not happen; without it the zero count would prove little.
    QTest::qWait(50);
    EXPECT_EQ(queued.size(), 0);
    EXPECT_EQ(state->pipelinePending(), 0);
    EXPECT_FALSE(state->transcriptBackfillRunning());
    EXPECT_FALSE(state->visionCatchupRunning());
}

TEST_F(AppStateStartup, ADrainRestoresTheVisionModelOnce)
{
    // One pending post is needed, since the restore follows the queue running empty.
    seedLibrary({post("pending", 0)});
    SettingsStore::setText(QStringLiteral("restoreVisionModelAfterBacklog"), QStringLiteral("model-b"));
    SettingsStore::setText(QStringLiteral("visionModel"), QStringLiteral("model-a"));
    startState();
    // The wait is for the key to disappear: with it gone, a later drain has nothing left to
    // restore. The model must by then have gone from model-a to model-b.
    ASSERT_TRUE(
        waitUntil([] { return !SettingsStore::contains(QStringLiteral("restoreVisionModelAfterBacklog")); }, 20000));
    EXPECT_EQ(SettingsStore::text(QStringLiteral("visionModel")), QStringLiteral("model-b"));
    // The drain also started the transcript backfill and the vision catch-up.
    EXPECT_TRUE(state->visionCatchupRunning());
}

TEST_F(AppStateStartup, PortComesFromTheOverrideTheEnvironmentOrTheDefault)
{
    AppState::Services unset = services();
    unset.port = std::nullopt;
    makeState(std::move(unset));
    // The variable may be inherited from the shell that runs the tests, which would hide the
    // default.
    qunsetenv("TALLOWPIN_PORT");
    EXPECT_EQ(state->ingest().endpointPort(), 8484);
    // The same state gives a new answer after each change, so the variable is read at every call
    // and not kept from construction.
    qputenv("TALLOWPIN_PORT", "9123");
    EXPECT_EQ(state->ingest().endpointPort(), 9123);
    // Above 65535, the highest port. Cut to 16 bits it would become 4464, so the expected 8484
    // shows that the value is rejected as a whole.
    qputenv("TALLOWPIN_PORT", "70000");   // not a port
    EXPECT_EQ(state->ingest().endpointPort(), 8484);
    qputenv("TALLOWPIN_PORT", "9123");
    makeState();
    // The override of 0 wins over the 9123 in the environment: zero is a real choice, and only an
    // absent value falls through.
    EXPECT_EQ(state->ingest().endpointPort(), 0);
    // The environment belongs to the whole process, so later tests would see a value left here.
    qunsetenv("TALLOWPIN_PORT");
}

TEST_F(AppStateStartup, AMisalignedSearchIndexIsRebuiltBehindANoticeWhileTheWindowRuns)
{
    QList<Bookmark> posts;
    for (int i = 0; i < 1500; ++i)
        posts << done(post(QStringLiteral("p%1").arg(i), i + 1, QStringLiteral("a chair numbered %1").arg(i)));
    // The index table is dropped after the posts are stored, which leaves 1500 posts with no index
    // to match them.
    seedLibrary(posts, {QStringLiteral("DROP TABLE bookmark_fts")});

    makeState();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // Each tick needs a turn of the event loop, so the count stands still while the main thread is
    // blocked.
    ticker.start(1);
    const QString notice = QStringLiteral("Rebuilding the search index…");
    std::optional<int> ticksAtNotice;
    std::optional<int> ticksAtEnd;
    bool reloaded = false;
    QObject receiver;   // goes before the locals its connections write to
    QObject::connect(state.get(), &AppState::toastsChanged, &receiver, [&] {
        const bool shown = toastTexts().contains(notice);
        if (shown && !ticksAtNotice)
            ticksAtNotice = ticks;
        // The end counts only once the notice has been seen; otherwise an earlier change of the
        // toasts without it would pass for the end.
        if (!shown && ticksAtNotice && !ticksAtEnd)
            ticksAtEnd = ticks;
    });
    startState();   // the first page shows before the index is checked
    EXPECT_EQ(state->totalMatching(), 1500);
    ASSERT_TRUE(waitUntil([&] { return ticksAtEnd.has_value(); }, 60000));
    EXPECT_GT(*ticksAtEnd, *ticksAtNotice);   // the event loop ran during the rebuild

    // Connected only now, so that the reload of the first page cannot be taken for the one the
    // search causes.
    QObject::connect(state.get(), &AppState::reloaded, &receiver, [&reloaded] { reloaded = true; });
    state->setSearchText(QStringLiteral("chair"));
    ASSERT_TRUE(waitUntil([&] { return reloaded; }, 20000));
    // Every post has "chair" in its text, so a rebuild that missed some would give a smaller
    // number.
    EXPECT_EQ(state->totalMatching(), 1500);
}

TEST_F(AppStateStartup, AnAlignedSearchIndexShowsNoNotice)
{
    seedLibrary({done(post("a", 1))});
    startState();
    // An empty job serves as a barrier: once it has run, the store is past the work queued before
    // it. The wait after it lets answers reach the main thread.
    ASSERT_TRUE(waitFor(state->db()->submit([](Database&) {}), 20000));
    QTest::qWait(50);
    EXPECT_FALSE(toastTexts().contains(QStringLiteral("Rebuilding the search index…")));
}

TEST_F(AppStateStartup, ALibraryWithDamagedPagesShowsItsFirstPageThenALastingNotice)
{
    QList<Bookmark> posts;
    for (int i = 0; i < 200; ++i)
        posts << done(post(QStringLiteral("p%1").arg(i), i + 1, QStringLiteral("a chair numbered %1").arg(i)));
    seedLibrary(posts);
    // Garbage over the pages of the search index's tables, which the first page does not read.
    QList<qint64> pages;
    qint64 pageSize = 0;
    {
        Database db(libraryPath());
        // Moves the write-ahead log into the main file and empties it. Pages left in the log would
        // be read in place of the overwritten ones, and the damage would go unnoticed.
        db.execRaw(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        db.forEachRow(QStringLiteral("PRAGMA page_size"), {},
                      [&](const Database::Statement& row) { pageSize = Database::columnInt(row, 0).value_or(0); });
        // The pattern needs at least one character after "fts", so it finds the index's backing
        // tables and not bookmark_fts itself. Page 1 is excluded because it holds the file header
        // and the schema, without which nothing would open.
        db.forEachRow(
            QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name LIKE 'bookmark_fts_%' AND rootpage > 1"), {},
            [&](const Database::Statement& row) { pages << Database::columnInt(row, 0).value_or(0); });
    }
    ASSERT_GT(pageSize, 0);
    ASSERT_FALSE(pages.isEmpty());
    {
        QFile file(libraryPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        for (const qint64 page : pages) {
            // SQLite numbers pages from 1: with pages of 4096 bytes, page 5 begins at byte 16384.
            ASSERT_TRUE(file.seek((page - 1) * pageSize));
            ASSERT_EQ(file.write(QByteArray(int(pageSize), char(0xA5))), pageSize);
        }
    }

    makeState();
    QStringList order;
    QObject receiver;
    QObject::connect(state.get(), &AppState::reloaded, &receiver, [&] { order << QStringLiteral("page"); });
    QObject::connect(state.get(), &AppState::toastsChanged, &receiver, [&] {
        for (const Toast& toast : state->toasts()) {
            // The notice is logged once, while every reload adds a "page"; only the first entry
            // matters for the order.
            if (toast.lasting && !order.contains(QStringLiteral("notice")))
                order << QStringLiteral("notice");
        }
    });
    startState();
    EXPECT_EQ(state->totalMatching(), 200);
    ASSERT_TRUE(waitUntil([&] { return order.contains(QStringLiteral("notice")); }, 20000));
    EXPECT_EQ(order.first(), QStringLiteral("page"));
    const QStringList texts = toastTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().contains(QStringLiteral("damaged"))) << texts.first().toStdString();
    EXPECT_TRUE(texts.first().contains(QStringLiteral("Export"))) << texts.first().toStdString();
    // A damaged file is not rebuilt into; the notice stays past any toast's lifetime.
    QTest::qWait(100);
    EXPECT_EQ(toastTexts(), texts);
}

TEST_F(AppStateStartup, ASoundLibraryPassesItsCheckSilently)
{
    seedLibrary({done(post("a", 1))});
    startState();
    ASSERT_TRUE(waitFor(state->db()->submit([](Database&) {}), 20000));
    QTest::qWait(50);
    for (const Toast& toast : state->toasts())
        EXPECT_FALSE(toast.lasting) << toast.text.toStdString();
    // Runs the check directly as well, so that silence above cannot come from a problem found but
    // not shown.
    EXPECT_TRUE(state->db()->submit([](Database& db) { return db.quickCheckProblems(); }).result().isEmpty());
}

#include "StartedStateFixture.h"

#include "App/IngestSync.h"

#include "App/LibraryActions.h"

#include "Models/IngestParts.h"
#include "Models/IngestPayload.h"
#include "Sync/RawClient.h"
#include "Sync/SyncServer.h"
#include "support/TestImages.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>

#include <sqlite3.h>

#include <atomic>
#include <cstring>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

struct HttpReply {
    int status = 0;
    QByteArray body;
};

// A real HTTP client, as the extension is one.
HttpReply postIngest(quint16 port, const QByteArray& body)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/ingest").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = manager.post(request, body);
    EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }, 20000));
    HttpReply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return result;
}

QByteArray ingestBody(const QStringList& newIds, const QStringList& removals)
{
    QByteArray json = "{\"bookmarks\":[";
    for (qsizetype i = 0; i < newIds.size(); ++i) {
        if (i > 0)
            json += ",";
        json += "{\"id\":\"" + newIds[i].toUtf8() + "\",\"url\":\"https://x.com/a/status/" + newIds[i].toUtf8()
            + "\",\"text\":\"fresh post " + newIds[i].toUtf8() + "\",\"capturedAt\":\"2024-06-0"
            + QByteArray::number(i + 2) + "T10:00:00Z\",\"author\":{\"name\":\"A\",\"handle\":\"a\"}}";
    }
    json += "]";
    if (!removals.isEmpty())
        json += ",\"removals\":[\"" + removals.join(QStringLiteral("\",\"")).toUtf8() + "\"]";
    return json + "}";
}

QByteArray countsBody(int inserted, int updated, int removed)
{
    return QStringLiteral(R"({"ok":true,"inserted":%1,"updated":%2,"removed":%3})")
        .arg(inserted)
        .arg(updated)
        .arg(removed)
        .toUtf8();
}

struct Queued {
    QStringList ids;
    bool priority;
    bool revising;
};

}   // namespace

class AppStateIngest : public StartedStateFixture {
protected:
    // Starts the state and waits until its start-up task has read the posts whose enrichment never
    // finished, which it does after the first list: posts delivered before that read would be found
    // by it and handed to the pipeline a second time, after the delivery's own hand-over.
    void startStatePastItsCatchUp()
    {
        static std::atomic<bool> pendingRead;
        pendingRead = false;
        if (!state)
            makeState();
        state->start();
        ASSERT_TRUE(state->db());
        // The start-up task runs from the event loop, so its reads queue behind this job.
        onStore([](Database& db) {
            sqlite3_trace_v2(
                db.handle(), SQLITE_TRACE_STMT,
                [](unsigned, void*, void*, void* sql) -> int {
                    if (std::strstr(static_cast<const char*>(sql), "WHERE status IN ('pending', 'processing')"))
                        pendingRead = true;
                    return 0;
                },
                nullptr);
        });
        ASSERT_TRUE(waitUntil([] { return pendingRead.load(); }, 20000));
        onStore([](Database& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
    }

    // Records every hand-over to the pipeline, with the stored status of each id at that moment.
    void recordQueueing()
    {
        QObject::connect(state.get(), &AppState::enrichmentQueued, state.get(),
                         [this](const QStringList& ids, bool priority, bool revising) {
                             queued.append(Queued{ids, priority, revising});
                             for (const QString& id : ids) {
                                 const auto post =
                                     state->db()->submit([id](Database& db) { return db.fetchOne(id); }).result();
                                 statusAtQueueing.insert(id, post ? post->status : EnrichmentStatus::failed);
                             }
                         });
    }

    QList<Queued> queued;
    QHash<QString, EnrichmentStatus> statusAtQueueing;
};

TEST_F(AppStateIngest, EndpointDeliveryStoresQueuesRemovesAndAnnounces)
{
    seedLibrary({done(post("old", 100))});
    startState();
    recordQueueing();
    const quint16 port = state->server()->port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(state->serverRunning());
    ASSERT_FALSE(state->lastSyncAt());

    // Three new posts, and two removals: the stored post and an id nobody knows.
    const HttpReply first = postIngest(port, ingestBody({"n1", "n2", "n3"}, {"old", "unknown"}));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, countsBody(3, 0, 2));
    for (const QString& id : {QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3")}) {
        ASSERT_TRUE(stored(id)) << id.toStdString();
        EXPECT_EQ(statusAtQueueing.value(id), EnrichmentStatus::pending) << id.toStdString();
    }
    EXPECT_FALSE(stored("old"));
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].ids, (QStringList{"n1", "n2", "n3"}));
    EXPECT_TRUE(queued[0].priority);
    EXPECT_FALSE(queued[0].revising);
    EXPECT_EQ(platform.soundsPlayed, QStringList{"Pop"});
    EXPECT_EQ(toastTexts(), QStringList{"Synced 3 bookmarks"});
    EXPECT_EQ(state->toasts().first().symbol, QStringLiteral("checkmark.circle.fill"));
    ASSERT_TRUE(state->lastSyncAt());
    // The list is reloaded after the answer: the new posts show, the removed one is gone.
    ASSERT_TRUE(waitUntil([&] { return state->bookmarks().size() == 3; }, 20000));
    QStringList loaded;
    for (const Bookmark& b : state->bookmarks())
        loaded << b.id;
    loaded.sort();
    EXPECT_EQ(loaded, (QStringList{"n1", "n2", "n3"}));

    // The same posts again merge into the stored ones: no sound, no notice, but a fresh stamp.
    const QDateTime firstStamp = *state->lastSyncAt();
    QTest::qWait(5);
    const HttpReply again = postIngest(port, ingestBody({"n1", "n2", "n3"}, {}));
    EXPECT_EQ(again.body, countsBody(0, 3, 0));
    EXPECT_EQ(platform.soundsPlayed.size(), 1);
    EXPECT_EQ(state->toasts().size(), 1);
    EXPECT_GT(*state->lastSyncAt(), firstStamp);

    // The removals again: they count although nothing matches any more; a notice without a sound.
    const HttpReply removals = postIngest(port, ingestBody({}, {"old", "unknown"}));
    EXPECT_EQ(removals.body, countsBody(0, 0, 2));
    EXPECT_EQ(toastTexts(), (QStringList{"Synced 3 bookmarks", "Removed 2 bookmarks"}));
    EXPECT_EQ(state->toasts().last().symbol, QStringLiteral("trash"));
    EXPECT_EQ(platform.soundsPlayed.size(), 1);
}

// The endpoint is answered once the store is done with a payload, while the main thread is busy
// elsewhere; the state takes the payload in right after: the same counts, notice, sound, stamp and
// hand-over to the pipeline as when the answer waited for it.
TEST_F(AppStateIngest, TheEndpointIsAnsweredByTheStoreAndTheStateTakesThePayloadInAfter)
{
    seedLibrary({done(post("old", 100))});
    startState();
    recordQueueing();
    const quint16 port = state->server()->port();

    // The merge holds at its first insert until the test lets it go; from then on the main thread
    // runs no events until the answer is read.
    static QSemaphore mergeBegan;
    static QSemaphore mergeGoesOn;
    static std::atomic<bool> holding;
    holding = true;
    onStore([](Database& db) {
        sqlite3_trace_v2(
            db.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void*, void*, void* sql) -> int {
                if (std::strstr(static_cast<const char*>(sql), "INSERT INTO bookmark") && holding.exchange(false)) {
                    mergeBegan.release();
                    mergeGoesOn.acquire();
                }
                return 0;
            },
            nullptr);
    });
    const QByteArray body = ingestBody({"n1", "n2"}, {"old"});
    RawClient client(port);
    ASSERT_TRUE(client.send("POST /ingest HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                            + "\r\n\r\n" + body));
    ASSERT_TRUE(waitUntil([&] { return mergeBegan.tryAcquire(); }, 20000));
    mergeGoesOn.release();
    const QByteArray reply = client.readAllWithoutEvents(20000);
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK")) << reply.toStdString();
    EXPECT_TRUE(reply.endsWith(countsBody(2, 0, 1))) << reply.toStdString();
    EXPECT_TRUE(state->toasts().isEmpty());
    EXPECT_TRUE(queued.isEmpty());

    ASSERT_TRUE(waitUntil([&] { return !state->toasts().isEmpty(); }, 20000));
    EXPECT_EQ(toastTexts(), QStringList{"Synced 2 bookmarks"});
    EXPECT_EQ(platform.soundsPlayed, QStringList{"Pop"});
    ASSERT_TRUE(state->lastSyncAt());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].ids, (QStringList{"n1", "n2"}));
    EXPECT_TRUE(stored("n1"));
    EXPECT_TRUE(stored("n2"));
    EXPECT_FALSE(stored("old"));
    ASSERT_TRUE(waitUntil([&] { return state->bookmarks().size() == 2; }, 20000));
    onStore([](Database& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
}

// A payload goes from the endpoint to the store without a turn through the main thread: it is
// merged and answered while the main thread runs nothing, and the state takes it in once it runs.
TEST_F(AppStateIngest, APayloadIsMergedAndAnsweredWhileTheMainThreadIsBusy)
{
    seedLibrary({done(post("old", 100))});
    startStatePastItsCatchUp();
    recordQueueing();
    const quint16 port = state->server()->port();
    const QByteArray body = ingestBody({"n1", "n2"}, {"old"});
    RawClient client(port);
    ASSERT_TRUE(client.send("POST /ingest HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                            + "\r\n\r\n" + body));
    const QByteArray reply = client.readAllWithoutEvents(20000);
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK")) << reply.toStdString();
    EXPECT_TRUE(reply.endsWith(countsBody(2, 0, 1))) << reply.toStdString();
    EXPECT_TRUE(state->toasts().isEmpty());
    EXPECT_TRUE(queued.isEmpty());
    EXPECT_TRUE(stored("n1"));
    EXPECT_FALSE(stored("old"));

    ASSERT_TRUE(waitUntil([&] { return !state->toasts().isEmpty(); }, 20000));
    EXPECT_EQ(toastTexts(), QStringList{"Synced 2 bookmarks"});
    EXPECT_EQ(platform.soundsPlayed, QStringList{"Pop"});
    ASSERT_TRUE(state->lastSyncAt());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].ids, (QStringList{"n1", "n2"}));
    ASSERT_TRUE(waitUntil([&] { return state->bookmarks().size() == 2; }, 20000));
}

TEST_F(AppStateIngest, NoticeTexts)
{
    startState();
    SettingsStore::setBoolean(QStringLiteral("soundEnabled"), false);
    SettingsStore::setText(QStringLiteral("soundName"), QStringLiteral("Glass"));
    struct Case {
        QStringList newIds;
        QStringList removals;
        QString notice;
    };
    const Case cases[] = {
        {{"a"}, {}, QStringLiteral("Synced 1 bookmark")},
        {{"b", "c"}, {"a"}, QStringLiteral("Synced 2 bookmarks")},   // new posts win over removals
        {{}, {"b"}, QStringLiteral("Removed 1 bookmark")},
        {{}, {}, QString()},   // an empty payload announces nothing
    };
    for (const Case& c : cases) {
        const qsizetype before = state->toasts().size();
        const auto result = state->ingest().handleIngest(*IngestPayload::decode(ingestBody(c.newIds, c.removals)));
        ASSERT_TRUE(waitFor(result, 20000));
        ASSERT_TRUE(result.result());
        if (c.notice.isEmpty()) {
            EXPECT_EQ(state->toasts().size(), before);
        } else {
            ASSERT_EQ(state->toasts().size(), before + 1);
            EXPECT_EQ(state->toasts().last().text, c.notice);
        }
    }
    EXPECT_TRUE(platform.soundsPlayed.isEmpty());   // the sound is switched off; the notices still show
}

TEST_F(AppStateIngest, StoreFailuresAreAnswered500AndChangeNothingVisible)
{
    seedLibrary({done(post("keep", 10))});
    startState();
    recordQueueing();
    const quint16 port = state->server()->port();

    // A merge the store refuses.
    onStore([](Database& db) {
        db.execRaw("CREATE TRIGGER refuse_insert BEFORE INSERT ON bookmark BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    });
    const HttpReply refused = postIngest(port, ingestBody({"n1"}, {"keep"}));
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body, QByteArray(R"({"ok":false,"error":"store failed"})"));
    EXPECT_TRUE(stored("keep"));   // the removals of a refused merge are not applied
    EXPECT_FALSE(state->lastSyncAt());
    EXPECT_TRUE(state->toasts().isEmpty());
    EXPECT_TRUE(queued.isEmpty());

    // Removals the store refuses: the merge stays, but the delivery is reported as failed.
    onStore([](Database& db) {
        db.execRaw("DROP TRIGGER refuse_insert;"
                   "CREATE TRIGGER refuse_delete BEFORE DELETE ON bookmark BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    });
    const HttpReply halfway = postIngest(port, ingestBody({"n1"}, {"keep"}));
    EXPECT_EQ(halfway.status, 500);
    EXPECT_TRUE(stored("n1"));
    EXPECT_TRUE(stored("keep"));
    EXPECT_FALSE(state->lastSyncAt());
    EXPECT_TRUE(state->toasts().isEmpty());
    EXPECT_TRUE(platform.soundsPlayed.isEmpty());

    // Resending once the store works again is safe: the merge is idempotent.
    onStore([](Database& db) { db.execRaw("DROP TRIGGER refuse_delete;"); });
    const HttpReply resent = postIngest(port, ingestBody({"n1"}, {"keep"}));
    EXPECT_EQ(resent.status, 200);
    EXPECT_EQ(resent.body, countsBody(0, 1, 1));
    EXPECT_FALSE(stored("keep"));
}

TEST_F(AppStateIngest, WithoutALibraryAnIngestCountsNothing)
{
    makeState();
    const auto result = state->ingest().handleIngest(*IngestPayload::decode(ingestBody({"a"}, {"b"})));
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), IngestResult{});
    EXPECT_FALSE(state->lastSyncAt());
}

TEST_F(AppStateIngest, ImportShowsTheIngestNoticeThenItsOwn)
{
    startState();
    const QString onePost = folder.filePath("one.json");
    const QString onlyRemovals = folder.filePath("removals.json");
    const QString notPayload = folder.filePath("broken.json");
    ASSERT_TRUE(writeFile(onePost, ingestBody({"imported"}, {})));
    ASSERT_TRUE(writeFile(onlyRemovals, ingestBody({}, {"imported"})));
    ASSERT_TRUE(writeFile(notPayload, "[1, 2, 3]"));

    const auto importAndWait = [&](std::optional<QString> answer, qsizetype expectedToasts) {
        platform.openFileAnswers.push_back(std::move(answer));
        state->library().importJSONFromPanel();
        EXPECT_TRUE(waitUntil([&] { return state->toasts().size() >= expectedToasts; }, 20000));
    };
    importAndWait(onePost, 2);
    EXPECT_EQ(toastTexts(), (QStringList{"Synced 1 bookmark", "Imported 1 bookmarks"}));
    EXPECT_EQ(state->toasts().last().symbol, QStringLiteral("square.and.arrow.down"));
    EXPECT_TRUE(stored("imported"));

    importAndWait(onlyRemovals, 4);
    EXPECT_EQ(toastTexts().mid(2), (QStringList{"Removed 1 bookmark", "Imported 0 bookmarks"}));

    importAndWait(notPayload, 5);
    EXPECT_EQ(toastTexts().mid(4), QStringList{"Import failed"});
    EXPECT_EQ(state->toasts().last().symbol, QStringLiteral("exclamationmark.triangle"));

    importAndWait(folder.filePath("missing.json"), 6);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("Import failed"));

    // Cancelled: nothing at all.
    platform.openFileAnswers.push_back(std::nullopt);
    state->library().importJSONFromPanel();
    QTest::qWait(50);
    EXPECT_EQ(state->toasts().size(), 6);

    ASSERT_EQ(platform.openFileRequests.size(), 5);
    EXPECT_EQ(platform.openFileRequests[0].message,
              QStringLiteral("Choose a JSON file exported from the Tallowpin Chrome extension"));
    EXPECT_EQ(platform.openFileRequests[0].allowedSuffixes, QStringList{"json"});
}

TEST_F(AppStateIngest, SyncRequestRaisesTheFlagAndAlwaysShowsItsNotice)
{
    makeState();
    state->ingest().requestExtensionSync();   // no endpoint yet
    EXPECT_EQ(toastTexts(), QStringList{"Sync requested — fresh bookmarks arrive shortly"});

    startState();
    ASSERT_FALSE(state->server()->wantsSync());
    state->ingest().requestExtensionSync();
    EXPECT_TRUE(state->server()->wantsSync());
    EXPECT_EQ(state->toasts().size(), 2);
    EXPECT_EQ(state->toasts().last().symbol, QStringLiteral("arrow.triangle.2.circlepath"));
}

TEST_F(AppStateIngest, EnrichedPostIsReplacedInPlace)
{
    seedLibrary({done(post("a", 1)), done(post("b", 2)), done(post("c", 3))});
    startState();
    ASSERT_EQ(state->bookmarks().size(), 3);
    const int total = state->totalMatching();

    // Post "c" changed in the store; it is replaced where it stands.
    onStore([](Database& db) {
        db.run("UPDATE bookmark SET text = 'changed' WHERE id = 'c'");
        db.run("INSERT INTO category (id, name) VALUES ('k', 'K')");
        db.setCategory("c", QStringLiteral("k"));
    });
    QSignalSpy replaced(state.get(), &AppState::bookmarkReplaced);
    QSignalSpy reset(state.get(), &AppState::bookmarksReset);
    ASSERT_TRUE(waitFor(state->bookmarkWasEnriched("c"), 20000));
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_EQ(replaced.first().first().toLongLong(), 2);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(state->bookmarks()[2].text, QStringLiteral("changed"));
    EXPECT_EQ(state->totalMatching(), total);
    EXPECT_EQ(state->counts().perCategory.value("k"), 1);

    // A post that is not loaded only brings the counts up to date.
    onStore([](Database& db) {
        db.upsert({done(post("d", 5))});
        db.setCategory("d", QStringLiteral("k"));
    });
    ASSERT_TRUE(waitFor(state->bookmarkWasEnriched("d"), 20000));
    EXPECT_EQ(state->bookmarks().size(), 3);
    EXPECT_EQ(state->counts().perCategory.value("k"), 2);
    EXPECT_EQ(state->counts().total, 4);
}

TEST_F(AppStateIngest, ABurstOfEnrichedPostsSharesAFewCountsReads)
{
    QList<Bookmark> posts;
    for (int i = 0; i < 200; ++i)
        posts << done(post(QStringLiteral("p%1").arg(i), i + 1));
    seedLibrary(posts);
    startState();
    onStore([](Database& db) {
        db.run("INSERT INTO category (id, name) VALUES ('k', 'K')");
        for (int i = 0; i < 50; ++i)
            db.setCategory(QStringLiteral("p%1").arg(i), QStringLiteral("k"));
    });

    const int readsBefore = state->countsReads();
    QElapsedTimer elapsed;
    elapsed.start();
    QList<QFuture<void>> answers;
    for (int i = 0; i < 2000; ++i)
        answers << state->bookmarkWasEnriched(QStringLiteral("p%1").arg(i % 200));
    for (const QFuture<void>& answer : answers)
        ASSERT_TRUE(waitFor(answer, 60000));

    // Reads begin at most once per window, so the burst costs the windows it lasted, not a read per
    // post; the last read began after the last post was stored, so the counts are right.
    const int reads = state->countsReads() - readsBefore;
    EXPECT_GE(reads, 1);
    EXPECT_LE(reads, 2 + int(elapsed.elapsed() / state->timings().countsWindow.count()));
    EXPECT_LT(reads, 50);
    EXPECT_EQ(state->counts().perCategory.value("k"), 50);
    EXPECT_EQ(state->counts().uncategorized, 150);
}

// Counts asked for while the list's reload after an ingest waits for its window are answered by that
// reload, which reads them too: they cost no read of their own.
TEST_F(AppStateIngest, CountsAskedForWhileAReloadAfterAnIngestWaitsAreReadByIt)
{
    AppState::Timings timings;
    timings.toastLifetime = std::chrono::minutes(10);
    timings.ingestReloadWindow = std::chrono::milliseconds(1500);
    AppStateFixture::makeState(timings, services());
    startState();
    QSignalSpy reloads(state.get(), &AppState::reloaded);
    const auto first = state->ingest().handleIngest(*IngestPayload::decode(ingestBody({"a"}, {})));
    ASSERT_TRUE(waitFor(first, 20000));
    ASSERT_TRUE(waitUntil([&] { return reloads.size() == 1; }, 20000));
    // The second payload's reload waits for the window that the first one's began.
    const auto second = state->ingest().handleIngest(*IngestPayload::decode(ingestBody({"b"}, {})));
    ASSERT_TRUE(waitFor(second, 20000));
    ASSERT_EQ(reloads.size(), 1);

    const int readsBefore = state->countsReads();
    int readsAtAnswer = -1;
    qsizetype reloadsAtAnswer = -1;
    qint64 totalAtAnswer = -1;
    const QFuture<void> counts = state->refreshCounts().then(state.get(), [&] {
        readsAtAnswer = state->countsReads();
        reloadsAtAnswer = reloads.size();
        totalAtAnswer = state->counts().total;
    });
    ASSERT_TRUE(waitFor(counts, 20000));
    EXPECT_EQ(readsAtAnswer, readsBefore);
    EXPECT_EQ(reloadsAtAnswer, 2);
    EXPECT_EQ(totalAtAnswer, 2);
}

TEST_F(AppStateIngest, PayloadsInQuickSuccessionShareTheirReloads)
{
    startState();
    QSignalSpy reloads(state.get(), &AppState::reloaded);
    QList<QFuture<std::optional<IngestResult>>> answers;
    for (int i = 0; i < 5; ++i)
        answers << state->ingest().handleIngest(*IngestPayload::decode(ingestBody({QStringLiteral("q%1").arg(i)}, {})));
    for (const auto& answer : answers) {
        ASSERT_TRUE(waitFor(answer, 20000));
        ASSERT_TRUE(answer.result());
        EXPECT_EQ(answer.result()->inserted, 1);
    }
    // The first reload runs behind the merges already queued, and those asked for while it reads
    // become one: a few reloads for the five payloads, never one each.
    ASSERT_TRUE(waitUntil([&] { return state->bookmarks().size() == 5; }, 20000));
    QTest::qWait(100);
    EXPECT_GE(reloads.size(), 1);
    EXPECT_LE(reloads.size(), 3);
}

TEST_F(AppStateIngest, PayloadsWaitingForTheStoreShareOneTransactionAndKeepTheirOwnAnswers)
{
    seedLibrary({done(post("known", 10))});
    startState();
    // Counts the savepoints of grouped merges; one payload refused.
    static std::atomic<int> savepoints{0};
    savepoints = 0;
    onStore([](Database& db) {
        db.execRaw("CREATE TRIGGER refuse BEFORE INSERT ON bookmark WHEN new.id = 'bad' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        sqlite3_trace_v2(
            db.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void*, void*, void* sql) -> int {
                if (std::strcmp(static_cast<const char*>(sql), "SAVEPOINT batch") == 0)
                    ++savepoints;
                return 0;
            },
            nullptr);
    });

    // The store is busy while the payloads arrive: the first goes to it at once, the others wait.
    QSemaphore busy;
    state->db()->submit([&busy](Database&) { busy.acquire(); });
    const QList<QByteArray> bodies = {
        ingestBody({"first"}, {}),
        ingestBody({"x1", "x2"}, {}),
        ingestBody({"bad", "z1"}, {}),
        ingestBody({"y1", "x1"}, {"known"}),
    };
    QList<QFuture<std::optional<IngestResult>>> answers;
    for (const QByteArray& body : bodies)
        answers << state->ingest().handleIngest(*IngestPayload::decode(body));
    busy.release();
    for (const auto& answer : answers)
        ASSERT_TRUE(waitFor(answer, 20000));

    EXPECT_EQ(savepoints, 3);   // the three waiting payloads went to the store together
    EXPECT_EQ(answers[0].result(), (IngestResult{1, 0, 0}));
    EXPECT_EQ(answers[1].result(), (IngestResult{2, 0, 0}));
    EXPECT_EQ(answers[2].result(), std::nullopt);   // answered 500
    EXPECT_EQ(answers[3].result(), (IngestResult{1, 1, 1}));
    for (const char* id : {"first", "x1", "x2", "y1"})
        EXPECT_TRUE(stored(id)) << id;
    for (const char* id : {"bad", "z1", "known"})
        EXPECT_FALSE(stored(id)) << id;
    EXPECT_EQ(toastTexts(), (QStringList{"Synced 1 bookmark", "Synced 2 bookmarks", "Synced 1 bookmark"}));
    onStore([](Database& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
}

TEST_F(AppStateIngest, IdsHoldingANulCharacterNameNoPost)
{
    // Cut at the NUL, each of these ids would be "nul", the stored post.
    Bookmark kept = done(post("nul", 100));
    kept.text = QStringLiteral("the stored text");
    seedLibrary({kept});
    startState();
    const QByteArray body = R"({"bookmarks":[)"
                            R"({"id":"nul\u0000alpha","text":"first intruder"},)"
                            R"({"id":"nul\u0000beta","text":"second intruder"},)"
                            R"({"id":"\u0000","text":"third intruder"},)"
                            R"({"id":"fine","text":"a post of its own"}],)"
                            R"("removals":["nul\u0000gamma"]})";
    const HttpReply reply = postIngest(state->server()->port(), body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, countsBody(1, 0, 0));

    const std::optional<Bookmark> nul = stored("nul");
    ASSERT_TRUE(nul);
    EXPECT_EQ(nul->text, QStringLiteral("the stored text"));
    EXPECT_EQ(nul->status, EnrichmentStatus::done);
    ASSERT_TRUE(stored("fine"));
    const QStringList ids = state->db()->submit([](Database& db) { return db.allIds(); }).result();
    QStringList sorted = ids;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{"fine", "nul"}));
    EXPECT_EQ(toastTexts(), QStringList{"Synced 1 bookmark"});
}

// The sample file of the read-me imports as it stands: the export's format, from a full post to one
// with only its id.
TEST_F(AppStateIngest, TheSampleImportFileImports)
{
    startState();
    platform.openFileAnswers.push_back(QStringLiteral(TALLOWPIN_TEST_DATA "/sample-import.json"));
    state->library().importJSONFromPanel();
    ASSERT_TRUE(waitUntil([&] { return state->toasts().size() >= 2; }, 20000));
    EXPECT_EQ(toastTexts(), (QStringList{"Synced 3 bookmarks", "Imported 3 bookmarks"}));

    const std::optional<Bookmark> full = stored("1900000000000000001");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->author.handle, QStringLiteral("ada"));
    EXPECT_EQ(full->links.size(), 1);
    EXPECT_EQ(full->likes, 120);
    ASSERT_EQ(full->media.size(), 1);
    EXPECT_EQ(full->media[0].url, QStringLiteral("https://images.example.org/media/loom.jpg"));
    EXPECT_TRUE(stored("1900000000000000002"));
    EXPECT_TRUE(stored("1900000000000000003"));
}

// A payload read in parts is merged a part at a time, the payloads behind it waiting for its last part;
// its counts, enrichment, removals and notice are those of the whole payload.
TEST_F(AppStateIngest, APayloadInPartsIsStoredAndAnnouncedAsOne)
{
    // A post whose enrichment never finished: start-up hands it to the pipeline, and only once that has
    // happened do the payloads come (start-up's read of such posts would otherwise see theirs too).
    seedLibrary({done(post("known", 10)), done(post("gone", 20)), post("unfinished", 30)});
    makeState();
    bool startupQueued = false;
    const QMetaObject::Connection startup = QObject::connect(state.get(), &AppState::enrichmentQueued, state.get(),
                                                             [&startupQueued] { startupQueued = true; });
    startState();
    ASSERT_TRUE(waitUntil([&] { return startupQueued; }, 20000));
    QObject::disconnect(startup);
    recordQueueing();
    QStringList ids;
    for (int i = 0; i < 9000; ++i)
        ids << QStringLiteral("p%1").arg(i);
    ids.insert(5000, QStringLiteral("known"));
    std::optional<IngestParts> parts = IngestParts::read(ingestBody(ids, {"gone"}));
    ASSERT_TRUE(parts);

    QSemaphore busy;
    state->db()->submit([&busy](Database&) { busy.acquire(); });
    const auto large = state->ingest().handleIngest(std::make_shared<IngestParts>(std::move(*parts)));
    const auto behind = state->ingest().handleIngest(*IngestPayload::decode(ingestBody({"after"}, {})));
    busy.release();
    ASSERT_TRUE(waitFor(large, 60000));
    ASSERT_TRUE(waitFor(behind, 20000));

    EXPECT_EQ(large.result(), (IngestResult{9000, 1, 1}));
    EXPECT_EQ(behind.result(), (IngestResult{1, 0, 0}));
    EXPECT_TRUE(stored("p0"));
    EXPECT_TRUE(stored("p8999"));
    EXPECT_TRUE(stored("after"));
    EXPECT_FALSE(stored("gone"));
    // One notice and one hand-over to the pipeline each (the large payload's removals may let the other
    // one finish first).
    QStringList toasts = toastTexts();
    toasts.sort();
    EXPECT_EQ(toasts, (QStringList{"Synced 1 bookmark", "Synced 9000 bookmarks"}));
    EXPECT_EQ(platform.soundsPlayed.size(), 2);
    ASSERT_EQ(queued.size(), 2);
    QStringList fresh = ids;
    fresh.removeOne(QStringLiteral("known"));
    const bool largeFirst = queued[0].ids.size() > 1;
    EXPECT_EQ(queued[largeFirst ? 0 : 1].ids, fresh);
    EXPECT_EQ(queued[largeFirst ? 1 : 0].ids, QStringList{"after"});
}

// A post the store refuses answers the whole payload as failed, as one merge of all its posts would: what
// came before it stays stored (sending the payload again merges it), nothing after it is stored, the
// removals are not applied and nothing is announced.
TEST_F(AppStateIngest, APartTheStoreRefusesFailsThePayload)
{
    seedLibrary({done(post("keep", 10))});
    startState();
    onStore([](Database& db) {
        db.execRaw("CREATE TRIGGER refuse BEFORE INSERT ON bookmark WHEN new.id = 'p5000' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    QStringList ids;
    for (int i = 0; i < 9000; ++i)
        ids << QStringLiteral("p%1").arg(i);
    std::optional<IngestParts> parts = IngestParts::read(ingestBody(ids, {"keep"}));
    ASSERT_TRUE(parts);
    const auto answer = state->ingest().handleIngest(std::make_shared<IngestParts>(std::move(*parts)));
    ASSERT_TRUE(waitFor(answer, 60000));
    EXPECT_EQ(answer.result(), std::nullopt);
    EXPECT_TRUE(stored("p0"));
    EXPECT_TRUE(stored("p4999"));   // in the part that failed, before the refused post
    EXPECT_FALSE(stored("p5000"));
    EXPECT_FALSE(stored("p5001"));
    EXPECT_FALSE(stored("p8999"));
    EXPECT_TRUE(stored("keep"));
    EXPECT_TRUE(state->toasts().isEmpty());
    EXPECT_FALSE(state->lastSyncAt());
}

#include "StartedStateFixture.h"

#include "App/IdleChains.h"

#include "App/IngestSync.h"

#include "App/LibraryActions.h"

#include "App/CategoryBoardActions.h"

#include "App/PostActions.h"
#include "Models/IngestPayload.h"
#include "Platform/SettingsStore.h"
#include "Sync/RawClient.h"
#include "Sync/SyncServer.h"

#include <QCryptographicHash>
#include <QFile>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// The file's bytes as a digest; the digest of nothing for a file that is not there.
QByteArray digestOf(const QString& path)
{
    QFile file(path);
    return QCryptographicHash::hash(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
                                    QCryptographicHash::Sha256);
}

class DamagedLibrary : public StartedStateFixture {
protected:
    static constexpr int postCount = 400;

    // A library of pending and done posts with its default categories, closed (its log copied back
    // into the file), then 16 KiB of random bytes over four leaf pages in the middle of its post table.
    void seedAndDamage()
    {
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        QList<qint64> leaves;
        qint64 pageSize = 0;
        {
            Database db(libraryPath());
            db.seedDefaultCategoriesIfNeeded();
            QList<Bookmark> posts;
            for (int i = 0; i < postCount; ++i) {
                Bookmark post = test::post(QStringLiteral("p%1").arg(i), postCount - i,
                                           QStringLiteral("post %1 about chairs and tables, ").arg(i).repeated(6));
                if (i % 2 == 0)
                    post.status = EnrichmentStatus::done;
                posts << post;
            }
            db.upsert(posts);
            db.forEachRow(QStringLiteral("PRAGMA page_size"), {},
                          [&](const Database::Statement& row) { pageSize = Database::columnInt(row, 0).value_or(0); });
            db.forEachRow(
                QStringLiteral(
                    "SELECT pageno FROM dbstat WHERE name = 'bookmark' AND pagetype = 'leaf' ORDER BY pageno"),
                {}, [&](const Database::Statement& row) { leaves << Database::columnInt(row, 0).value_or(0); });
        }
        ASSERT_EQ(pageSize, 4096);
        ASSERT_GE(leaves.size(), 12);
        QFile file(libraryPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        std::mt19937 random(64);
        for (qsizetype i = leaves.size() / 2; i < leaves.size() / 2 + 4; ++i) {
            QByteArray bytes(int(pageSize), Qt::Uninitialized);
            for (char& byte : bytes)
                byte = char(random());
            bytes[0] = 0;   // no kind of page, whatever the rest says
            ASSERT_TRUE(file.seek((leaves[i] - 1) * pageSize));
            ASSERT_EQ(file.write(bytes), pageSize);
        }
    }

    QString lastingText() const
    {
        for (const Toast& toast : state->toasts())
            if (toast.lasting)
                return toast.text;
        return {};
    }
};

}   // namespace

// Once the check finds the file damaged, nothing writes into it for the rest of the run: ingests get a
// 503 the extension can show, the user's edits a toast, the pipeline and the idle-time chains stop,
// and reading and the export go on, the export with every post that can still be read.
TEST_F(DamagedLibrary, IsKeptAsFoundWhileReadingAndTheExportGoOn)
{
    seedAndDamage();
    const QByteArray fileBefore = digestOf(libraryPath());
    const QByteArray logBefore = digestOf(libraryPath() + QStringLiteral("-wal"));
    SettingsStore::setInteger(QStringLiteral("embeddingRecipeVersion"), 2);   // a re-embedding is due

    startState();
    ASSERT_TRUE(waitUntil([&] { return !lastingText().isEmpty(); }, 20000));
    EXPECT_TRUE(lastingText().startsWith(QStringLiteral("The library file is damaged: before anything else, export")))
        << lastingText().toStdString();
    EXPECT_TRUE(lastingText().contains(QStringLiteral("read-only"))) << lastingText().toStdString();
    EXPECT_TRUE(state->db()->isReadOnly());
    ASSERT_TRUE(state->pipeline());
    EXPECT_TRUE(state->pipeline()->isStopped());
    EXPECT_EQ(state->pipelinePending(), 0);

    // Ingests: the endpoint's answer says why and asks for the posts again later; the state's is nothing.
    const quint16 port = state->server()->port();
    const QByteArray body = R"({"bookmarks":[{"id":"new","url":"https://x.com/a/status/new","text":"fresh",)"
                            R"("capturedAt":"2024-06-02T10:00:00Z","author":{"name":"A","handle":"a"}}]})";
    for (int i = 0; i < 3; ++i) {
        RawClient client(port);
        ASSERT_TRUE(client.send("POST /ingest HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                                + "\r\nContent-Type: application/json\r\nContent-Length: "
                                + QByteArray::number(body.size()) + "\r\n\r\n" + body));
        const QByteArray reply = client.readAllWithoutEvents(20000);
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << reply.toStdString();
        EXPECT_TRUE(reply.contains("\r\nRetry-After: 300\r\n")) << reply.toStdString();
        EXPECT_TRUE(reply.contains(R"("error":"library read-only")")) << reply.toStdString();
        EXPECT_TRUE(reply.contains("send them again later")) << reply.toStdString();
    }
    const std::optional<IngestPayload> payload = IngestPayload::decode(body);
    ASSERT_TRUE(payload);
    const QFuture<std::optional<IngestResult>> ingested = state->ingest().handleIngest(*payload);
    ASSERT_TRUE(waitFor(ingested, 20000));
    EXPECT_FALSE(ingested.result());

    // The user's edits: refused with a toast that says why, and nothing changes.
    const qsizetype toastsBefore = state->toasts().size();
    const std::optional<Bookmark> filed = onStore([](Database& db) { return db.fetchOne(QStringLiteral("p0")); });
    ASSERT_TRUE(filed);
    await(state->posts().setCategory(QStringLiteral("p0"), state->categories().value(1).id));
    await(state->posts().setNote(QStringLiteral("p0"), QStringLiteral("a note")));
    await(state->posts().deleteBookmarks({QStringLiteral("p2")}));
    await(state->categoriesAndBoards().addCategory(QStringLiteral("New"), QStringLiteral("folder"),
                                                   QStringLiteral("#112233"), std::nullopt));
    const QStringList refusals = toastTexts().mid(toastsBefore);
    ASSERT_EQ(refusals.size(), 4) << refusals.join(u'|').toStdString();
    for (const QString& text : refusals)
        EXPECT_EQ(text, QStringLiteral("Not saved: the library is read-only until its damaged file is repaired"));
    EXPECT_EQ(onStore([](Database& db) { return db.fetchOne(QStringLiteral("p0")); }), filed);

    // A write that reaches the store anyway is refused there, with the reason.
    const StoreResult<void> refused =
        state->db()
            ->attempt([](Database& db) { db.updateStatus(QStringLiteral("p1"), EnrichmentStatus::processing); })
            .result();
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.readOnly);
    EXPECT_EQ(refused.error, Database::readOnlyText());

    // An enrichment tick and the idle-time chains: nothing is taken, nothing recorded as done.
    ASSERT_TRUE(waitFor(state->pipeline()->enqueue({QStringLiteral("p1"), QStringLiteral("p3")}, true, false), 20000));
    EXPECT_EQ(state->pipeline()->waitingCount().result(), 0);
    EXPECT_EQ(state->pipeline()->activeWorkers().result(), 0);
    state->idleChains().reembedIfRecipeChanged();
    state->idleChains().backfillFeaturePrints();
    state->idleChains().scheduleTranscriptBackfill();
    state->idleChains().schedulePivotBackfill();
    QThreadPool::globalInstance()->waitForDone(20000);
    QTest::qWait(50);
    EXPECT_FALSE(state->transcriptBackfillRunning());
    EXPECT_FALSE(state->pivotChainRunning());
    EXPECT_EQ(SettingsStore::integerReading(QStringLiteral("embeddingRecipeVersion")), 2);

    // Reading and searching go on.
    state->setSearchText(QStringLiteral("chairs"));
    await(state->reload());
    EXPECT_GT(state->totalMatching(), 0);

    // The export holds every post that can be read, each read alone, and says how many could not.
    std::set<QString> readable;
    int unreadable = 0;
    onStore([&](Database& db) {
        Database::Statement one = db.prepare(QStringLiteral("SELECT id FROM bookmark WHERE rowid = ?"));
        for (qint64 rowid = 1; rowid <= postCount; ++rowid) {
            Database::bind(one, {rowid});
            const int rc = one.step();
            if (rc == SQLITE_ROW)
                readable.insert(*Database::columnText(one, 0));
            else
                ++unreadable;
            one.reset();
        }
        return 0;
    });
    ASSERT_GT(unreadable, 0);
    ASSERT_GT(readable.size(), size_t(postCount / 2));
    const QString exported = folder.filePath(QStringLiteral("salvage.json"));
    platform.saveFileAnswers.push_back(exported);
    await(state->library().exportLibraryJSON());
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<IngestPayload> saved = IngestPayload::decode(file.readAll());
    ASSERT_TRUE(saved && saved->bookmarks);
    std::set<QString> ids;
    for (const IngestBookmark& post : *saved->bookmarks)
        ids.insert(post.id);
    EXPECT_EQ(ids, readable);
    EXPECT_EQ(toastTexts().back(),
              QStringLiteral("Exported %1 bookmarks; %2 could not be read from the damaged file")
                  .arg(readable.size())
                  .arg(unreadable));

    // The file and its log are as they were found, also once the state has closed them.
    EXPECT_EQ(digestOf(libraryPath()), fileBefore);
    state.reset();
    QThreadPool::globalInstance()->waitForDone(20000);
    EXPECT_EQ(digestOf(libraryPath()), fileBefore);
    EXPECT_EQ(digestOf(libraryPath() + QStringLiteral("-wal")), logBefore);
}

// A library file, or its log, that is no regular file would hold SQLite's first read for ever (a
// named pipe) or feed it without end (a device): the start fails at once and says which one.
TEST_F(DamagedLibrary, ALibraryFileThatIsNoRegularFileFailsTheStartAtOnce)
{
    const struct {
        const char* name;
        QString suffix;
        bool pipe;
    } cases[] = {
        {"the library a named pipe", QString(), true},
        {"its log a named pipe", QStringLiteral("-wal"), true},
        {"the library a link to a device", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.reset();
        QDir(dataFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        const QByteArray path = QFile::encodeName(libraryPath() + c.suffix);
        ASSERT_EQ(c.pipe ? ::mkfifo(path.constData(), 0600) : ::symlink("/dev/zero", path.constData()), 0);
        // Should the start wait on the pipe after all, a writer lets it go and the test fails.
        std::atomic<bool> started{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 600 && !started; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!started && c.pipe) {
                if (const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close(fd);
            }
        });
        makeState();
        state->start();
        started = true;
        watchdog.join();
        EXPECT_FALSE(state->db());
        ASSERT_TRUE(state->libraryError());
        EXPECT_EQ(*state->libraryError(),
                  QStringLiteral("DB open failed: “%1” is not a regular file")
                      .arg(QDir::toNativeSeparators(libraryPath() + c.suffix)));
    }
}

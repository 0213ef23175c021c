/*
 * Drives a real Pipeline over a temporary SQLite database, with the enrichment services replaced
 * by recording fakes, and checks which steps run, in what order, and what ends up in the bookmark
 * row. A test stores posts, sets the fake's answers, enqueues ids, waits until the pipeline is
 * idle, then reads the row back. Hooks and latches hold the workers inside a step where a test
 * needs a fixed moment, such as a certain queue length or a deletion while a post waits. The
 * workers share the fake's call list and the list of updated ids with the test thread, so both sit
 * behind mutexes. The database is used directly only while no enrichment is under way; during one,
 * access goes through submit().
 */
#include "Intelligence/Pipeline.h"
#include "Database/UpsertResult.h"
#include "Models/Bookmark.h"
#include "support/TestRecords.h"
#include "support/PipelineTesting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHash>

#include <condition_variable>
#include <mutex>

using namespace tallowpin;
using tallowpin::test::PostBuilder;
using tallowpin::test::photoItem;
using tallowpin::test::videoItem;

namespace {

// A flag one thread waits on and another raises.
class Latch {
public:
    // There is no way to close it again, so a wait that begins after open() returns at once. Tests
    // that loop make new latches for each round.
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Wakes all waiters, because both workers may be held on the same latch. The lock is
        // already released, so a woken thread does not run straight into it.
        opened_.notify_all();
    }
    // Gives false if the time runs out, and true as soon as the flag is up, even if it was raised
    // beforehand. The limit keeps a failed test from hanging: a hook that ignores the result
    // simply goes on after ten seconds.
    bool wait(int timeoutMs = 10000)
    {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return open_; });
    }
    bool isOpen()
    {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Enrichment services that record each call ("download:<id>", "analyze:<id>", "print:<path>",
// "luma:<path>", "transcribe:<url>", "classify:<id>") and answer what the test set.
class FakeSteps {
public:
    // Media URL -> the path its download gives; a URL not named here fails to download.
    QHash<QString, QString> files;
    VisionAnalyzer::MediaAnalysis analysis;
    // Sixteen floats of four bytes each, which is where the stored length of 64 in the expected
    // values comes from.
    std::optional<std::vector<float>> print = std::vector<float>(16, 0.25f);
    std::optional<float> luma = 0.75f;
    // No value means the service gave no answer, which differs from an answer with an empty text.
    // The call is recorded either way.
    std::optional<QString> transcript;
    // The stage's answer; absent: the post's current values.
    std::optional<ClassificationStage::Values> decision;
    // Runs at the start of each step, on the worker's thread, with the step's name and the post id.
    std::function<void(const QString& step, const QString& id)> hook;

    // The lambdas hold a pointer to this object and read its fields at the moment of the call. So
    // the object must outlive the pipeline that uses them, and answers have to be set before the
    // step that reads them is reached.
    PipelineSteps steps()
    {
        PipelineSteps s;
        s.downloadMedia = [this](const Bookmark& post) {
            enter(QStringLiteral("download"), post.id);
            QList<MediaItem> media = post.media;
            if (media.isEmpty()) {
                // An answer that must not be stored for a post without media.
                media.append(MediaItem{QStringLiteral("photo"), QStringLiteral("https://pbs.example/stray.jpg"),
                                       std::nullopt, 1, 1, std::nullopt, QStringLiteral("/stray.jpg")});
                return media;
            }
            // An item whose URL has no entry keeps the localPath it came with, so for a newly
            // built post a failed download shows as a missing path.
            for (MediaItem& item : media) {
                if (files.contains(item.url))
                    item.localPath = files.value(item.url);
            }
            return media;
        };
        s.analyze = [this](const QList<MediaItem>&, const std::optional<QString>&, VideoFiles&) {
            // This step is not given a post, so the id is the one last passed to enter(). With two
            // posts in progress it may name the other one; tests that compare this entry run a
            // single post.
            enter(QStringLiteral("analyze"), currentId());
            return analysis;
        };
        // Uses record() and not enter(), so the hook does not run here, nor for the luminance and
        // transcript steps. A hook can act only on download, analyze and classify.
        s.featurePrint = [this](const QString& path) {
            record(QStringLiteral("print:") + path);
            return print;
        };
        s.luminance = [this](const QString& path) {
            record(QStringLiteral("luma:") + path);
            return luma;
        };
        s.transcribe = [this](const QUrl& url, const std::optional<QString>&, VideoFiles&) {
            record(QStringLiteral("transcribe:") + url.toString());
            return transcript;
        };
        s.classify = [this](const ClassificationStage::Input& input) {
            enter(QStringLiteral("classify"), input.post.id);
            return decision ? *decision : ClassificationStage::of(input.post);
        };
        return s;
    }

    // Returns a copy taken under the lock, so a test can look at it while workers are still adding
    // calls.
    QStringList calls()
    {
        std::lock_guard lock(*mutex_);
        return calls_;
    }
    // Despite the parameter's name the text may stand anywhere in a call: ":d" finds "download:d"
    // as well as "classify:d".
    int count(const QString& prefix) { return int(calls().filter(prefix).size()); }

private:
    void enter(const QString& step, const QString& id)
    {
        {
            std::lock_guard lock(*mutex_);
            calls_.append(step + QLatin1Char(':') + id);
            current_ = id;
        }
        // The hook runs after the lock is released, because it may block for seconds. Held that
        // long, the mutex would stop the other worker from recording and the test from reading
        // calls().
        if (hook)
            hook(step, id);
    }
    void record(const QString& call)
    {
        std::lock_guard lock(*mutex_);
        calls_.append(call);
    }
    QString currentId()
    {
        std::lock_guard lock(*mutex_);
        return current_;
    }

    // Shared, so that a test may start over with `fake = {}` between runs.
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    QStringList calls_;
    QString current_;
};

MediaItem photo(const QString& name)
{
    return photoItem(QStringLiteral("https://pbs.example/") + name + QStringLiteral(".jpg"), 100, 100);
}

// The name gives the address of the still picture, the one looked up in files. The url is the
// clip's own address, the one handed to the transcript step; nullopt makes a video without one.
MediaItem video(const QString& name, std::optional<QString> url, const QString& type = QStringLiteral("video"))
{
    return videoItem(QStringLiteral("https://pbs.example/") + name + QStringLiteral(".jpg"), std::move(url), 100, 100,
                     type);
}

// An English post with the text "Post <id>", captured on 14 November 2023, 22:13 UTC.
Bookmark postWith(const QString& id, QList<MediaItem> media = {})
{
    return PostBuilder(id)
        .text(QStringLiteral("Post ") + id)
        .capturedAt(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC))
        .lang(QStringLiteral("en"))
        .media(std::move(media));
}

// Gives each test its own database file, a fake set of services and a list of the ids reported as
// updated. The callbacks add to that list from outside the test thread, so tests read it through
// updatedIds() while a pipeline may be running.
class Enrichment : public ::testing::Test {
protected:
    // The tests file posts under these three ids, by SQL, by hand or through the stage's answer. A
    // failed assertion here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        db = std::make_shared<DatabaseQueue>(
            std::make_unique<Database>(folder.filePath(QStringLiteral("tallowpin.sqlite"))));
        db->direct().saveCategory(test::cat("art", "Art", 0));
        db->direct().saveCategory(test::cat("food", "Food", 1));
        db->direct().saveCategory(test::cat("tech", "Tech", 2));
    }

    // The statements run after the upsert, so they can change columns of the rows just stored or
    // add triggers that should see only later writes. Call it before the pipeline starts, since it
    // bypasses the queue.
    void store(const QList<Bookmark>& posts, const QStringList& statements = {})
    {
        db->direct().upsert(posts);
        for (const QString& statement : statements)
            db->direct().run(statement);
    }

    std::unique_ptr<Pipeline> makePipeline()
    {
        return std::make_unique<Pipeline>(
            db,
            [this](const QString& id, Pipeline::Done done) {
                {
                    std::lock_guard lock(mutex);
                    // The id is listed before done is finished, so once the callback counts as
                    // over the test can see it.
                    updated.append(id);
                }
                done.finish();
            },
            [](int, Pipeline::Done done) { done.finish(); }, fake.steps());
    }

    // Enriches the posts and waits until both workers are idle again.
    void run(const QStringList& ids, bool revising = false)
    {
        // The pipeline lives only for this call. A second run() starts with a new one, so what it
        // knows of the first comes from the database alone.
        std::unique_ptr<Pipeline> pipeline = makePipeline();
        settle(*pipeline, pipeline->enqueue(ids, false, revising));
    }

    // The order matters: asked before the enqueue is through, the pipeline could still look idle
    // from before. A failed assertion here leaves only this function, and the calling test goes
    // on.
    static void settle(Pipeline& pipeline, const QFuture<void>& enqueued)
    {
        ASSERT_TRUE(test::waitFor(enqueued));
        ASSERT_TRUE(test::waitUntilIdle(pipeline));
    }

    QStringList updatedIds()
    {
        std::lock_guard lock(mutex);
        return updated;
    }

    // The post must exist, as the result is dereferenced unchecked. The read goes through the
    // queue and blocks until it is done.
    Bookmark stored(const QString& id)
    {
        return *db->submit([id](Database& d) { return d.fetchOne(id); }).result();
    }
    // Gives the first column of the last row, the word NULL for an SQL null, and an empty string
    // when there is no row. Queries without a WHERE therefore need a table with a single post.
    QString value(const QString& sql)
    {
        return db
            ->submit([sql](Database& d) {
                QString text;
                d.forEachRow(sql, {}, [&](const Database::Statement& row) {
                    text = Database::columnText(row, 0).value_or("NULL");
                });
                return text;
            })
            .result();
    }

    // Declared before db, so it is destroyed after it: the database handle is released before the
    // folder goes.
    test::TempFolder folder;
    std::shared_ptr<DatabaseQueue> db;
    FakeSteps fake;
    std::mutex mutex;
    QStringList updated;
};

QStringList localPaths(const QList<MediaItem>& media)
{
    // A missing path becomes an empty string, so the list keeps one entry per media item and two
    // failed downloads give two empty strings.
    QStringList paths;
    for (const MediaItem& item : media)
        paths.append(item.localPath.value_or(QString()));
    return paths;
}

}   // namespace

// What each kind of post goes through, and what its final write stores.
TEST_F(Enrichment, StepsFollowTheMedia)
{
    struct Case {
        const char* name;
        Bookmark post;
        QStringList statements;          // run after the post is stored
        QHash<QString, QString> files;   // downloads that succeed
        VisionAnalyzer::MediaAnalysis analysis;
        QStringList calls;         // every step called, in order
        QStringList storedPaths;   // local paths of the stored media list
        std::optional<QString> ocrText;
        QStringList labels;
        QString filing;   // category|source after the final write
        QString print;    // byte length of the stored print and its luminance
    };
    // These addresses must match what video("v") and photo("p") build, or the downloads in the
    // table would fail.
    const QString poster = QStringLiteral("https://pbs.example/v.jpg");
    const QString picture = QStringLiteral("https://pbs.example/p.jpg");
    const QString clip = QStringLiteral("https://video.example/v.mp4");
    const QString oldText =
        QStringLiteral("UPDATE bookmark SET ocr_text = 'old words', vision_json = '[\"old\"]' WHERE id = 'p'");
    Bookmark withAvatar = postWith("p");
    withAvatar.author.avatar = QStringLiteral("https://pbs.example/avatar.jpg");

    // A post without media skips the analysis, so its old text and labels stay. With the video
    // first and the photo second, the print still comes from /m/1.jpg, the photo's file. A print
    // needs a downloaded file, while the transcript needs only the clip's address and so runs even
    // when the downloads fail. The stored print in the sixth row keeps its own 4 bytes and
    // luminance 0.5, not the fake's 64 and 0.75.
    const Case cases[] = {
        {"no media and no avatar: only the status and the final write",
         postWith("p"),
         {oldText},
         {},
         {},
         {"classify:p"},
         {},
         QStringLiteral("old words"),
         {"old"},
         "NULL|NULL",
         "NULL|NULL"},
        {"avatar only: downloaded, the media list stays",
         withAvatar,
         {},
         {},
         {},
         {"download:p", "classify:p"},
         {},
         std::nullopt,
         {},
         "NULL|NULL",
         "NULL|NULL"},
        {"every download fails: stored without paths, the remote video still analysed, no print",
         postWith("p", {photo("p"), video("v", clip)}),
         {},
         {},
         {QStringLiteral("frame words"), {"screen"}},
         {"download:p", "analyze:p", "transcribe:" + clip, "classify:p"},
         {"", ""},
         QStringLiteral("frame words"),
         {"screen"},
         "NULL|NULL",
         "NULL|NULL"},
        {"a photo and a video poster: the print comes from the photo",
         postWith("p", {video("v", clip), photo("p")}),
         {},
         {{poster, "/m/0.jpg"}, {picture, "/m/1.jpg"}},
         {QStringLiteral("seen"), {}},
         {"download:p", "analyze:p", "print:/m/1.jpg", "luma:/m/1.jpg", "transcribe:" + clip, "classify:p"},
         {"/m/0.jpg", "/m/1.jpg"},
         QStringLiteral("seen"),
         {},
         "NULL|NULL",
         "64|0.75"},
        {"a poster only: the print comes from it",
         postWith("p", {video("v", std::nullopt)}),
         {},
         {{poster, "/m/0.jpg"}},
         {},
         {"download:p", "analyze:p", "print:/m/0.jpg", "luma:/m/0.jpg", "classify:p"},
         {"/m/0.jpg"},
         std::nullopt,
         {},
         "NULL|NULL",
         "64|0.75"},
        {"a stored print is never computed again",
         postWith("p", {photo("p")}),
         {"UPDATE bookmark SET feature_print = X'0000803F', image_luma = 0.5 WHERE id = 'p'"},
         {{picture, "/m/0.jpg"}},
         {},
         {"download:p", "analyze:p", "classify:p"},
         {"/m/0.jpg"},
         std::nullopt,
         {},
         "NULL|NULL",
         "4|0.5"},
        {"a re-run that finds nothing clears the text and keeps the labels",
         postWith("p", {photo("p")}),
         {oldText},
         {{picture, "/m/0.jpg"}},
         {},
         {"download:p", "analyze:p", "print:/m/0.jpg", "luma:/m/0.jpg", "classify:p"},
         {"/m/0.jpg"},
         std::nullopt,
         {"old"},
         "NULL|NULL",
         "64|0.75"},
        {"a closed gate with a category and no source writes the source ai",
         postWith("p"),
         {"UPDATE bookmark SET category_id = 'art', category_source = NULL WHERE id = 'p'"},
         {},
         {},
         {"classify:p"},
         {},
         std::nullopt,
         {},
         "art|ai",
         "NULL|NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store({c.post}, c.statements);
        // Clears the calls and answers of the row before. This is done between runs, when no
        // pipeline is using the fake.
        fake = {};
        fake.files = c.files;
        fake.analysis = c.analysis;
        run({QStringLiteral("p")});

        EXPECT_EQ(fake.calls(), c.calls);
        const Bookmark after = stored(QStringLiteral("p"));
        EXPECT_EQ(after.status, EnrichmentStatus::done);
        EXPECT_EQ(localPaths(after.media), c.storedPaths);
        EXPECT_EQ(after.ocrText, c.ocrText);
        EXPECT_EQ(after.visionLabels, c.labels);
        // Reads without a WHERE, which works because each round deletes its post at the end.
        EXPECT_EQ(
            value("SELECT COALESCE(category_id, 'NULL') || '|' || COALESCE(category_source, 'NULL') FROM bookmark"),
            c.filing);
        EXPECT_EQ(
            value(
                "SELECT COALESCE(length(feature_print), 'NULL') || '|' || COALESCE(image_luma, 'NULL') FROM bookmark"),
            c.print);
        // Exactly one callback is expected per enrichment, which is why the list is cleared after
        // each round.
        EXPECT_EQ(updatedIds(), QStringList{QStringLiteral("p")});
        db->direct().deleteBookmarks({QStringLiteral("p")});
        updated.clear();
    }
}

// The transcript is asked for while at most 49 ids wait, measured when the step is reached.
TEST_F(Enrichment, TranscriptsWaitForAShortBacklog)
{
    // The two sides of the limit: with 49 waiting the transcript is fetched, with 50 it is
    // skipped.
    for (const int waiting : {49, 50}) {
        SCOPED_TRACE(waiting);
        store({postWith("hold", {photo("h")}),
               postWith("v", {video("v", QStringLiteral("https://video.example/v.mp4"))})});
        fake = {};
        fake.transcript = QStringLiteral("spoken words");
        // Declared before the pipeline, so they outlive the workers that may still be waiting on
        // them.
        Latch holdStarted, vStarted, releaseHold, releaseV;
        fake.hook = [&](const QString& step, const QString& id) {
            if (step != QLatin1String("download"))
                return;
            (id == QLatin1String("hold") ? holdStarted : vStarted).open();
            (id == QLatin1String("hold") ? releaseHold : releaseV).wait();
        };
        std::unique_ptr<Pipeline> pipeline = makePipeline();
        ASSERT_TRUE(test::waitFor(pipeline->enqueue({QStringLiteral("hold"), QStringLiteral("v")})));
        // Both workers are now held in their download step, one with each post. The fillers added
        // next cannot be taken up, so the queue holds exactly the number under test.
        ASSERT_TRUE(holdStarted.wait() && vStarted.wait());
        QStringList fillers;
        for (int i = 0; i < waiting; ++i)
            fillers.append(QStringLiteral("gone%1").arg(i));
        ASSERT_TRUE(test::waitFor(pipeline->enqueue(fillers)));
        // Only v goes on. Its worker is the one that would take the next id and hold still blocks
        // the other, so the queue keeps its length until v has passed the transcript step.
        releaseV.open();
        ASSERT_TRUE(test::waitUntil([&] { return updatedIds().contains(QStringLiteral("v")); }));
        releaseHold.open();
        // Enqueuing nothing only supplies a future to wait on; what matters is the wait for idle,
        // by which time the fillers, which have no row, are used up.
        settle(*pipeline, QFuture<void>(pipeline->enqueue({})));

        EXPECT_EQ(fake.count(QStringLiteral("transcribe:")), waiting <= 49 ? 1 : 0);
        EXPECT_EQ(stored(QStringLiteral("v")).transcript,
                  waiting <= 49 ? std::optional<QString>(QStringLiteral("spoken words")) : std::nullopt);
        db->direct().deleteBookmarks({QStringLiteral("hold"), QStringLiteral("v")});
        updated.clear();
    }
}

// What the transcript service answers decides whether the post is ever sent to it again.
TEST_F(Enrichment, TranscriptAnswers)
{
    const QString clip = QStringLiteral("https://video.example/v.mp4");
    struct Case {
        const char* name;
        QList<MediaItem> media;
        std::optional<QString> answer;
        int callsOverTwoRuns;
        // Written with quote(), so that an empty text ('') and a missing one (NULL) can be told
        // apart.
        QString stored;   // quoted transcript column
    };
    // In the fourth row the animated GIF is the first video-like item and has no address, so
    // nothing is sent, although a video with a good address follows it.
    const Case cases[] = {
        {"a text is stored", {video("v", clip)}, QStringLiteral("hello there"), 1, "'hello there'"},
        {"the empty text is stored and never asked for again", {video("v", clip)}, QString(), 1, "''"},
        {"no answer stores nothing and asks again next time", {video("v", clip)}, std::nullopt, 2, "NULL"},
        {"only the first video-like item counts",
         {photo("p"), video("v", std::nullopt, "animated_gif"), video("w", clip)},
         QStringLiteral("never"),
         0,
         "NULL"},
        {"a video address that is no URL is not sent",
         {video("v", QStringLiteral("http://exa mple/%zz"))},
         QStringLiteral("never"),
         0,
         "NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store({postWith("p", c.media)});
        fake = {};
        fake.transcript = c.answer;
        run({QStringLiteral("p")});
        // The calls add up over both runs, as the fake is not reset between them. A count of 1
        // means the stored value stopped the second request, 2 that the service was asked again.
        run({QStringLiteral("p")});
        EXPECT_EQ(fake.count(QStringLiteral("transcribe:")), c.callsOverTwoRuns);
        EXPECT_EQ(value("SELECT quote(transcript) FROM bookmark"), c.stored);
        db->direct().deleteBookmarks({QStringLiteral("p")});
    }
    // The stored transcript reaches the full-text index.
    store({postWith("p", {video("v", clip)})});
    fake = {};
    fake.transcript = QStringLiteral("zebra crossing");
    run({QStringLiteral("p")});
    // The word occurs only in the transcript, not in the post's text "Post p", so a match shows
    // that the index was updated by the enrichment.
    EXPECT_EQ(value("SELECT id FROM bookmark_fts WHERE bookmark_fts MATCH 'zebra'"), "p");
}

// A post deleted while it waited: the enrichment ends at its first read, nothing is written, no
// callback comes and its revision mark stays for its next enrichment.
TEST_F(Enrichment, APostDeletedAfterItWasQueued)
{
    store({postWith("hold1", {photo("a")}), postWith("hold2", {photo("b")}), postWith("d", {photo("d")})});
    Latch release;
    // Counted by both workers at once, hence atomic. At 2 neither is free, so d is certain to stay
    // in the queue while it is deleted.
    std::atomic<int> holding{0};
    fake.hook = [&](const QString& step, const QString& id) {
        if (step == QLatin1String("download") && id.startsWith(QLatin1String("hold"))) {
            ++holding;
            release.wait();
        }
    };
    std::unique_ptr<Pipeline> pipeline = makePipeline();
    ASSERT_TRUE(test::waitFor(pipeline->enqueue({QStringLiteral("hold1"), QStringLiteral("hold2")})));
    ASSERT_TRUE(test::waitUntil([&] { return holding == 2; }));
    ASSERT_TRUE(test::waitFor(pipeline->enqueue({QStringLiteral("d")}, false, true)));
    // The deletion must be complete before the workers are released, or d could be read while its
    // row still exists.
    db->submit([](Database& d) { d.deleteBookmarks({QStringLiteral("d")}); }).waitForFinished();
    release.open();
    settle(*pipeline, pipeline->enqueue({}));

    EXPECT_EQ(updatedIds().size(), 2);
    EXPECT_FALSE(updatedIds().contains(QStringLiteral("d")));
    // Matches a download, analysis or classification of d, so none of these steps may have begun.
    EXPECT_EQ(fake.count(QStringLiteral(":d")), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM bookmark WHERE id = 'd'"), "0");
    QFuture<bool> revising = pipeline->isRevising(QStringLiteral("d"));
    ASSERT_TRUE(test::waitFor(revising));
    EXPECT_TRUE(revising.result());
}

// A final write that fails leaves the post "processing", the state is still told, and the post is
// among those queued again at the next start.
TEST_F(Enrichment, AFailedFinalWriteLeavesThePostProcessing)
{
    // The trigger refuses only the status done. The earlier change to processing passes, and the
    // aborted final write leaves that status in place.
    store({postWith("p")},
          {"CREATE TRIGGER refuse_done BEFORE UPDATE OF status ON bookmark WHEN NEW.status = 'done' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END"});
    run({QStringLiteral("p")});
    EXPECT_EQ(stored(QStringLiteral("p")).status, EnrichmentStatus::processing);
    EXPECT_EQ(updatedIds(), QStringList{QStringLiteral("p")});
    EXPECT_EQ(db->direct().pendingEnrichmentIds(), QStringList{QStringLiteral("p")});
}

// A post whose text is read cut (a row of more than a MiB, which every UPDATE writes anew whole) is not
// marked as being processed: it goes from pending to its outcome in one write, and a final write that
// fails leaves it pending, among the posts queued again at the next start. Other posts are marked first.
TEST_F(Enrichment, APostWithALongTextGoesToItsOutcomeInOneWrite)
{
    struct Case {
        const char* name;
        // The text is plain ASCII, so characters and bytes are the same number.
        qsizetype textBytes;
        bool refuseDone;
        const char* statuses;   // the status changes written, in order
        EnrichmentStatus last;
    };
    // The bound itself still counts as short; one byte more makes a text long. An empty list of
    // statuses means that no change was written at all.
    const Case cases[] = {
        {"a short text", 40, false, "processing,done", EnrichmentStatus::done},
        {"a text at the bound", Bookmark::cutTextAbove, false, "processing,done", EnrichmentStatus::done},
        {"a long text", Bookmark::cutTextAbove + 1, false, "done", EnrichmentStatus::done},
        {"a short text, its final write refused", 40, true, "processing", EnrichmentStatus::processing},
        {"a long text, its final write refused", 3 * Bookmark::cutTextAbove, true, "", EnrichmentStatus::pending},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own id, so the rows and the log need no clearing between cases.
        const QString id = QStringLiteral("p%1").arg(++n);
        Bookmark post = postWith(id);
        // The ending " lastword" has 9 characters, so 40 bytes are 31 letters and the ending.
        post.text = QString(c.textBytes - 9, QLatin1Char('a')) + QStringLiteral(" lastword");
        // The log table and its trigger stay in the database across the cases, hence IF NOT
        // EXISTS. The refusing trigger is dropped each time, because it must not carry over into a
        // case that expects done. Only real changes of status are logged.
        QStringList statements = {
            QStringLiteral("CREATE TABLE IF NOT EXISTS written (id TEXT, status TEXT)"),
            QStringLiteral(
                "CREATE TRIGGER IF NOT EXISTS status_written AFTER UPDATE OF status ON bookmark "
                "WHEN NEW.status IS NOT OLD.status BEGIN INSERT INTO written VALUES (NEW.id, NEW.status); END"),
            QStringLiteral("DROP TRIGGER IF EXISTS refuse_done")};
        if (c.refuseDone)
            statements.append(QStringLiteral("CREATE TRIGGER refuse_done BEFORE UPDATE OF status ON bookmark WHEN "
                                             "NEW.status = 'done' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        store({post}, statements);
        run({id});
        EXPECT_EQ(value(QStringLiteral("SELECT COALESCE(group_concat(status, ','), '') FROM "
                                       "(SELECT status FROM written WHERE id = '%1' ORDER BY rowid)")
                            .arg(id)),
                  QString::fromLatin1(c.statuses));
        EXPECT_EQ(stored(id).status, c.last);
        // The post is still pending for the next start exactly when its final write was refused,
        // whether it was left as processing or as pending.
        EXPECT_EQ(db->direct().pendingEnrichmentIds().contains(id), c.refuseDone);
        EXPECT_TRUE(updatedIds().contains(id));
    }
}

// A filing made by hand while the post is being enriched survives the final write; the rest of the
// write still goes through. A post nobody touched gets the stage's values.
TEST_F(Enrichment, AFilingByHandMeanwhileStays)
{
    struct Case {
        const char* name;
        std::optional<QString> byHand;   // what the user files the post into during the analysis
        // Needed besides byHand, where no value already means that the user takes the post out of
        // its category.
        bool touch;
        QString filing;   // category|confidence|source|decision after the write
    };
    // The post starts as art, 0.6, ai, fm and the stage answers tech, 0.8, ai, fm+knn. Filing by
    // hand into food clears the confidence and sets the source to manual but leaves fm, and none
    // of the stage's four values may replace that. Untouched, all four are replaced.
    const Case cases[] = {
        {"filed by hand", QStringLiteral("food"), true, "food|NULL|manual|fm"},
        {"unfiled by hand", std::nullopt, true, "NULL|NULL|NULL|fm"},
        {"left alone", std::nullopt, false, "tech|0.8|ai|fm+knn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store({postWith("p", {photo("p")})},
              {"UPDATE bookmark SET category_id = 'art', category_source = 'ai', ai_confidence = 0.6, "
               "decided_by = 'fm', status = 'done' WHERE id = 'p'"});
        fake = {};
        fake.files = {{QStringLiteral("https://pbs.example/p.jpg"), QStringLiteral("/m/0.jpg")}};
        fake.analysis = {QStringLiteral("words on the sign"), {"sign"}};
        fake.decision = ClassificationStage::Values{QStringLiteral("tech"),   0.8,         QStringLiteral("ai"),
                                                    QStringLiteral("fm+knn"), {"gadgets"}, QStringLiteral("A gadget.")};
        fake.hook = [&](const QString& step, const QString& id) {
            // Runs on the worker at the start of the analysis and waits for the write, so the
            // filing is in the database before the classification and the final write.
            if (step == QLatin1String("analyze") && c.touch)
                db->submit([id, category = c.byHand](Database& d) { d.setCategory(id, category); }).waitForFinished();
        };
        run({QStringLiteral("p")}, /*revising=*/true);

        EXPECT_EQ(value("SELECT COALESCE(category_id, 'NULL') || '|' || COALESCE(ai_confidence, 'NULL') || '|' || "
                        "COALESCE(category_source, 'NULL') || '|' || COALESCE(decided_by, 'NULL') FROM bookmark"),
                  c.filing);
        // Text, labels, tags and summary are expected in all three cases: a filing by hand
        // protects the filing, not the whole row.
        const Bookmark after = stored(QStringLiteral("p"));
        EXPECT_EQ(after.status, EnrichmentStatus::done);
        EXPECT_EQ(after.ocrText, QStringLiteral("words on the sign"));
        EXPECT_EQ(after.visionLabels, QStringList{"sign"});
        EXPECT_EQ(after.tags, QStringList{"gadgets"});
        EXPECT_EQ(after.summary, QStringLiteral("A gadget."));
        db->direct().deleteBookmarks({QStringLiteral("p")});
    }
}

// The classification step sees the copy with the earlier steps' results, whether the post was being
// revised (the mark is consumed) and the switch as it is at that moment.
TEST_F(Enrichment, TheStageSeesTheCopyTheMarkAndTheSwitch)
{
    store({postWith("p", {video("v", QStringLiteral("https://video.example/v.mp4"))})});
    fake.analysis = {QStringLiteral("frame text"), {"frame"}};
    fake.transcript = QStringLiteral("said aloud");
    std::mutex seenMutex;
    std::vector<std::tuple<QString, bool, bool, int>> seen;
    // A copy of the fake's steps in which only the classification is replaced, so the earlier
    // steps still deliver their answers. The pipeline is built here because makePipeline() would
    // use the unchanged steps.
    PipelineSteps steps = fake.steps();
    steps.classify = [&](const ClassificationStage::Input& input) {
        std::lock_guard lock(seenMutex);
        seen.emplace_back(input.post.learningText(), input.revising, input.classifyEnabled, input.waiting());
        return ClassificationStage::of(input.post);
    };
    Pipeline pipeline(
        db, [](const QString&, Pipeline::Done) {}, [](int, Pipeline::Done) {}, steps);
    // Waited for before the post is enqueued, so the switch is surely off when the stage is
    // reached.
    ASSERT_TRUE(test::waitFor(pipeline.setClassifyEnabled(false)));
    settle(pipeline, pipeline.enqueue({QStringLiteral("p")}, false, true));
    // The same pipeline runs the post again without asking for a revision, so a mark left over
    // from the first enrichment would show up here.
    settle(pipeline, pipeline.enqueue({QStringLiteral("p")}));

    // Stops the test if a call is missing, since both entries are accessed by index below.
    ASSERT_EQ(seen.size(), 2u);
    const auto& [text, revising, enabled, waiting] = seen[0];
    EXPECT_TRUE(text.contains(QLatin1String("frame text")) && text.contains(QLatin1String("said aloud")))
        << text.toStdString();
    EXPECT_TRUE(revising);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(waiting, 0);
    EXPECT_FALSE(std::get<1>(seen[1]));   // the mark went with the first enrichment
}

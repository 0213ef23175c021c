/*
 * Checks the upkeep chains of the library: the choice of posts for the vision catch-up, the
 * transcript and feature-print backfills, and re-embedding. The first tests call the selection
 * functions on posts built in memory; the MaintenanceStore tests run whole chains on a database
 * file in a temporary folder and read back what was stored. Transcription is replaced by a
 * scripted function that answers at once and records its calls, so their order and number can be
 * checked. Where the store has its own selection, it is compared with the in-memory rule.
 */
#include "App/MaintenanceChains.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/FeaturePrintService.h"
#include "support/TestImages.h"
#include "support/TestRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

MediaItem item(const QString& type, std::optional<QString> video = std::nullopt,
               std::optional<QString> localPath = std::nullopt)
{
    MediaItem m = mediaItem(type, QStringLiteral("https://pbs.example/") + type);
    m.video = std::move(video);
    m.localPath = std::move(localPath);
    return m;
}

// Post `id` with the text "post <id>", captured `minutesAgo` before the test moment.
Bookmark postWith(const QString& id, int minutesAgo, QList<MediaItem> media = {})
{
    return PostBuilder(id)
        .by(QStringLiteral("a"), QString())
        .minutesAgo(minutesAgo)
        .text(QStringLiteral("post ") + id)
        .media(std::move(media));
}

// Done, decided by the language model alone, with a photo.
Bookmark catchupPost(const QString& id, int minutesAgo)
{
    Bookmark b = postWith(id, minutesAgo, {item("photo")});
    // The three fields set here and the photo above are the properties that CatchupShape changes
    // one at a time; keep them in step with that test.
    b.status = EnrichmentStatus::done;
    b.decidedBy = QStringLiteral("fm");
    b.categorySource = QStringLiteral("ai");
    return b;
}

// Keeps the order of the posts, so a comparison with the result checks the order as well as the
// ids.
QStringList idsOf(const QList<Bookmark>& posts)
{
    QStringList ids;
    for (const Bookmark& b : posts)
        ids << b.id;
    return ids;
}

}   // namespace

// Each case starts from a post that has the shape and changes a single property, so a failure
// points to one condition.
TEST(MaintenanceChains, CatchupShape)
{
    EXPECT_TRUE(MaintenanceChains::hasCatchupShape(catchupPost("a", 0)));

    Bookmark video = catchupPost("v", 0);
    // An animated GIF serves as media for the catch-up just as a photo does.
    video.media = {item("animated_gif")};
    EXPECT_TRUE(MaintenanceChains::hasCatchupShape(video));

    Bookmark noSource = catchupPost("n", 0);
    // A category source that is not set is not a manual one, so the post keeps the shape.
    noSource.categorySource.reset();
    EXPECT_TRUE(MaintenanceChains::hasCatchupShape(noSource));

    // One change is enough to lose the shape: filed by hand, without media, decided by "vlm", or
    // still pending.
    Bookmark manual = catchupPost("m", 0);
    manual.categorySource = QStringLiteral("manual");
    Bookmark textOnly = catchupPost("t", 0);
    textOnly.media.clear();
    Bookmark vision = catchupPost("vl", 0);
    vision.decidedBy = QStringLiteral("vlm");
    Bookmark pending = catchupPost("p", 0);
    pending.status = EnrichmentStatus::pending;
    for (const Bookmark& b : {manual, textOnly, vision, pending})
        EXPECT_FALSE(MaintenanceChains::hasCatchupShape(b)) << b.id.toStdString();
}

TEST(MaintenanceChains, CatchupTakesTheNewestTwentyNotYetAttempted)
{
    QList<Bookmark> posts;
    // The counter is also the age in minutes, so the list runs newest first from c0 to c44.
    for (int i = 0; i < 45; ++i)
        posts.append(catchupPost(QStringLiteral("c%1").arg(i), i));
    // Placed among the newest posts, where the first batch would pick it up: counted by mistake,
    // it would make the first remaining figure 46 instead of 45.
    posts.insert(3, postWith("plain", 2, {item("photo")}));   // not of catch-up shape

    QSet<QString> attempted;
    QList<int> remaining;
    QList<qsizetype> batchSizes;
    for (;;) {
        const auto selection = MaintenanceChains::visionCatchupSelection(posts, attempted, true);
        remaining << selection.remaining;
        batchSizes << selection.batch.size();
        if (selection.batch.isEmpty())
            break;
        if (attempted.isEmpty()) {
            EXPECT_EQ(selection.batch.first(), QStringLiteral("c0"));
        }
        // Adding each batch to the attempted set is what moves the next round on to older posts
        // and lets the loop come to an empty batch and end.
        for (const QString& id : selection.batch)
            attempted.insert(id);
    }
    // The remaining figure includes the batch handed out with it: 45 at first, then 45 - 20 = 25,
    // then 25 - 20 = 5, and 0 in the round that ends the loop. The last batch is therefore a short
    // one of 5.
    EXPECT_EQ(remaining, (QList<int>{45, 25, 5, 0}));
    EXPECT_EQ(batchSizes, (QList<qsizetype>{20, 20, 5, 0}));
    EXPECT_FALSE(attempted.contains(QStringLiteral("plain")));
}

TEST(MaintenanceChains, TranscriptCandidatesAndAddresses)
{
    Bookmark done = postWith("done", 0, {item("video", QStringLiteral("https://video.example/1.mp4"))});
    done.transcript = QString();   // an empty transcript is a stored outcome
    const Bookmark photo = postWith("photo", 1, {item("photo")});
    // The photo in front has no video address, so the address must be found by looking past it to
    // the GIF.
    const Bookmark gif =
        postWith("gif", 2, {item("photo"), item("animated_gif", QStringLiteral("https://video.example/2.mp4"))});
    const Bookmark video = postWith("video", 3, {item("video", QStringLiteral("https://video.example/3.mp4"))});
    // The photo post drops out for want of a video and "done" because it already has a transcript,
    // although that transcript is empty. The other two keep their order.
    EXPECT_EQ(idsOf(MaintenanceChains::transcriptCandidates({done, photo, gif, video})), (QStringList{"gif", "video"}));

    EXPECT_EQ(MaintenanceChains::transcriptVideoUrl(gif), QUrl(QStringLiteral("https://video.example/2.mp4")));
    // Only the first video item counts, even when a later one has an address.
    const Bookmark firstWithout =
        postWith("x", 0, {item("video"), item("video", QStringLiteral("https://video.example/4.mp4"))});
    EXPECT_FALSE(MaintenanceChains::transcriptVideoUrl(firstWithout));
    // No URL comes back for an empty string, a text without a scheme, a file or FTP address, or an
    // https address without a host.
    for (const QString& bad : {QString(), QStringLiteral("not a url"), QStringLiteral("file:///etc/passwd"),
                               QStringLiteral("https://"), QStringLiteral("ftp://video.example/a.mp4")})
        EXPECT_FALSE(MaintenanceChains::transcriptVideoUrl(postWith("b", 0, {item("video", bad)})))
            << bad.toStdString();
}

TEST(MaintenanceChains, FeaturePrintImageChoice)
{
    // The video still stands first and has a file, yet a photo's file is preferred to it. The
    // photo without a file is passed over for the later one that has one.
    const Bookmark photoLater = postWith("a", 0,
                                         {item("video", std::nullopt, QStringLiteral("/m/still.jpg")), item("photo"),
                                          item("photo", std::nullopt, QStringLiteral("/m/photo.jpg"))});
    EXPECT_EQ(MaintenanceChains::featurePrintImagePath(photoLater), QStringLiteral("/m/photo.jpg"));
    // The photo here has no file, so the video's still is the next choice.
    const Bookmark stillOnly =
        postWith("b", 0, {item("photo"), item("video", std::nullopt, QStringLiteral("/m/still.jpg"))});
    EXPECT_EQ(MaintenanceChains::featurePrintImagePath(stillOnly), QStringLiteral("/m/still.jpg"));
    // Neither item has a local file, and their web addresses are not used in its place, so there
    // is no path.
    EXPECT_FALSE(MaintenanceChains::featurePrintImagePath(postWith("c", 0, {item("photo"), item("video")})));
}

// A library in a database file of its own for each test. The folder is declared before the queue,
// so the queue and the database it owns are destroyed first, while the folder is still there.
class MaintenanceStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        queue = std::make_unique<DatabaseQueue>(std::make_unique<Database>(folder.filePath("library.sqlite")));
    }
    // Gives the database itself, without submitting work to the queue. The tests use it before or
    // after a chain's call, not while one runs.
    Database& db() { return queue->direct(); }

    QString image(const QString& name, QColor colour)
    {
        const QString path = folder.filePath(name);
        // An EXPECT, since the ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_TRUE(writeFile(path, pngBytes(40, 30, colour)));
        return path;
    }

    TempFolder folder;
    std::unique_ptr<DatabaseQueue> queue;
};

TEST_F(MaintenanceStore, FeaturePrintBackfillCountsThePostsItCouldDescribe)
{
    EXPECT_FALSE(MaintenanceChains::backfillFeaturePrints(*queue));   // nothing missing: no tally

    const QString red = image("red.png", Qt::red);
    const QString still = image("still.png", Qt::white);
    // A file that exists but holds no image, as opposed to "gone.png" below, which is never
    // written.
    const QString broken = folder.filePath("broken.png");
    ASSERT_TRUE(writeFile(broken, "not an image"));
    db().upsert({
        postWith("photo", 0, {item("photo", std::nullopt, red)}),
        postWith("still", 1, {item("video", QStringLiteral("https://v.example/1.mp4"), still)}),
        postWith("missing", 2, {item("photo", std::nullopt, folder.filePath("gone.png"))}),
        postWith("undownloaded", 3, {item("photo")}),
        postWith("broken", 4, {item("photo", std::nullopt, broken)}),
        postWith("text", 5),
    });

    const auto tally = MaintenanceChains::backfillFeaturePrints(*queue);
    ASSERT_TRUE(tally);
    // Five of the six posts have media, so the total is 5, and two of those have a readable image.
    // The missing file, the item never downloaded and the broken file count as tried but not
    // described; the text-only post is not counted.
    EXPECT_EQ(*tally, (MaintenanceChains::FeaturePrintTally{2, 5}));
    EXPECT_EQ(MaintenanceChains::featurePrintLogLine(*tally), QStringLiteral("Tallowpin feature-print backfill: 2/5"));
    // The stored vector must equal the one computed straight from the file. For the video post
    // that file is its still.
    EXPECT_EQ(db().featurePrint("photo"), FeaturePrintService::vector(red));
    EXPECT_EQ(db().featurePrint("still"), FeaturePrintService::vector(still));
    EXPECT_FALSE(db().featurePrint("missing"));
    // The three posts that could not be described stay on the list of missing prints, while "text"
    // is not on it although it has no print either. Sorting keeps the check independent of the
    // store's order.
    QStringList left = db().idsMissingFeaturePrint();
    left.sort();
    EXPECT_EQ(left, (QStringList{"broken", "missing", "undownloaded"}));
}

TEST_F(MaintenanceStore, ReembeddingStoresEveryTextThatCanBeEmbedded)
{
    Bookmark empty = postWith("empty", 1);
    // Only blanks and a link, which leaves an empty learning text and so nothing to embed.
    empty.text = QStringLiteral("   https://t.co/abc");
    db().upsert({postWith("a", 0), empty, postWith("b", 2)});
    // A made-up vector that no model run has to match, stored beforehand to show that the chain
    // leaves it alone and does not clear or replace it.
    const std::vector<float> old{1.0f, 0.0f};
    db().setEmbedding("empty", old);

    EmbeddingService embeddings;
    ASSERT_TRUE(MaintenanceChains::reembedLibrary(*queue, embeddings));
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
        // The expected vector comes from the same service and the same learning text that the
        // chain should use; result() waits until it is ready.
        const auto expected = embeddings.vector(db().fetchOne(id)->learningText()).result();
        ASSERT_TRUE(expected);
        EXPECT_EQ(db().embedding(id), expected) << id.toStdString();
    }
    EXPECT_EQ(db().embedding("empty"), old);   // an empty learning text keeps what it had
}

TEST_F(MaintenanceStore, ReembeddingWithoutAModelStillSucceeds)
{
    db().upsert({postWith("a", 0)});
    // The factory yields no model, so the service has nothing to embed with.
    EmbeddingService unavailable([] { return std::unique_ptr<ContextualEmbedding>(); });
    // Having no model is not a failure of the chain: it still returns true, and the post is simply
    // left without an embedding.
    EXPECT_TRUE(MaintenanceChains::reembedLibrary(*queue, unavailable));
    EXPECT_FALSE(db().embedding("a"));
}

namespace {

// Answers from a table and notes each call in order. An answer is a text, an empty string or
// nullopt, and an address that is not in the table gives nullopt as well, because QHash returns a
// default-constructed value for an unknown key.
struct ScriptedTranscriber {
    QHash<QString, std::optional<QString>> answers;   // by video address
    QList<std::pair<QUrl, std::optional<QString>>> calls;

    MaintenanceChains::Transcriber function()
    {
        // Captures this, so the struct must outlive the function it hands out. The future is
        // already finished when it is returned, so the caller has no wait for an answer.
        return [this](const QUrl& video, const std::optional<QString>& lang) {
            calls.append({video, lang});
            return QtFuture::makeReadyFuture(answers.value(video.toString()));
        };
    }
};

// The photo comes first, so the chain has to look past it to the video. The language is set so
// that a test can see it passed on to the transcriber.
Bookmark videoPost(const QString& id, int minutesAgo, std::optional<QString> address)
{
    Bookmark b = postWith(id, minutesAgo, {item("photo"), item("video", std::move(address))});
    b.lang = QStringLiteral("de");
    return b;
}

}   // namespace

TEST_F(MaintenanceStore, TranscriptBackfillStoresAnswersAndKeepsUnansweredPostsForLater)
{
    db().upsert({videoPost("spoken", 0, QStringLiteral("https://v.example/1.mp4")),
                 videoPost("silent", 1, QStringLiteral("https://v.example/2.mp4")),
                 videoPost("later", 2, QStringLiteral("https://v.example/3.mp4")),
                 videoPost("noaddress", 3, std::nullopt), postWith("photo", 4, {item("photo")})});
    // The third address is left out of the table on purpose: asking about it gives no answer,
    // which is not the same as an empty one.
    ScriptedTranscriber transcriber;
    transcriber.answers.insert(QStringLiteral("https://v.example/1.mp4"), QStringLiteral("Guten Tag"));
    transcriber.answers.insert(QStringLiteral("https://v.example/2.mp4"), QString());

    MaintenanceChains::runTranscriptBackfill(
        *queue, transcriber.function(), [] { return true; }, true);

    ASSERT_EQ(transcriber.calls.size(), 3);   // newest first; the post without an address is not fetched
    EXPECT_EQ(transcriber.calls[0].first, QUrl(QStringLiteral("https://v.example/1.mp4")));
    EXPECT_EQ(transcriber.calls[0].second, QStringLiteral("de"));
    EXPECT_EQ(transcriber.calls[2].first, QUrl(QStringLiteral("https://v.example/3.mp4")));
    // A text and an empty answer are both stored, and a video without an address gets an empty
    // transcript without being asked about. These posts are settled. No answer leaves the
    // transcript unset, so "later" remains a candidate, and the photo post is never one.
    EXPECT_EQ(db().fetchOne("spoken")->transcript, QStringLiteral("Guten Tag"));
    EXPECT_EQ(db().fetchOne("silent")->transcript, QString());
    EXPECT_EQ(db().fetchOne("noaddress")->transcript, QString());
    EXPECT_FALSE(db().fetchOne("later")->transcript);
    EXPECT_FALSE(db().fetchOne("photo")->transcript);

    // The next run only asks about the post still without a transcript.
    transcriber.calls.clear();
    MaintenanceChains::runTranscriptBackfill(
        *queue, transcriber.function(), [] { return true; }, true);
    ASSERT_EQ(transcriber.calls.size(), 1);
    EXPECT_EQ(transcriber.calls[0].first, QUrl(QStringLiteral("https://v.example/3.mp4")));
}

TEST_F(MaintenanceStore, TranscriptBackfillWaitsWhileAPostAwaitsTheCatchupAndStopsForFreshWork)
{
    Bookmark fm = postWith("fm", 5, {item("photo")});
    db().upsert({videoPost("a", 0, QStringLiteral("https://v.example/a.mp4")),
                 videoPost("b", 1, QStringLiteral("https://v.example/b.mp4")), fm});
    // Gives the post the rest of the catch-up shape: done, decided by "fm", with the source "ai".
    // It already has a photo.
    db().saveEnrichment("fm", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, EnrichmentStatus::done,
                        QStringLiteral("ai"), {}, QStringLiteral("fm"));
    ScriptedTranscriber transcriber;
    MaintenanceChains::runTranscriptBackfill(
        *queue, transcriber.function(), [] { return true; }, true);
    // The waiting post is older than both videos and still holds back the whole run, so no video
    // is fetched at all.
    EXPECT_TRUE(transcriber.calls.isEmpty());

    // Filed by hand, the post no longer holds the backfill back.
    db().run("INSERT INTO category (id, name) VALUES ('c', 'C')");
    db().setCategory("fm", QStringLiteral("c"));
    int asked = 0;
    // The predicate says yes once and then no: asked becomes 1, and 1 < 2 lets the first candidate
    // through; it becomes 2, and 2 < 2 ends the run. It is thus asked again before the second
    // fetch and not just once at the start.
    MaintenanceChains::runTranscriptBackfill(
        *queue, transcriber.function(), [&] { return ++asked < 2; }, true);
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(transcriber.calls.size(), 1);   // ended before the second candidate
    EXPECT_EQ(transcriber.calls[0].first, QUrl(QStringLiteral("https://v.example/a.mp4")));
}

TEST_F(MaintenanceStore, TheStoreSelectsWhatTheChainsWouldTakeUp)
{
    // The catch-up shape as the store reads it, for every case of the shape's table.
    Bookmark video = catchupPost("v", 1);
    video.media = {item("animated_gif")};
    Bookmark noSource = catchupPost("n", 2);
    noSource.categorySource.reset();
    Bookmark manual = catchupPost("m", 3);
    manual.categorySource = QStringLiteral("manual");
    Bookmark textOnly = catchupPost("t", 4);
    textOnly.media.clear();
    Bookmark vision = catchupPost("vl", 5);
    vision.decidedBy = QStringLiteral("vlm");
    Bookmark pending = catchupPost("p", 6);
    pending.status = EnrichmentStatus::pending;
    const QList<Bookmark> posts{catchupPost("a", 0), video, noSource, manual, textOnly, vision, pending};
    db().upsert(posts);
    // Writes the decider into each row directly, so that the row and the post in memory agree on
    // it before the two selections are compared. Each post comes from catchupPost, which sets
    // decidedBy, so it can be dereferenced.
    for (const Bookmark& b : posts)
        db().run(QStringLiteral("UPDATE bookmark SET decided_by = ? WHERE id = ?"), {*b.decidedBy, b.id});
    // The expected ids are taken from the in-memory rule instead of being written out; here they
    // are a, v and n. A change to one of the two selections without the other fails this check.
    QStringList shaped;
    for (const Bookmark& b : posts)
        if (MaintenanceChains::hasCatchupShape(b))
            shaped << b.id;
    EXPECT_EQ(db().visionCatchupIds(), shaped);   // newest first, as the posts are listed

    // Video posts without a transcript, newest first.
    db().setTranscript("v", QString());
    db().upsert({postWith("clip", 7, {item("video", QStringLiteral("https://v.example/c.mp4"))})});
    EXPECT_EQ(db().idsWithoutTranscript(), QStringList{"clip"});
}

TEST_F(MaintenanceStore, ChainsReadTheLibraryInSlices)
{
    // More posts than one slice holds: every one is counted once.
    QList<Bookmark> posts;
    // Two full slices and a third with a single post, so a post lost or read twice at a slice
    // boundary would show in the total.
    for (int i = 0; i < 2 * MaintenanceChains::maintenanceSlice + 1; ++i)
        posts << postWith(QStringLiteral("p%1").arg(i), i, {item("photo")});
    db().upsert(posts);
    const auto tally = MaintenanceChains::backfillFeaturePrints(*queue);
    ASSERT_TRUE(tally);
    // No photo was downloaded, so none can be described, yet each post is counted as tried.
    EXPECT_EQ(*tally, (MaintenanceChains::FeaturePrintTally{0, 2 * MaintenanceChains::maintenanceSlice + 1}));

    qint64 after = 0;
    QStringList walked;
    // Nothing in the loop changes the position, so the call itself has to move it past the slice
    // it returns; otherwise the same slice would come back without end. An empty slice marks the
    // end of the library.
    for (QList<Bookmark> slice; !(slice = db().bookmarksAfter(after, 1500)).isEmpty();)
        walked << idsOf(slice);
    // The length alone would not notice one post lost and another read twice; the number of
    // distinct ids does.
    EXPECT_EQ(walked.size(), posts.size());
    EXPECT_EQ(QSet<QString>(walked.begin(), walked.end()).size(), posts.size());
}

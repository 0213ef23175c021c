/*
 * Runs the enrichment pipeline inside a started application state and checks what reaches both the
 * store and the list on show. Each test seeds the library first, swaps chosen pipeline steps into
 * the state's services, starts the state, and then waits for the post to become done. Two tests
 * use real downloads and real image analysis against a local server. The last one replaces the
 * language, vision and embedding models with fixed answers, so that only the classification logic
 * decides the outcome.
 */
#include "StartedStateFixture.h"

#include "Intelligence/ClassifierVerdicts.h"
#include "Intelligence/FeaturePrintService.h"
#include "Media/MediaStore.h"
#include "Views/Components/CategoryCaptionText.h"
#include "support/FakeLanguageModel.h"
#include "support/TestHttpServer.h"
#include "support/TestImages.h"
#include "support/TestSpeech.h"

#include <QBuffer>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Encodes the image in memory, so the test server can serve it without a file on disk. The buffer
// writes straight into `bytes`, which therefore has to be declared before it.
QByteArray jpegOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// A post queued by the started state goes through the real media store (against a server of the
// test), the real text recognition and feature print, and comes back into the loaded list in place.
class AppStateEnrichment : public StartedStateFixture {
protected:
    // Enrichment steps with the real media store in the test's folder and the real analysis, both
    // admitting the test's own server.
    std::shared_ptr<PipelineSteps> stepsWithRealMedia()
    {
        MediaStore::Options options;
        options.basePath = folder.filePath(QStringLiteral("Media"));
        options.network.policy = FetchPolicy::admittingLoopback();
        mediaStore = std::make_shared<MediaStore>(options);
        auto steps = std::make_shared<PipelineSteps>(offlinePipelineSteps());
        // The step has to return a finished value, so it blocks on the store's future. Capturing
        // the shared pointer by value keeps the store alive for as long as the steps are.
        steps->downloadMedia = [store = mediaStore](const Bookmark& p) { return store->downloadMedia(p).result(); };
        steps->analyze = {};   // the real analysis
        // The analysis fetches the video itself to get its frames, outside the media store, so it
        // needs its own permission to reach the loopback address.
        steps->videos.policy = FetchPolicy::admittingLoopback();
        return steps;
    }

    // Null until stepsWithRealMedia() has run; kept here so that a test can ask for the folder the
    // files went to.
    std::shared_ptr<MediaStore> mediaStore;
};

// A video item's `url` is its poster: the store keeps the JPEG as the item's image, the video stays at
// its address, and the enrichment reads the poster's text and describes the poster.
TEST_F(AppStateEnrichment, AVideoPostIsReadThroughItsPoster)
{
    TestHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setBody(QStringLiteral("/poster.jpg"),
                   jpegOf(textImage({QStringLiteral("Lighthouse Tour")}, QSize(900, 160), 48)));
    server.setBody(QStringLiteral("/clip.mp4"), videoWithAudio(2));

    const std::shared_ptr<PipelineSteps> steps = stepsWithRealMedia();

    Bookmark clip = post(QStringLiteral("1790000000000000003"), 1, QStringLiteral("watch"));
    clip.media = {
        videoItem(server.url(QStringLiteral("/poster.jpg")), server.url(QStringLiteral("/clip.mp4")), 900, 160)};
    // The post has to be in the store before the state starts, because start-up is what hands
    // unfinished posts to the pipeline.
    seedLibrary({clip});
    AppState::Services withSteps = services();
    withSteps.pipelineSteps = steps;
    makeState(std::move(withSteps));
    startState();

    // Polls the stored row, not the list, and allows a minute because download, text recognition
    // and feature print all really run.
    ASSERT_TRUE(waitUntil([&] { return stored(clip.id) && stored(clip.id)->status == EnrichmentStatus::done; }, 60000));
    const Bookmark saved = *stored(clip.id);
    ASSERT_EQ(saved.media.size(), 1);
    EXPECT_EQ(saved.media.first().localPath,
              mediaStore->basePath() + QLatin1Char('/') + clip.id + QStringLiteral("/0.jpg"));
    EXPECT_EQ(saved.media.first().video, server.url(QStringLiteral("/clip.mp4")));
    ASSERT_TRUE(saved.ocrText);
    // One word in either letter case is enough, so a small slip of the recognition elsewhere in
    // the line does not fail the test.
    EXPECT_TRUE(saved.ocrText->contains(QLatin1String("Lighthouse"), Qt::CaseInsensitive))
        << saved.ocrText->toStdString();
    EXPECT_TRUE(onStore([id = clip.id](Database& db) { return db.featurePrint(id); }));
    // The store fetched the poster only; the video was fetched once, for the frames.
    EXPECT_EQ(server.requestCount(QStringLiteral("/clip.mp4")), 1);
}

TEST_F(AppStateEnrichment, APostEndsDoneWithTheTextOfItsImageAndIsFoundBySearch)
{
    TestHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setBody(QStringLiteral("/sign.jpg"),
                   jpegOf(textImage({QStringLiteral("Harbour Lights Festival")}, QSize(900, 160), 48)));

    const std::shared_ptr<PipelineSteps> steps = stepsWithRealMedia();

    Bookmark sign = post(QStringLiteral("1790000000000000001"), 1, QStringLiteral("look at this"));
    sign.media = {MediaItem{QStringLiteral("photo"), server.url(QStringLiteral("/sign.jpg")), std::nullopt, 900, 160,
                            std::nullopt, std::nullopt}};
    // The second post is already done, so it needs no enrichment; it is there as a neighbour that
    // must keep its place and that the search must later filter out.
    seedLibrary({sign, done(post(QStringLiteral("1790000000000000002"), 2, QStringLiteral("another one")))});

    AppState::Services withSteps = services();
    withSteps.pipelineSteps = steps;
    makeState(std::move(withSteps));
    startState();
    const QStringList order = [&] {
        QStringList ids;
        for (const Bookmark& b : state->bookmarks())
            ids.append(b.id);
        return ids;
    }();
    ASSERT_EQ(order.size(), 2);
    // Created after the first load, so it counts only the reloads that enrichment or the search
    // causes.
    QSignalSpy reloads(state.get(), &AppState::reloaded);

    // Finds the post by its position at start-up. Had the two rows changed places, this would read
    // the neighbour, which is done but has no recognised text, and the checks below would fail.
    const auto row = [&]() -> const Bookmark& { return state->bookmarks().at(order.indexOf(sign.id)); };
    ASSERT_TRUE(waitUntil([&] { return row().status == EnrichmentStatus::done; }, 60000));
    const Bookmark shown = row();
    ASSERT_TRUE(shown.ocrText);
    EXPECT_TRUE(shown.ocrText->contains(QLatin1String("Harbour"), Qt::CaseInsensitive)) << shown.ocrText->toStdString();
    ASSERT_EQ(shown.media.size(), 1);
    EXPECT_TRUE(shown.media.first().localPath);
    EXPECT_EQ(reloads.count(), 0);   // replaced in place, no new query
    EXPECT_EQ(state->bookmarks().size(), 2);

    const std::optional<Bookmark> saved = stored(sign.id);
    EXPECT_EQ(saved->status, EnrichmentStatus::done);
    EXPECT_EQ(onStore([id = sign.id](Database& db) { return db.featurePrint(id); })->size(),
              size_t(FeaturePrintService::printLength));

    // The post's own text is "look at this", so a match can come only from the text read out of
    // the image; the lower-case query also has to match "Harbour".
    state->setSearchText(QStringLiteral("harbour"));
    ASSERT_TRUE(waitUntil([&] { return reloads.count() >= 1 && state->bookmarks().size() == 1; }, 20000));
    EXPECT_EQ(state->bookmarks().first().id, sign.id);
}

// A post filed by the pipeline's classification through a language model that answers at once, with
// no vision model, and the same post when no language model can be reached.
TEST_F(AppStateEnrichment, APostIsFiledByTheLanguageModelOrLeftUnfiledWithoutIt)
{
    struct Case {
        const char* name;
        LanguageModel::Availability availability;
        std::optional<QString> category;
        std::optional<QString> source;
        QString decidedBy;
        double confidence;
        // Compared only when no category is expected, so the filed case leaves it empty.
        QString caption;
    };
    const Case cases[] = {
        {"the model answers", LanguageModel::Availability::available, QStringLiteral("design"), QStringLiteral("ai"),
         QStringLiteral("fm"), 0.8, QString()},
        {"no model", LanguageModel::Availability::noServer, std::nullopt, std::nullopt, QStringLiteral("lowconf"), 0.15,
         QStringLiteral("AI wasn't confident enough — file it to teach the system")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto language = std::make_shared<FakeLanguageModel>(c.availability);
        // Answers by the schema asked for: the main verdict carries category, confidence, tags and
        // summary, while any other request gets a sub-verdict.
        language->setFallback([](const FakeLanguageModel::Call& call) -> FakeLanguageModel::Answer {
            if (call.schemaName == QLatin1String("ModelVerdict"))
                return Classifier::ModelVerdict{"Design", 0.8, "poster, type", "A poster."}.content();
            return Classifier::SubVerdict{"Design", 0.8}.content();
        });
        // Yields no vector for any text, so similarity to other posts cannot influence the filing.
        auto noVectors = std::make_shared<Classifier::SimilarityEmbedding>(
            [](const QString&) { return std::optional<std::vector<float>>(); });
        auto steps = std::make_shared<PipelineSteps>(offlinePipelineSteps());
        steps->classify = {};   // the real stage
        steps->embed = [](const QString&) { return std::optional<Vector>(); };
        steps->models.language = language;
        steps->models.visionPick = [](const QStringList&, const QString&, const std::optional<QString>&) {
            return std::optional<VisionPick>();
        };
        // This is a raw pointer that owns nothing. It must be set before the lambda below copies
        // `models`, since a later change would not reach that copy.
        steps->models.embedding = noVectors.get();
        // The classifier over these models, holding the similarity embedding for as long as it is used.
        steps->classifier = [models = steps->models, noVectors](const Bookmark& p, const QList<Category>& categories,
                                                                const LearningPromptContext& learning) {
            return Classifier::classify(p, categories, learning, models);
        };

        // The previous case's state goes first, as it holds the store open in the folder removed
        // next. Both cases reuse the same post id, so each needs an empty library.
        state.reset();
        QDir(dataFolder()).removeRecursively();
        seedLibrary({post(QStringLiteral("1790000000000000001"), 1, QStringLiteral("a poster with bold type"))});
        AppState::Services withSteps = services();
        withSteps.pipelineSteps = steps;
        makeState(std::move(withSteps));
        startState();
        ASSERT_EQ(state->bookmarks().size(), 1);
        // Done is expected in both cases: a post that no model could file still finishes
        // enrichment, only without a category.
        ASSERT_TRUE(waitUntil([&] { return state->bookmarks().first().status == EnrichmentStatus::done; }, 20000));

        const Bookmark shown = state->bookmarks().first();
        EXPECT_EQ(shown.categoryId, c.category);
        EXPECT_EQ(shown.categorySource, c.source);
        EXPECT_EQ(shown.decidedBy, c.decidedBy);
        // A confidence is recorded even for the unfiled post, 0.15 there against the model's own
        // 0.8 in the filed case.
        ASSERT_TRUE(shown.aiConfidence);
        EXPECT_DOUBLE_EQ(*shown.aiConfidence, c.confidence);
        if (c.category) {
            // The model gave its tags as the single string "poster, type"; they arrive split at
            // the comma and trimmed.
            EXPECT_EQ(shown.tags, (QStringList{"poster", "type"}));
            EXPECT_EQ(shown.summary, QStringLiteral("A poster."));
        } else {
            EXPECT_EQ(CategoryCaptionText::caption(shown), c.caption);
        }
        // The row in the store has to agree with the list, including when both have no category.
        EXPECT_EQ(stored(shown.id)->categoryId, c.category);
    }
}

}   // namespace

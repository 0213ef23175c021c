#include "Intelligence/ClassifierFixture.h"

#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Intelligence/Pipeline.h"
#include "Platform/LoopbackLanguageModel.h"
#include "support/FakeModelServer.h"
#include "support/TestHttpServer.h"
#include "support/PipelineTesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

using Availability = LanguageModel::Availability;
using Clock = std::chrono::steady_clock;

// Longer than any test waits: a model server that took the request and never answers.
constexpr int hungMs = 60000;

QString verdictText(const char* category, double confidence)
{
    return QString::fromUtf8(
        QJsonDocument(verdict(category, confidence, "tag", "A post.")).toJson(QJsonDocument::Compact));
}

// The user message of a recorded chat request.
QString userMessage(const QJsonObject& body)
{
    return body.value("messages").toArray().at(1).toObject().value("content").toString();
}

// The classifier against the fake server through the real loopback model, with a short budget per
// post and an availability clock the test moves.
class ModelTimeout : public ClassifierTest {
protected:
    void SetUp() override
    {
        ClassifierTest::SetUp();
        server.setModels({"llama3.2"});
        LoopbackLanguageModel::Options options;
        options.clock = [this] { return now; };
        loopback = std::make_shared<LoopbackLanguageModel>(
            LoopbackLanguageModel::Config{QUrl(server.base()), LoopbackLanguageModel::Flavor::ollama, "llama3.2"},
            options);
        models.language = loopback;
        models.modelBudget = std::chrono::milliseconds(900);
        learning.deferVisionRoot = true;
        learning.deferVisionRefine = true;
    }

    // Requests block: the classification runs off the main thread, as the pipeline's workers run it.
    Classification classifyOffMain(const Bookmark& p)
    {
        return QtConcurrent::run([&] { return Classifier::classify(p, tree, learning, models); }).result();
    }

    Availability offMainAvailability()
    {
        return QtConcurrent::run([&] { return loopback->availability(); }).result();
    }

    int chatRequests() const { return server.requestCount(FakeModelServer::ollamaChatPath); }

    FakeModelServer server;
    std::shared_ptr<LoopbackLanguageModel> loopback;
    Clock::time_point now = Clock::now();
};

TEST_F(ModelTimeout, AHungRequestIsTriedAgainWithTheNextShorterPost)
{
    post.ocrText = "SCREENSHOT-TEXT";
    server.queueChatContents({verdictText("Humor", 0.9)}, hungMs);
    server.setChatContent(verdictText("Development", 0.8));

    const Classification result = classifyOffMain(post);

    EXPECT_EQ(result.categoryId, "development");
    EXPECT_EQ(result.decidedBy, "fm");
    const QList<QJsonObject> bodies = server.bodies(FakeModelServer::ollamaChatPath);
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_TRUE(userMessage(bodies.at(0)).contains("SCREENSHOT-TEXT"));
    EXPECT_FALSE(userMessage(bodies.at(1)).contains("SCREENSHOT-TEXT")) << "the second attempt drops the image text";
    EXPECT_EQ(offMainAvailability(), Availability::available);
}

TEST_F(ModelTimeout, TwoHungPostsInARowMarkTheModelUnavailableForTheCacheWindow)
{
    struct Case {
        const char* name;
        QList<bool> hung;   // per post, in order: whether the server hangs for it
        Availability after;
    };
    const Case cases[] = {
        {"two hung posts in a row", {true, true}, Availability::notAnswering},
        {"an answer between them", {true, false, true}, Availability::available},
        {"one hung post", {true}, Availability::available},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loopback->reportJobOutcome(false);
        now += std::chrono::seconds(61);   // a fresh probe for every case
        for (const bool hung : c.hung) {
            server.setChatContent(verdictText("Development", 0.8));
            server.setChatDelayMs(hung ? hungMs : 0);
            const int before = chatRequests();
            const Classification result = classifyOffMain(post);
            if (hung) {
                EXPECT_EQ(chatRequests() - before, 3) << "every shorter version is tried within the budget";
                EXPECT_NE(result.decidedBy, "fm");
            } else {
                EXPECT_EQ(result.decidedBy, "fm");
            }
        }
        EXPECT_EQ(offMainAvailability(), c.after);
    }

    // Marked unavailable: the next posts go straight to the other paths without a request...
    server.setChatDelayMs(hungMs);
    classifyOffMain(post);
    classifyOffMain(post);
    ASSERT_EQ(offMainAvailability(), Availability::notAnswering);
    const int before = chatRequests();
    const int probes = server.probeCount();
    const Classification fallback = classifyOffMain(post);
    EXPECT_EQ(chatRequests(), before);
    EXPECT_EQ(fallback.categoryId, "other");
    EXPECT_EQ(server.probeCount(), probes) << "the mark is kept as a probe's answer would be";

    // ...until the window has passed and a probe decides again.
    now += std::chrono::seconds(61);
    server.setChatDelayMs(0);
    EXPECT_EQ(offMainAvailability(), Availability::available);
    EXPECT_EQ(classifyOffMain(post).decidedBy, "fm");
}

// An answer cut off midway is a failed request like any other: it is tried again with the next version of
// the post, three attempts in all, and says nothing against the server.
TEST_F(ModelTimeout, AnAnswerCutOffMidwayIsTriedAgainAsEveryOtherFailure)
{
    TestHttpServer cutting;
    cutting.setBody(FakeModelServer::tagsPath, R"({"models":[{"name":"llama3.2"}]})");
    TestHttpServer::Response cut;
    cut.body = FakeModelServer::ollamaReply(verdictText("Development", 0.8));
    cut.dropAfterBytes = cut.body.size() / 2;
    cutting.setResponse(FakeModelServer::ollamaChatPath, cut);
    auto model = std::make_shared<LoopbackLanguageModel>(
        LoopbackLanguageModel::Config{QUrl(cutting.url(QString())), LoopbackLanguageModel::Flavor::ollama, "llama3.2"});
    models.language = model;

    const Classification result = classifyOffMain(post);

    EXPECT_EQ(cutting.requestCount(FakeModelServer::ollamaChatPath), 3);
    EXPECT_NE(result.decidedBy, "fm");
    EXPECT_EQ(QtConcurrent::run([&] { return model->availability(); }).result(), Availability::available);
}

}   // namespace

// The pipeline against a model server that never answers: after two posts have timed out the rest of
// the queue is filed by the other paths without waiting for the model.
TEST(ModelTimeoutPipeline, TheQueueMovesOnOnceTheModelIsMarkedUnavailable)
{
    TempFolder folder;
    TempFolder settings;
    ASSERT_TRUE(folder.isValid() && settings.isValid());
    SettingsStore::useDirectory(settings.path());
    FakeModelServer server;
    server.setModels({"llama3.2"});
    server.setChatDelayMs(hungMs);

    auto db = std::make_shared<DatabaseQueue>(std::make_unique<Database>(folder.filePath("tallowpin.sqlite")));
    db->direct().saveCategory(cat("art", "Art", 0));
    db->direct().saveCategory(cat("other", "Other", 1));
    QStringList ids;
    QList<Bookmark> posts;
    for (int i = 1; i <= 8; ++i) {
        ids.append(QString::number(1790000000000000000LL + i));
        posts.append(PostBuilder(ids.last()).by("ann", "Ann").text("A post about things"));
    }
    db->direct().upsert(posts);

    auto noVectors = std::make_shared<Classifier::SimilarityEmbedding>(
        [](const QString&) { return std::optional<std::vector<float>>(); });
    PipelineSteps steps = offlinePipelineSteps();
    steps.classify = {};
    steps.embed = [](const QString&) { return std::optional<Vector>(); };
    steps.models.language = std::make_shared<LoopbackLanguageModel>(
        LoopbackLanguageModel::Config{QUrl(server.base()), LoopbackLanguageModel::Flavor::ollama, "llama3.2"});
    steps.models.visionPick = [](const QStringList&, const QString&, const std::optional<QString>&) {
        return std::optional<VisionPick>();
    };
    steps.models.embedding = noVectors.get();
    steps.models.modelBudget = std::chrono::milliseconds(600);

    Pipeline pipeline(
        db, [](const QString&, Pipeline::Done done) { done.finish(); }, [](int, Pipeline::Done done) { done.finish(); },
        steps);
    ASSERT_TRUE(waitFor(pipeline.enqueue(ids)));
    ASSERT_TRUE(waitUntilIdle(pipeline, 60000));

    for (const QString& id : ids) {
        const std::optional<Bookmark> stored = db->direct().fetchOne(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status, EnrichmentStatus::done) << id.toStdString();
    }
    // Two posts time out with three attempts each; a third may have started meanwhile, and it stops at
    // its next request. The other posts send nothing.
    EXPECT_GE(server.requestCount(FakeModelServer::ollamaChatPath), 6);
    EXPECT_LE(server.requestCount(FakeModelServer::ollamaChatPath), 9);
}

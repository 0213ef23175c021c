// The classifier's per-post work outside the models: the author prior, the nearest-neighbour vote over
// the 400 newest manual filings, the literal name matches (default categories and a large tree) and
// both stage prompts; the similarity fallback with warm root-description vectors; and a whole
// classification with a language model that answers at once (goal: under 2 ms per post).
#include "Intelligence/Classifier.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/LearningSignals.h"
#include "Models/CategoryTree.h"
#include "Platform/LoopbackLanguageModel.h"
#include "support/LibraryGenerator.h"
#include "support/RandomVectors.h"
#include "support/BenchMain.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace tallowpin;

namespace {

constexpr int exemplarCount = 400;
constexpr int embeddingLength = 512;

using bench::unitVector;

Category category(const QString& id, const QString& name, int sortOrder, std::optional<QString> parent = {})
{
    return Category{id, name, QStringLiteral("folder"), QStringLiteral("#9CA3AF"), false, sortOrder, std::move(parent)};
}

// The default categories with a few subcategories, as a library in use has them.
QList<Category> libraryTree()
{
    QList<Category> tree = Category::defaults();
    const char* designChildren[] = {"UI", "Typography", "Branding", "Illustration"};
    for (int i = 0; i < 4; ++i)
        tree << category(QStringLiteral("design-%1").arg(i), QString::fromUtf8(designChildren[i]), i, QStringLiteral("design"));
    tree << category(QStringLiteral("design-0-0"), QStringLiteral("Icons"), 0, QStringLiteral("design-0"));
    const char* devChildren[] = {"Web", "Rust", "Tools"};
    for (int i = 0; i < 3; ++i)
        tree << category(QStringLiteral("dev-%1").arg(i), QString::fromUtf8(devChildren[i]), i, QStringLiteral("development"));
    return tree;
}

// 500 categories: 20 roots, 5 children each, 4 grandchildren per child, with word-like names.
QList<Category> largeTree()
{
    static const char* syllables[] = {"ka", "lo", "mi", "ra", "ten", "vo", "sil", "dor", "ne", "qua", "ber", "tis"};
    QRandomGenerator random(7);
    auto word = [&] {
        QString w;
        const int n = 2 + random.bounded(3);
        for (int i = 0; i < n; ++i)
            w += QString::fromUtf8(syllables[random.bounded(int(std::size(syllables)))]);
        return w;
    };
    QList<Category> tree;
    for (int r = 0; r < 20; ++r) {
        const QString root = QStringLiteral("r%1").arg(r);
        tree << category(root, word(), r);
        for (int c = 0; c < 5; ++c) {
            const QString child = root + QStringLiteral("c%1").arg(c);
            tree << category(child, word() + u' ' + word(), c, root);
            for (int g = 0; g < 4; ++g)
                tree << category(child + QStringLiteral("g%1").arg(g), word(), g, child);
        }
    }
    return tree;
}

struct Fixture {
    QList<Category> tree = libraryTree();
    QList<Category> large = largeTree();
    QList<Category> roots = CategoryTree::children(tree, std::nullopt);
    QSet<QString> validIds;
    std::vector<Learning::Exemplar> exemplars;
    std::vector<std::vector<float>> queries;
    QList<Bookmark> posts;
    QHash<QString, int> affinity{{QStringLiteral("design"), 3}, {QStringLiteral("development"), 1}};
    LearningPromptContext context;

    Fixture()
    {
        for (const Category& c : tree)
            validIds.insert(c.id);
        QRandomGenerator random(11);
        for (int i = 0; i < exemplarCount; ++i) {
            exemplars.push_back({QStringLiteral("post%1").arg(i), QStringLiteral("a filed post about things %1").arg(i),
                                 tree.at(random.bounded(int(tree.size()))).id, unitVector(random, embeddingLength)});
        }
        for (int i = 0; i < 64; ++i)
            queries.push_back(unitVector(random, embeddingLength));
        bench::LibraryGenerator generator(5);
        posts = generator.enrichedBookmarks(64);
        for (int i = 0; i < 5; ++i)
            context.examples << LearningPromptContext::Example{exemplars[size_t(i)].text, exemplars[size_t(i)].categoryId};
        context.authorHint = LearningPromptContext::AuthorHint{QStringLiteral("someone"), QStringLiteral("design-1"), 3};
        context.lexicalHintIds = {QStringLiteral("design-0"), QStringLiteral("dev-1")};
    }
};

const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

void postInputs(benchmark::State& state)
{
    const Fixture& f = fixture();
    const Category& design = f.roots.front();
    const QStringList subtree = CategoryTree::subtreeIds(f.tree, design.id);
    size_t i = 0;
    for (auto _ : state) {
        const Bookmark& post = f.posts.at(qsizetype(i % size_t(f.posts.size())));
        benchmark::DoNotOptimize(Learning::dominantCategory(f.affinity, f.validIds));
        benchmark::DoNotOptimize(Learning::vote(f.queries[i % f.queries.size()], f.exemplars, f.validIds));
        const QString text = post.learningText();
        benchmark::DoNotOptimize(Learning::lexicalMatches(text, Category::defaults()));
        benchmark::DoNotOptimize(Learning::lexicalMatches(text, f.large));
        benchmark::DoNotOptimize(Classifier::stage1Prompt(post, f.roots, f.tree, f.context));
        benchmark::DoNotOptimize(Classifier::stage2Prompt(post, design, subtree, f.tree, f.context));
        ++i;
    }
}
BENCHMARK(postInputs)->Name("Classifier/learning inputs and prompts/one post")->Unit(benchmark::kMicrosecond);

void voteOnly(benchmark::State& state)
{
    const Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Learning::vote(f.queries[i++ % f.queries.size()], f.exemplars, f.validIds));
}
BENCHMARK(voteOnly)->Name("Learning/vote/400 exemplars of 512 floats")->Unit(benchmark::kMicrosecond);

void lexical(benchmark::State& state)
{
    const Fixture& f = fixture();
    const QList<Category>& categories = state.range(0) == 0 ? Category::defaults() : f.large;
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Learning::lexicalMatches(f.posts.at(qsizetype(i++ % 64)).learningText(), categories));
}
BENCHMARK(lexical)->Name("Learning/lexicalMatches")->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void prompts(benchmark::State& state)
{
    const Fixture& f = fixture();
    const Category& design = f.roots.front();
    const QStringList subtree = CategoryTree::subtreeIds(f.tree, design.id);
    size_t i = 0;
    for (auto _ : state) {
        const Bookmark& post = f.posts.at(qsizetype(i++ % 64));
        benchmark::DoNotOptimize(Classifier::stage1Prompt(post, f.roots, f.tree, f.context));
        benchmark::DoNotOptimize(Classifier::stage2Prompt(post, design, subtree, f.tree, f.context));
    }
}
BENCHMARK(prompts)->Name("Classifier/stage prompts/both")->Unit(benchmark::kMicrosecond);

// 12 roots with two subcategories each, the post embedded by a real sentence-embedding service.
void similarityFallback(benchmark::State& state)
{
    const Fixture& f = fixture();
    QList<Category> tree;
    for (int r = 0; r < 12; ++r) {
        const Category root = Category::defaults().at(r);
        tree << root;
        tree << category(root.id + QStringLiteral("-a"), root.name + QStringLiteral(" tools"), 0, root.id);
        tree << category(root.id + QStringLiteral("-b"), root.name + QStringLiteral(" news"), 1, root.id);
    }
    EmbeddingService service;
    Classifier::SimilarityEmbedding embedding([&service](const QString& text) { return service.vector(text).result(); });
    Classifier::classifyBySimilarity(f.posts.front(), tree, {}, embedding);   // warms the root vectors
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Classifier::classifyBySimilarity(f.posts.at(qsizetype(i++ % 64)), tree, {}, embedding));
}
BENCHMARK(similarityFallback)
    ->Name("Classifier/classifyBySimilarity/12 roots, warm")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A model server that answers at once: each request body is built and encoded as the loopback layer
// sends it, and the canned reply text is read back against the schema as the layer reads it.
class InstantModel : public LanguageModel {
public:
    Availability availability() override { return Availability::available; }

    LanguageModelResult<QJsonObject> respond(const QString& instructions, const QString& prompt,
                                             const GenerationSchema& schema, double temperature) override
    {
        const QJsonObject body = LoopbackLanguageModel::requestBody(LoopbackLanguageModel::Flavor::ollama, "llama3.2",
                                                                    instructions, prompt, &schema, temperature);
        benchmark::DoNotOptimize(QJsonDocument(body).toJson(QJsonDocument::Compact));
        const QByteArray reply = schema.name == u"ModelVerdict"
            ? QByteArrayLiteral(R"({"category":"Design","confidence":0.82,"tags":"UI, Dashboard, dark mode, SaaS","summary":"A dark dashboard for a finance app."})")
            : QByteArrayLiteral(R"({"category":"UI","confidence":0.74})");
        GenerationSchema::Reply read = schema.read(reply);
        if (!read.fits())
            return LanguageModelResult<QJsonObject>::failure(LanguageModelError::failure(read.error));
        return LanguageModelResult<QJsonObject>::answer(*read.content);
    }

    LanguageModelResult<QString> respondText(const QString&, const QString&, double) override
    {
        return LanguageModelResult<QString>::answer(QStringLiteral("text"));
    }
};

// Both stages asked, no vision model (deferred, as under a backlog), the learning inputs of a library
// in use.
void classifyWithInstantModel(benchmark::State& state)
{
    const Fixture& f = fixture();
    Classifier::Models models;
    models.language = std::make_shared<InstantModel>();
    models.visionPick = [](const QStringList&, const QString&, const std::optional<QString>&) {
        return std::optional<VisionPick>();
    };
    LearningPromptContext context = f.context;
    context.deferVisionRoot = true;
    context.deferVisionRefine = true;
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Classifier::classify(f.posts.at(qsizetype(i++ % 64)), f.tree, context, models));
}
BENCHMARK(classifyWithInstantModel)->Name("Classifier/classify/instant model, both stages")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

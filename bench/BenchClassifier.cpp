// The classifier's per-post work outside the models: the author prior, the nearest-neighbour vote over
// the 400 newest manual filings, the literal name matches (default categories and a large tree) and
// both stage prompts; the similarity fallback with warm root-description vectors; and a whole
// classification with a language model that answers at once (goal: under 2 ms per post); and the
// pipeline's classification stage over a real store of 10k posts with 400 manual filings, split into
// its store reads and its own work (goal: under 2 ms per post besides the reads).
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Intelligence/ClassificationStage.h"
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
#include <QTemporaryDir>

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
        tree << category(QStringLiteral("design-%1").arg(i), QString::fromUtf8(designChildren[i]), i,
                         QStringLiteral("design"));
    tree << category(QStringLiteral("design-0-0"), QStringLiteral("Icons"), 0, QStringLiteral("design-0"));
    const char* devChildren[] = {"Web", "Rust", "Tools"};
    for (int i = 0; i < 3; ++i)
        tree << category(QStringLiteral("dev-%1").arg(i), QString::fromUtf8(devChildren[i]), i,
                         QStringLiteral("development"));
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
            context.examples << LearningPromptContext::Example{exemplars[size_t(i)].text,
                                                               exemplars[size_t(i)].categoryId};
        context.authorHint =
            LearningPromptContext::AuthorHint{QStringLiteral("someone"), QStringLiteral("design-1"), 3};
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
    Classifier::SimilarityEmbedding embedding(
        [&service](const QString& text) { return service.vector(text).result(); });
    Classifier::classifyBySimilarity(f.posts.front(), tree, {}, embedding);   // warms the root vectors
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Classifier::classifyBySimilarity(f.posts.at(qsizetype(i++ % 64)), tree, {}, embedding));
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
            ? QByteArrayLiteral(
                R"({"category":"Design","confidence":0.82,"tags":"UI, Dashboard, dark mode, SaaS","summary":"A dark dashboard for a finance app."})")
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
BENCHMARK(classifyWithInstantModel)
    ->Name("Classifier/classify/instant model, both stages")
    ->Unit(benchmark::kMicrosecond);

// A store of 10k enriched posts in which the 400 newest filings by hand have embeddings, and one
// unfiled post with a stored embedding whose author filed two posts by hand into different categories
// (so there is no prior and the classifier is asked).
struct StageLibrary {
    QTemporaryDir folder;
    std::unique_ptr<DatabaseQueue> db;
    Bookmark post;

    StageLibrary()
    {
        db = std::make_unique<DatabaseQueue>(
            std::make_unique<Database>(folder.filePath(QStringLiteral("bench.sqlite"))));
        Database& d = db->direct();
        bench::LibraryGenerator generator(17);
        const QStringList ids = generator.fill(d, 10000);
        const QStringList& categories = bench::LibraryGenerator::categoryIds();
        QRandomGenerator random(5);
        for (int i = 0; i < exemplarCount; ++i) {
            const QString& id = ids.at(ids.size() - 1 - i);
            d.setCategory(id, categories.at(i % categories.size()));
            d.setEmbedding(id, unitVector(random, embeddingLength));
        }
        post = generator.bookmark();
        post.author.handle = QStringLiteral("bench-author");
        d.upsert({post});
        d.setEmbedding(post.id, unitVector(random, embeddingLength));
        for (int i = 0; i < 2; ++i) {
            Bookmark filed = generator.bookmark();
            filed.author.handle = post.author.handle;
            d.upsert({filed});
            d.setCategory(filed.id, categories.at(i));
        }
        post = *d.fetchOne(post.id);
    }
};

StageLibrary& stageLibrary()
{
    static StageLibrary library;
    return library;
}

const ClassificationStage::Services& instantServices()
{
    static const ClassificationStage::Services services{
        [](const QString&) { return std::optional<Vector>(); },
        [](const Bookmark&, const QList<Category>& categories, const LearningPromptContext&) {
            return Classification{categories.front().id,   0.8,
                                  {QStringLiteral("tag")}, QStringLiteral("A post."),
                                  QStringLiteral("ai"),    QStringLiteral("fm")};
        }};
    return services;
}

// The whole stage as the pipeline's worker runs it: store reads waited for on this thread, the prior,
// the vote, the literal matches, the context and an instant classifier.
void stageWhole(benchmark::State& state)
{
    StageLibrary& library = stageLibrary();
    const ClassificationStage::Input input{*library.db, library.post, false, true, [] { return 0; }};
    for (auto _ : state)
        benchmark::DoNotOptimize(ClassificationStage::run(input, instantServices()));
}
BENCHMARK(stageWhole)
    ->Name("ClassificationStage/run/10k posts, 400 exemplars")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The stage's store reads alone, in one job: categories, stored embedding, author affinity, exemplars.
void stageReads(benchmark::State& state)
{
    StageLibrary& library = stageLibrary();
    const QString id = library.post.id;
    const QString handle = library.post.author.handle;
    for (auto _ : state) {
        benchmark::DoNotOptimize(library.db->direct().categories());
        benchmark::DoNotOptimize(library.db->direct().embedding(id));
        benchmark::DoNotOptimize(library.db->direct().authorAffinity(handle));
        benchmark::DoNotOptimize(library.db->direct().manualExemplars(ClassificationStage::exemplarLimit));
    }
}
BENCHMARK(stageReads)->Name("ClassificationStage/store reads/10k posts")->Unit(benchmark::kMicrosecond)->UseRealTime();

// The stage's own work on what the reads gave: prior, vote, literal matches, context, applying the answer.
void stageWork(benchmark::State& state)
{
    StageLibrary& library = stageLibrary();
    Database& d = library.db->direct();
    const QList<Category> categories = d.categories();
    const Vector embedding = *d.embedding(library.post.id);
    const QHash<QString, int> affinity = d.authorAffinity(library.post.author.handle);
    const std::vector<Learning::Exemplar> exemplars = d.manualExemplars(ClassificationStage::exemplarLimit);
    for (auto _ : state) {
        QSet<QString> validIds;
        for (const Category& c : categories)
            validIds.insert(c.id);
        benchmark::DoNotOptimize(Learning::dominantCategory(affinity, validIds));
        const std::optional<Learning::KNNResult> vote = Learning::vote(embedding, exemplars, validIds);
        const QString text = library.post.learningText();
        const QSet<QString> lexical = Learning::lexicalMatches(text, categories);
        const LearningPromptContext context = ClassificationStage::learningContext(
            library.post, categories, affinity, vote, lexical, [] { return std::vector<ManualExample>{}; }, 0);
        const Classification answer = instantServices().classify(library.post, categories, context);
        benchmark::DoNotOptimize(ClassificationStage::applied(library.post, false, answer));
    }
}
BENCHMARK(stageWork)->Name("ClassificationStage/own work/400 exemplars")->Unit(benchmark::kMicrosecond);

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

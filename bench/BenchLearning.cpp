// The learning and curation reads on a synthetic library of 100 000 posts with vectors, at the limits
// their callers pass: image embeddings and feature prints (3000), manual exemplars (400) and the
// full-text candidates (40).

#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "Models/Bookmark.h"
#include "Models/Category.h"
#include "support/RandomVectors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace tallowpin;

namespace {

// These sizes shape the library only while it is generated. A kept file that already exists is
// opened as it is, so a changed value needs that file deleted first.
constexpr int postCount = 100000;
constexpr int embeddingLength = 512;
constexpr int printLength = 384;
constexpr int categoryCount = 12;

// Generation and the category filter of BM_ImageEmbeddings both build ids here, so the filter
// names categories that exist as long as i stays within 0 to categoryCount - 1.
QString categoryId(int i)
{
    return QStringLiteral("cat%1").arg(i);
}

using bench::unitVector;

// A library shaped like a large real one: 60 % photo posts, 10 % video posts, 70 % filed (5 % of
// all by hand), every post with a sentence embedding, every media post with a feature print and a
// luminance. Texts draw from a vocabulary with a few frequent topic words.
struct Library {
    // Declared before db so that the database is destroyed first and its folder removed
    // afterwards.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX")};
    std::unique_ptr<Database> db;

    // TALLOWPIN_BENCH_LIBRARY names a library file to keep between runs (made when missing).
    Library()
    {
        const QString kept = qEnvironmentVariable("TALLOWPIN_BENCH_LIBRARY");
        // Checked before the database is opened, because opening makes a missing file and the test
        // would then always find one.
        const bool reuse = !kept.isEmpty() && QFileInfo::exists(kept);
        db = std::make_unique<Database>(kept.isEmpty() ? dir.filePath(QStringLiteral("tallowpin.sqlite")) : kept);
        if (!reuse)
            generate();
        // TALLOWPIN_BENCH_WITHOUT_QUERY_INDEXES measures the reads with only the file's own indexes.
        if (qEnvironmentVariableIsSet("TALLOWPIN_BENCH_WITHOUT_QUERY_INDEXES")) {
            // Runs after generation or reopening, so a reused library loses these indexes too. The
            // variable only has to be set; even an empty value counts.
            for (const QString& name : Database::queryIndexNames())
                db->execRaw(QStringLiteral("DROP INDEX IF EXISTS ") + name);
        }
    }

    void generate()
    {
        for (int i = 0; i < categoryCount; ++i) {
            Category category;
            category.id = categoryId(i);
            category.name = QStringLiteral("Category %1").arg(i);
            category.symbol = QStringLiteral("folder");
            category.colorHex = QStringLiteral("#9CA3AF");
            category.sortOrder = i;
            db->saveCategory(category);
        }

        // One generator with a fixed seed feeds every draw, so adding, removing or reordering a
        // draw changes all the values after it and makes timings hard to compare with earlier
        // ones.
        QRandomGenerator random(42);
        QStringList vocabulary;
        // The multiplier and the prime modulus spread the numbers without repeats: i = 1 gives
        // w7919x, and i = 13 gives 102947 - 100003, so w2944x.
        for (int i = 0; i < 3000; ++i)
            vocabulary << QStringLiteral("w%1x").arg(i * 7919 % 100003);
        const QStringList topics{"brutalist", "architecture", "poster",   "typography", "modern",
                                 "ceramics",  "midcentury",   "interior", "garden",     "concrete"};
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);

        QList<Bookmark> batch;
        for (int n = 0; n < postCount; ++n) {
            Bookmark post;
            // Every id has 19 digits, so ordering ids as text matches ordering them as numbers.
            // Post 2 gets 1500000000000015838.
            post.id = QString::number(1500000000000000000LL + qint64(n) * 7919);
            post.url = QStringLiteral("https://x.com/someone/status/") + post.id;
            QStringList words;
            const int length = 12 + int(random.bounded(30));
            for (int w = 0; w < length; ++w) {
                // Each topic word takes about 0.4 % of the draws (4 % over 10 words) against 0.032
                // % for a vocabulary word. BM_FtsMatchIds searches for four of these topics, so
                // its terms match many posts.
                words << (random.bounded(100) < 4 ? topics[random.bounded(topics.size())]
                                                  : vocabulary[random.bounded(vocabulary.size())]);
            }
            post.text = words.join(QLatin1Char(' '));
            post.lang = random.bounded(10) < 8 ? QStringLiteral("en") : QStringLiteral("ja");
            // Each post has a minute of its own and a random second within it, so capture times
            // strictly increase with n: post 1 falls 60 to 119 s after the start.
            post.capturedAt = start.addSecs(qint64(n) * 60 + random.bounded(60));
            post.author.name = QStringLiteral("Author %1").arg(n % 700);
            post.author.handle = QStringLiteral("author%1").arg(n % 700);
            const int kind = int(random.bounded(100));
            // One draw settles the media: 0 to 59 is a photo, 60 to 69 a video, and 70 or more
            // leaves the post without any.
            if (kind < 70) {
                MediaItem media;
                media.type = kind < 60 ? QStringLiteral("photo") : QStringLiteral("video");
                media.url = QStringLiteral("https://pbs.example/media/") + post.id + QStringLiteral(".jpg");
                post.media = {media};
            }
            const int filing = int(random.bounded(100));
            // Draws 0 to 4 are filed by hand and get no confidence, 5 to 69 are filed as "ai" with
            // one, and 70 or more stay without a category.
            if (filing < 70) {
                post.categoryId = categoryId(int(random.bounded(categoryCount)));
                post.categorySource = filing < 5 ? QStringLiteral("manual") : QStringLiteral("ai");
                if (filing >= 5)
                    post.aiConfidence = random.generateDouble();
            }
            post.status = EnrichmentStatus::done;
            batch.append(post);
            if (batch.size() == 2000) {
                db->upsert(batch);
                batch.clear();
            }
        }
        // Writes the last partial batch. With 100,000 posts the 50 batches of 2,000 come out even
        // and nothing is left, but another postCount may leave a remainder.
        if (!batch.isEmpty())
            db->upsert(batch);

        // Vectors, in transactions of their own.
        const QStringList ids = db->allIds();
        const QStringList media =
            db->queryTexts(QStringLiteral("SELECT id FROM bookmark WHERE has_image = 1 OR has_video = 1"));
        // Groups about 170,000 vector writes (100,000 embeddings and some 70,000 prints) into one
        // commit; outside an explicit transaction SQLite commits each write separately.
        db->execRaw(QStringLiteral("BEGIN"));
        for (const QString& id : ids)
            db->setEmbedding(id, unitVector(random, embeddingLength));
        for (const QString& id : media)
            db->setFeaturePrint(id, unitVector(random, printLength), float(random.generateDouble()));
        db->execRaw(QStringLiteral("COMMIT"));
    }
};

// Built on the first call and shared by all the benchmarks, which only read from it, so their
// order does not change what they find.
Library& library()
{
    static Library instance;
    return instance;
}

void BM_ImageEmbeddings(benchmark::State& state)
{
    Database& db = *library().db;
    // Three of the 12 categories hold about 17,500 of the 70,000 filed posts, so the filter
    // narrows the library well while leaving far more posts than the limit of 3000.
    const std::optional<QStringList> categories = state.range(0)
        ? std::optional<QStringList>(QStringList{categoryId(1), categoryId(4), categoryId(7)})
        : std::nullopt;
    size_t rows = 0;
    for (auto _ : state) {
        auto result = db.imageEmbeddings(categories, 3000);
        rows = result.size();
        benchmark::DoNotOptimize(result);
    }
    // Reports the size of the last result, so that a short time caused by few or no rows can be
    // recognised.
    state.counters["rows"] = double(rows);
    state.SetLabel(state.range(0) ? "3 categories" : "all");
}
BENCHMARK(BM_ImageEmbeddings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FeaturePrints(benchmark::State& state)
{
    Database& db = *library().db;
    size_t rows = 0;
    for (auto _ : state) {
        auto result = db.featurePrints(std::nullopt, 3000);
        rows = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_FeaturePrints)->Unit(benchmark::kMillisecond);

void BM_ManualExemplars(benchmark::State& state)
{
    Database& db = *library().db;
    size_t rows = 0;
    for (auto _ : state) {
        // About 5,000 posts are filed by hand, so the limit of 400 cuts the candidates down.
        auto result = db.manualExemplars(400);
        rows = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ManualExemplars)->Unit(benchmark::kMillisecond);

void BM_FtsMatchIds(benchmark::State& state)
{
    Database& db = *library().db;
    const bool phrases = state.range(0) != 0;
    const QStringList terms{"brutalist", "architecture", "concrete", "poster"};
    qsizetype rows = 0;
    for (auto _ : state) {
        QStringList result = db.ftsMatchIds(terms, phrases, std::nullopt, 40);
        rows = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["rows"] = double(rows);
    state.SetLabel(phrases ? "phrases" : "words");
}
BENCHMARK(BM_FtsMatchIds)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so anything left is a mistake; stopping here
    // avoids building the whole library first.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    library();   // built once, before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Throughput of the background services: sentence embeddings of post-sized texts, feature prints of
// photo-sized JPEGs, and the enrichment queue's enqueue.
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/FeaturePrintService.h"
#include "Intelligence/Pipeline.h"
#include "Database/UpsertResult.h"
#include "Models/Bookmark.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <mutex>
#include <vector>

using namespace tallowpin;

namespace {

// Posts of about 280 characters in a mix of languages, drawn from a fixed seed.
QStringList samplePosts(int count)
{
    // The words hold non-ASCII letters and are decoded with fromUtf8 below, so this source has to
    // stay UTF-8.
    static const char* words[] = {
        "design",       "poster",    "typography",   "minimal",     "colour",    "palette",
        "brand",        "identity",  "logo",         "photography", "light",     "street",
        "portrait",     "landscape", "mountain",     "coffee",      "recipe",    "chocolate",
        "marathon",     "training",  "runner",       "startup",     "product",   "launch",
        "market",       "rust",      "async",        "runtime",     "benchmark", "release",
        "the",          "and",       "of",           "with",        "for",       "a",
        "is",           "new",       "gâteau",       "recette",     "maison",    "ausstellung",
        "fotografie",   "straße",    "kahvaltı",     "İstanbul",    "diseño",    "ciudad",
        "arquitectura", "museo",     "#inspiration", "@someone",    "2024",      "https://t.co/x1"};
    // The constant seed gives the same texts on every run, so figures from two runs compare the
    // same work.
    QRandomGenerator random(42);
    QStringList posts;
    for (int i = 0; i < count; ++i) {
        QString text;
        // The loop may overshoot, so left(280) below cuts the end and each post has exactly 280
        // UTF-16 units, the unit QString counts. At 275 units, for example, "typography" and a
        // space bring the text to 286, and six units are cut.
        while (text.size() < 280) {
            text += QString::fromUtf8(words[random.bounded(int(std::size(words)))]);
            text += random.bounded(8) == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
        }
        posts.append(text.left(280));
    }
    return posts;
}

// One text is in flight at a time, since result() blocks until the future has its value. The
// figure is the latency of single requests, not the rate of parallel ones.
void embeddings(benchmark::State& state)
{
    EmbeddingService service;
    const QStringList posts = samplePosts(256);
    qsizetype i = 0;
    for (auto _ : state) {
        auto vector = service.vector(posts[i++ % posts.size()]).result();
        benchmark::DoNotOptimize(vector);
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall-clock time includes the wait in result(), which the CPU time of the benchmark's own thread
// would leave out.
BENCHMARK(embeddings)->Name("EmbeddingService/vector/280-character post")->UseRealTime();

// A photo-like 1200 × 900 JPEG: gradient sky, shapes and fine noise.
QString writePhoto(const QString& folder, int index)
{
    // RGB32 stores one 32-bit value per pixel, which the noise loop relies on when it reads a scan
    // line as QRgb.
    QImage image(1200, 900, QImage::Format_RGB32);
    // The seed follows the index, so the photos of one folder differ, while photo 3 has seed 4 in
    // every run.
    QRandomGenerator random(quint32(index + 1));
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 900);
    sky.setColorAt(0, QColor::fromHsv(random.bounded(360), 120, 230));
    sky.setColorAt(1, QColor::fromHsv(random.bounded(360), 160, 120));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int s = 0; s < 40; ++s) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 200, 200, 180));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(1200), random.bounded(900)), random.bounded(20, 200),
                            random.bounded(20, 200));
    }
    // Painting has to be finished before the loop below writes to the image's memory directly.
    painter.end();
    for (int y = 0; y < 900; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 1200; ++x) {
            // The upper bound is exclusive, so n runs from -12 to 12. One n goes to all three
            // channels and shifts the brightness more than the hue. Without the clamp, 250 + 12
            // would wrap to 6 in qRgb instead of stopping at 255.
            const int n = random.bounded(-12, 13);
            const QRgb p = row[x];
            row[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                          std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    const QString path = QDir(folder).filePath(QStringLiteral("photo-%1.jpg").arg(index));
    image.save(path, "JPG", 88);
    return path;
}

void featurePrints(benchmark::State& state)
{
    // The folder deletes its files when it goes out of scope, so it has to outlive the loop that
    // reads them.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    QStringList paths;
    for (int i = 0; i < 8; ++i)
        paths.append(writePhoto(folder.path(), i));
    qsizetype i = 0;
    for (auto _ : state) {
        auto print = FeaturePrintService::vector(paths[i++ % paths.size()]);
        if (!print)
            state.SkipWithError("unreadable photo");
        benchmark::DoNotOptimize(print);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(featurePrints)->Name("FeaturePrintService/vector/1200x900 JPEG");

// The photos come from the same eight seeds as in featurePrints, so the two figures are about the
// same pictures.
void luminances(benchmark::State& state)
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    QStringList paths;
    for (int i = 0; i < 8; ++i)
        paths.append(writePhoto(folder.path(), i));
    qsizetype i = 0;
    for (auto _ : state) {
        auto luma = FeaturePrintService::luminance(paths[i++ % paths.size()]);
        benchmark::DoNotOptimize(luma);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(luminances)->Name("FeaturePrintService/luminance/1200x900 JPEG");

// Enqueue of 10,000 ids into a pipeline that already holds `range(0)` waiting ids; the workers are
// held by the state on their first posts, so the queue is measured alone.
void enqueue(benchmark::State& state)
{
    // An id is "18" and 16 zero-padded digits: i = 7 gives "180000000000000007". The earlier ids
    // start with "17", so no id of the batch is already waiting.
    QStringList batch;
    for (int i = 0; i < 10000; ++i)
        batch.append(QStringLiteral("18%1").arg(i, 16, 10, QLatin1Char('0')));
    QStringList earlier;
    for (int i = 0; i < state.range(0); ++i)
        earlier.append(QStringLiteral("17%1").arg(i, 16, 10, QLatin1Char('0')));
    const bool priority = state.range(1) != 0;
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    // Declared after the folder, the database is released before the folder removes the file under
    // it.
    auto db = std::make_shared<DatabaseQueue>(
        std::make_unique<Database>(folder.filePath(QStringLiteral("tallowpin.sqlite"))));
    QList<Bookmark> held;
    for (const char* id : {"w1", "w2"}) {
        Bookmark b;
        b.id = QString::fromLatin1(id);
        b.url = QStringLiteral("https://x.com/someone/status/") + b.id;
        b.capturedAt = QDateTime::currentDateTimeUtc();
        held.append(b);
    }
    db->direct().upsert(held);
    for (auto _ : state) {
        state.PauseTiming();
        // The workers stay on "w1" and "w2" while the state holds their answers.
        std::mutex heldMutex;
        // The pipeline's callback captures the mutex and this list by reference, so both are
        // declared before the pipeline and outlive it. Storing a Done without calling it is what
        // leaves its post unanswered.
        std::vector<Pipeline::Done> answers;
        auto pipeline = std::make_unique<Pipeline>(
            db,
            [&](const QString&, Pipeline::Done done) {
                std::lock_guard lock(heldMutex);
                answers.push_back(std::move(done));
            },
            [](int, const Pipeline::Done&) {});
        // These two go in before the earlier ids, so that they are the posts the workers take
        // first and the rest stays waiting.
        pipeline->enqueue({QStringLiteral("w1"), QStringLiteral("w2")}).waitForFinished();
        if (!earlier.isEmpty())
            pipeline->enqueue(earlier).waitForFinished();
        state.ResumeTiming();
        // This is the only timed step. A fresh pipeline per iteration keeps the starting queue at
        // range(0) ids; a reused one would already hold the batch from the iteration before.
        pipeline->enqueue(batch, priority).waitForFinished();
        state.PauseTiming();
        // Teardown is kept out of the timing, and happens while the held answers still exist.
        pipeline.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * batch.size());
}
// The first pair of runs shows what 10,000 waiting ids add to an enqueue, the second pair what
// priority changes at that same length.
BENCHMARK(enqueue)
    ->Name("Pipeline/enqueue/10000 ids")
    ->ArgNames({"waiting", "priority"})
    ->Args({0, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

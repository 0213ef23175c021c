// Enrichment as the library grows: new posts taken through the pipeline over a library of generated
// enriched posts (of which about one in twenty was filed by hand, each with its sentence vector), with
// the offline steps (no download, no analysis, no transcript) and the real classification stage, whose
// language model is unavailable, so every post is filed from the learning inputs and the similarity
// fallback. What the store then does per post is the enrichment's own work plus the learning reads.
// Beside it, each learning read alone.
//
// Arguments: the library's size. TALLOWPIN_BENCH_WITHOUT_INDEXES drops the named query indexes
// (separated by commas) after the store opens, to measure the reads as they were without them.
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Pipeline.h"
#include "Platform/SettingsStore.h"
#include "Platform/UnavailableLanguageModel.h"
#include "support/BenchMain.h"
#include "support/LibraryFiles.h"
#include "support/LibraryGenerator.h"
#include "support/RandomVectors.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace tallowpin;
using namespace tallowpin::bench;

namespace {

constexpr int newPosts = 300;

LibraryFiles* libraries = nullptr;

// A copy of the library of `size` posts whose manual filings carry sentence vectors, as filing by hand
// leaves them, opened with the indexes the environment does not drop.
std::unique_ptr<Database> openLibrary(int size, const QString& path)
{
    libraries->copyTo(size, path);
    auto db = std::make_unique<Database>(path);
    const int length = int(EmbeddingService().vector(QStringLiteral("a poster in bold type")).result()->size());
    QRandomGenerator random(7);
    const QStringList manual = db->queryTexts(QStringLiteral("SELECT id FROM bookmark WHERE category_source = 'manual'"));
    db->execRaw(QStringLiteral("BEGIN"));
    for (const QString& id : manual)
        db->setEmbedding(id, unitVector(random, length));
    db->execRaw(QStringLiteral("COMMIT"));
    for (const QString& name : qEnvironmentVariable("TALLOWPIN_BENCH_WITHOUT_INDEXES").split(u',', Qt::SkipEmptyParts))
        db->execRaw(QStringLiteral("DROP INDEX IF EXISTS ") + name);
    return db;
}

void BM_EnrichmentAtScale(benchmark::State& state)
{
    const int size = int(state.range(0));
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    auto db = std::make_shared<DatabaseQueue>(openLibrary(size, folder.filePath(QStringLiteral("library.sqlite"))));
    quint64 seed = 40;
    for (auto _ : state) {
        state.PauseTiming();
        QList<Bookmark> posts = LibraryGenerator(seed++).bookmarks(newPosts);
        QStringList ids;
        for (Bookmark& post : posts) {
            for (MediaItem& item : post.media)
                item.video.reset();
            ids.append(post.id);
        }
        db->submit([posts](Database& d) { d.upsert(posts); }).waitForFinished();

        std::mutex mutex;
        std::condition_variable changed;
        int finished = 0;
        PipelineSteps steps;
        steps.downloadMedia = [](const Bookmark& post) { return post.media; };
        steps.analyze = [](const QList<MediaItem>&, const std::optional<QString>&, VideoFiles&) { return VisionAnalyzer::MediaAnalysis{}; };
        steps.transcribe = [](const QUrl&, const std::optional<QString>&, VideoFiles&) { return std::optional<QString>(); };
        steps.models.language = std::make_shared<UnavailableLanguageModel>(LanguageModel::Availability::noServer);
        steps.models.visionPick = [](const QStringList&, const QString&, const std::optional<QString>&) {
            return std::optional<VisionPick>();
        };
        Pipeline pipeline(
            db,
            [&](const QString&, Pipeline::Done done) {
                {
                    std::lock_guard lock(mutex);
                    ++finished;
                }
                changed.notify_all();
                done.finish();
            },
            [](int, Pipeline::Done done) { done.finish(); }, steps);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        pipeline.enqueue(ids).waitForFinished();
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished == newPosts; });
        state.counters["posts_per_s"] = newPosts / (double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_EnrichmentAtScale)->Arg(24'000)->Arg(385'000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Argument 1: the library's size. Argument 2: which read (0 manual exemplars of 400, 1 recent manual
// examples of 6, 2 the pivot queue of 500, 3 one author's manual filings, 4 manual exemplars of 400
// right after a post was filed by hand, so that they are read from the file).
void BM_LearningReadAtScale(benchmark::State& state)
{
    static std::map<int, std::unique_ptr<Database>> opened;
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    const int size = int(state.range(0));
    std::unique_ptr<Database>& slot = opened[size];
    if (!slot)
        slot = openLibrary(size, folder.filePath(QStringLiteral("reads-%1.sqlite").arg(size)));
    Database& db = *slot;
    const QString handle = db.queryTexts(QStringLiteral("SELECT author_handle FROM bookmark LIMIT 1")).value(0);
    const QStringList filed = db.queryTexts(QStringLiteral("SELECT id || ' ' || category_id FROM bookmark\n"
                                                           "WHERE category_source = 'manual' AND category_id IS NOT NULL\n"
                                                           "LIMIT 1"));
    const QString filedId = filed.value(0).section(u' ', 0, 0);
    const QString filedCategory = filed.value(0).section(u' ', 1);
    for (auto _ : state) {
        switch (state.range(1)) {
        case 0:
            benchmark::DoNotOptimize(db.manualExemplars(400));
            break;
        case 1:
            benchmark::DoNotOptimize(db.recentManualExamples(6));
            break;
        case 2:
            benchmark::DoNotOptimize(db.bookmarksNeedingPivot(500));
            break;
        case 3:
            benchmark::DoNotOptimize(db.authorAffinity(handle));
            break;
        default:
            state.PauseTiming();
            db.setCategory(filedId, filedCategory);
            state.ResumeTiming();
            benchmark::DoNotOptimize(db.manualExemplars(400));
            break;
        }
    }
}
BENCHMARK(BM_LearningReadAtScale)
    ->ArgNames({"posts", "read"})
    ->ArgsProduct({{24'000, 385'000}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    if (!dir.isValid())
        return 1;
    LibraryFiles files(dir.path());
    libraries = &files;
    SettingsStore::useDirectory(dir.filePath(QStringLiteral("settings")));
    const int result = runBenchmarks(argc, argv);
    libraries = nullptr;
    return result;
}

// The enrichment of posts with one photo already on disk: real text recognition and feature print, no
// download, no transcript, no classification. One post at a time, and a batch of 40 through both workers against the same
// 40 posts handed over one after another.
#include "Database/UpsertResult.h"
#include "Intelligence/Pipeline.h"
#include "Models/Bookmark.h"
#include "support/BenchImages.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace tallowpin;

namespace {

// A 1200 × 900 photo with three lines of large text over its lower half.
QString writePhoto(const QString& path)
{
    QImage image = bench::photoLikeImage(1200, 900);
    QPainter painter(&image);
    painter.fillRect(QRect(60, 480, 1080, 360), Qt::white);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.drawText(QPoint(90, 560), QStringLiteral("Summer Harbour Festival"));
    painter.drawText(QPoint(90, 660), QStringLiteral("Live music every night"));
    painter.drawText(QPoint(90, 760), QStringLiteral("Tickets at the door"));
    painter.end();
    image.save(path, "JPG", 90);
    return path;
}

// A library of `count` posts, each with the one photo on disk, and a pipeline over it whose media
// step hands the list back as it is (the files are present).
class Bench {
public:
    explicit Bench(int count)
    {
        const QString photo = writePhoto(folder.filePath(QStringLiteral("photo.jpg")));
        db = std::make_shared<DatabaseQueue>(
            std::make_unique<Database>(folder.filePath(QStringLiteral("bench.sqlite"))));
        QList<Bookmark> posts;
        for (int i = 0; i < count; ++i) {
            Bookmark b;
            b.id = QStringLiteral("18%1").arg(i, 17, 10, QLatin1Char('0'));
            b.url = QStringLiteral("https://x.com/someone/status/") + b.id;
            b.text = QStringLiteral("A poster seen today");
            b.capturedAt = QDateTime::currentDateTimeUtc();
            b.author.handle = QStringLiteral("someone");
            b.lang = QStringLiteral("en");
            b.media = {MediaItem{QStringLiteral("photo"), QStringLiteral("https://pbs.example/p.jpg"), std::nullopt,
                                 1200, 900, std::nullopt, photo}};
            ids.append(b.id);
            posts.append(b);
        }
        db->direct().upsert(posts);
        PipelineSteps steps;
        steps.downloadMedia = [](const Bookmark& post) { return post.media; };
        steps.transcribe = [](const QUrl&, const std::optional<QString>&, VideoFiles&) {
            return std::optional<QString>();
        };
        steps.classify = [](const ClassificationStage::Input& input) { return ClassificationStage::of(input.post); };
        pipeline = std::make_unique<Pipeline>(
            db,
            [this](const QString&, Pipeline::Done done) {
                {
                    std::lock_guard lock(mutex);
                    ++finished;
                }
                changed.notify_all();
                done.finish();
            },
            [](int, Pipeline::Done done) { done.finish(); }, steps);
    }

    // Forgets the stored prints, so that every run computes them again.
    void reset()
    {
        db->direct().run(QStringLiteral("UPDATE bookmark SET feature_print = NULL, image_luma = NULL"));
        std::lock_guard lock(mutex);
        finished = 0;
    }

    void waitFor(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished >= count; });
    }

    QTemporaryDir folder;
    std::shared_ptr<DatabaseQueue> db;
    std::unique_ptr<Pipeline> pipeline;
    QStringList ids;
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
};

void onePost(benchmark::State& state)
{
    Bench bench(1);
    // The first post also starts the worker's text-recognition engine; that is not what is measured.
    bench.pipeline->enqueue(bench.ids).waitForFinished();
    bench.waitFor(1);
    for (auto _ : state) {
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
        bench.pipeline->enqueue(bench.ids).waitForFinished();
        bench.waitFor(1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(onePost)->Name("Enrichment/one photo post")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Arg 1: all 40 queued at once (both workers); arg 0: each handed over after the previous one ended.
void batch(benchmark::State& state)
{
    constexpr int count = 40;
    Bench bench(count);
    const bool together = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
        if (together) {
            bench.pipeline->enqueue(bench.ids).waitForFinished();
            bench.waitFor(count);
        } else {
            for (int i = 0; i < count; ++i) {
                bench.pipeline->enqueue({bench.ids.at(i)}).waitForFinished();
                bench.waitFor(i + 1);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(batch)
    ->Name("Enrichment/40 photo posts")
    ->ArgName("bothWorkers")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}   // namespace

int main(int argc, char** argv)
{
    // Text is drawn into the photo, which needs the fonts of a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

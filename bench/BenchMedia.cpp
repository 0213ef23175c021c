// Thumbnail decoding of a large camera photo, uncached (every call decodes) and cached; and the peak
// memory of a thumbnail of a very large photo (JPEG and PNG).

#include "Media/GuardedImageDecoder.h"
#include "Media/MediaStore.h"
#include "support/BenchImages.h"
#include "support/BenchMain.h"
#include "support/ProcessMemory.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tallowpin;

namespace {

struct Fixture {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX")};
    QString photo;
    std::unique_ptr<MediaStore> uncached;
    std::unique_ptr<MediaStore> cached;

    Fixture()
    {
        // A 4000 × 3000 camera-like photo.
        const QImage image = bench::photoLikeImage(4000, 3000);
        photo = dir.filePath(QStringLiteral("photo.jpg"));
        image.save(photo, "JPG", 90);

        MediaStore::Options none;
        none.basePath = dir.filePath(QStringLiteral("Media-a"));
        none.thumbnailCacheEntries = 0;
        uncached = std::make_unique<MediaStore>(none);
        MediaStore::Options normal;
        normal.basePath = dir.filePath(QStringLiteral("Media-b"));
        cached = std::make_unique<MediaStore>(normal);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_ThumbnailDecode(benchmark::State& state)
{
    Fixture& f = fixture();
    const double points = double(state.range(0));
    for (auto _ : state) {
        std::optional<Thumbnail> thumbnail = f.uncached->thumbnail(f.photo, points);
        if (!thumbnail)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(thumbnail);
    }
    state.SetLabel("4000x3000 JPEG, uncached");
}
BENCHMARK(BM_ThumbnailDecode)->Arg(200)->Arg(700)->Unit(benchmark::kMillisecond);

void BM_ThumbnailCached(benchmark::State& state)
{
    Fixture& f = fixture();
    const double points = double(state.range(0));
    if (!f.cached->thumbnail(f.photo, points))
        state.SkipWithError("decode failed");
    for (auto _ : state) {
        std::optional<Thumbnail> thumbnail = f.cached->thumbnail(f.photo, points);
        benchmark::DoNotOptimize(thumbnail);
    }
    state.SetLabel("cache hit");
}
BENCHMARK(BM_ThumbnailCached)->Arg(200)->Arg(700)->Unit(benchmark::kMicrosecond);

// The full-size decode, for comparison with the downsampling path.
void BM_FullDecode(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QImage image = GuardedImageDecoder::decode(f.photo);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_FullDecode)->Unit(benchmark::kMillisecond);

// A 400-pixel thumbnail (200 points) of an 8000 × 8000 image: how far the resident memory rises above
// its level before the decode. The goal is under 100 MiB. Argument: 0 a baseline JPEG, 1 a progressive
// JPEG, 2 a grey PNG, 3 a palette PNG; then 1 for the anchor, Qt's own reader asked for the same size (how the thumbnail
// was read before). Run each case in a process of its own (--benchmark_filter=.../kind:0/qt_reader:0
// and so on), so that nothing an earlier case left in the heap lowers the figure.
void BM_ThumbnailPeakMemoryOfAHugePhoto(benchmark::State& state)
{
    const bool progressive = state.range(0) == 1;
    const bool png = state.range(0) >= 2;
    const bool palette = state.range(0) == 3;
    const bool qtReader = state.range(1) != 0;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    const QString path = dir.filePath(png ? QStringLiteral("huge.png") : QStringLiteral("huge.jpg"));
    {
        QImage image(8000, 8000, QImage::Format_RGB32);
        QRandomGenerator random(11);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int noise = int(random.bounded(24));
                line[x] = qRgb((x * 255 / 8000 + noise) & 0xFF, (y * 255 / 8000 + noise) & 0xFF, noise * 8);
            }
        }
        QImageWriter writer(path, png ? "png" : "jpeg");
        if (!png) {
            writer.setQuality(90);
            writer.setProgressiveScanWrite(progressive);
        }
        // Qt's reader scales an 8-bit colour PNG as it reads; grey and palette ones it builds whole.
        if (png)
            image = image.convertToFormat(palette ? QImage::Format_Indexed8 : QImage::Format_Grayscale8);
        if (!writer.write(image)) {
            state.SkipWithError("the photo could not be written");
            return;
        }
    }
    MediaStore::Options options;
    options.basePath = dir.filePath(QStringLiteral("Media"));
    options.thumbnailCacheEntries = 0;
    MediaStore store(options);
    if (!bench::resetPeakResident()) {
        state.SkipWithError("the peak resident size cannot be reset");
        return;
    }
    const double before = bench::residentMiB();
    QSize size;
    for (auto _ : state) {
        if (qtReader) {
            QImageReader reader(path);
            reader.setAllocationLimit(int(GuardedImageDecoder::maxDecodedBytes / (1024 * 1024)));
            reader.setScaledSize(QSize(400, 400));
            const QImage image = reader.read();
            size = image.size();
            benchmark::DoNotOptimize(image);
            continue;
        }
        std::optional<Thumbnail> thumbnail = store.thumbnail(path, 200);
        if (!thumbnail) {
            state.SkipWithError("decode failed");
            break;
        }
        size = thumbnail->image.size();
        benchmark::DoNotOptimize(thumbnail);
    }
    state.counters["peak_MiB_above_start"] = bench::peakResidentMiB() - before;
    state.SetLabel(QStringLiteral("8000x8000 %1 -> %2x%3%4")
                       .arg(palette           ? QStringLiteral("palette PNG")
                                : png         ? QStringLiteral("grey PNG")
                                : progressive ? QStringLiteral("progressive JPEG")
                                              : QStringLiteral("baseline JPEG"))
                       .arg(size.width())
                       .arg(size.height())
                       .arg(qtReader ? QStringLiteral(", Qt's reader") : QString())
                       .toStdString());
}
BENCHMARK(BM_ThumbnailPeakMemoryOfAHugePhoto)
    ->ArgNames({"kind", "qt_reader"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}   // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

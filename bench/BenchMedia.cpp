// Thumbnail decoding of a large camera photo, uncached (every call decodes) and cached.

#include "Media/GuardedImageDecoder.h"
#include "Media/MediaStore.h"
#include "support/BenchImages.h"
#include "support/BenchMain.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

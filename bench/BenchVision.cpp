// Preparing a post's image for a vision-model request: a 4000 × 3000 camera photo decoded, scaled to
// 1120 pixels on its longer side, encoded as a quality-80 JPEG and turned into Base64. Every request
// with an image pays this once.

#include "Intelligence/VisionBackend.h"
#include "support/BenchImages.h"
#include "support/BenchMain.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tallowpin;

namespace {

struct Fixture {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX")};
    QString photo;

    Fixture()
    {
        photo = dir.filePath(QStringLiteral("photo.jpg"));
        bench::photoLikeImage(4000, 3000).save(photo, "JPG", 90);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_RequestImage(benchmark::State& state)
{
    Fixture& f = fixture();
    qint64 bytes = 0;
    for (auto _ : state) {
        std::optional<QString> encoded =
            VisionBackend::downsampledJPEGBase64(f.photo, VisionBackend::imageMaxDimension);
        if (!encoded) {
            state.SkipWithError("image preparation failed");
            break;
        }
        bytes = encoded->size();
        benchmark::DoNotOptimize(encoded);
    }
    state.counters["base64_bytes"] = double(bytes);
    state.SetLabel("4000x3000 JPEG -> 1120 px JPEG q80 -> Base64");
}
BENCHMARK(BM_RequestImage)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

// The brief's palette at its largest input: ten camera-sized JPEGs (4000 × 3000) decoded to 24 pixels
// and clustered into six colours, and the clustering alone over the most pixels it can get (10 × 24 × 24).
#include "Intelligence/MoodboardBrief.h"
#include "support/BenchImages.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <random>

using namespace tallowpin;

namespace {

const QStringList& photoFiles()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX"));
    static const QStringList paths = [] {
        QStringList made;
        const QImage photo = bench::photoLikeImage(4000, 3000);
        for (int i = 0; i < Moodboard::paletteImageLimit; ++i) {
            const QString path = folder.filePath(QStringLiteral("photo-%1.jpg").arg(i));
            // Each file its own, so no decoder cache can help.
            QImage own = photo.copy();
            own.setPixelColor(i, i, Qt::red);
            own.save(path, "JPG", 88);
            made.append(path);
        }
        return made;
    }();
    return paths;
}

void paletteOfTenPhotos(benchmark::State& state)
{
    const QStringList& paths = photoFiles();
    for (auto _ : state) {
        QStringList palette = Moodboard::palette(paths, Moodboard::paletteColors);
        benchmark::DoNotOptimize(palette);
    }
}
BENCHMARK(paletteOfTenPhotos)
    ->Name("Brief/palette/10 JPEGs 4000x3000 (goal < 150 ms)")
    ->UseRealTime()   // the files are decoded on the pool
    ->Unit(benchmark::kMillisecond);

void kMeansAlone(benchmark::State& state)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Moodboard::Pixel> pixels(std::size_t(Moodboard::paletteImageLimit) * 24 * 24);
    for (Moodboard::Pixel& p : pixels)
        p = {unit(random), unit(random), unit(random)};
    for (auto _ : state) {
        QStringList palette = Moodboard::paletteOfPixels(pixels, Moodboard::paletteColors);
        benchmark::DoNotOptimize(palette);
    }
}
BENCHMARK(kMeansAlone)->Name("Brief/k-means/5760 pixels (goal < 2 ms)")->Unit(benchmark::kMicrosecond);

}   // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

// The media viewer: one step between posts against the 16 ms of a frame, and the list of every media
// item of the loaded rows that the counter and the arrows read.
#include "App/AppState.h"
#include "Media/MediaStore.h"
#include "Media/ThumbnailLoader.h"
#include "Platform/Platform.h"
#include "support/BenchImages.h"
#include "support/BenchMain.h"
#include "support/LibraryGenerator.h"
#include "support/NullPlatform.h"
#include "Views/Viewer/MediaViewer.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace tallowpin;

// Generated enriched posts with one photo each, all showing the same downloaded file (so its
// thumbnails are in the cache after the first look), and no avatar to fetch.
QList<Bookmark> library(int count, const QString& photoPath)
{
    bench::LibraryGenerator generator(7);
    QList<Bookmark> posts = generator.enrichedBookmarks(count);
    for (Bookmark& post : posts) {
        MediaItem item;
        item.type = QStringLiteral("photo");
        item.url = QStringLiteral("https://pbs.example/") + post.id;
        item.width = 1600;
        item.height = 1000;
        item.localPath = photoPath;
        post.media = {item};
        post.author.avatar.reset();
    }
    return posts;
}

void BM_ViewerStepBetweenPosts(benchmark::State& state)
{
    QTemporaryDir temp;
    const QString photoPath = temp.filePath(QStringLiteral("photo.jpg"));
    bench::photoLikeImage(1600, 1000).save(photoPath, "JPG");
    MediaStore::Options options;
    options.basePath = temp.filePath(QStringLiteral("Media"));
    MediaStore store(options);
    ThumbnailLoader loader(store);
    bench::NullPlatform platform;
    AppState app(platform);
    app.setBookmarks(library(int(state.range(0)), photoPath));
    app.setTotalMatching(int(app.bookmarks().size()));

    MediaViewer viewer(app);
    viewer.setThumbnailLoader(loader);
    viewer.setPlayerFactory({});
    viewer.resize(1440, 900);
    app.openViewer(app.bookmarks().at(10), 0);
    viewer.show();
    if (state.range(1) == 0)
        viewer.toggleDetails();
    QImage frame(viewer.size(), QImage::Format_ARGB32_Premultiplied);
    // Both posts' images are decoded once before timing.
    for (int i = 0; i < 2; ++i) {
        app.viewerStep(i == 0 ? 1 : -1);
        QCoreApplication::processEvents();
        store.thumbnail(photoPath, MediaViewer::photoMaxPixel);
        store.thumbnail(photoPath, 500);
        QCoreApplication::processEvents();
    }
    int direction = 1;
    for (auto _ : state) {
        app.viewerStep(direction);
        direction = -direction;
        // Layout and one full paint of what the step changed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (state.range(2) == 1)
            viewer.render(&frame);
    }
    benchmark::DoNotOptimize(frame.constBits());
}
// details 1: with the details panel (as the viewer opens), 0: the stage alone; paint 1: the step,
// its layout and one paint of the whole viewer, 0: the step and its layout only.
BENCHMARK(BM_ViewerStepBetweenPosts)
    ->Args({1500, 1, 1})
    ->Args({1500, 0, 1})
    ->Args({1500, 1, 0})
    ->ArgNames({"rows", "details", "paint"})
    ->Unit(benchmark::kMillisecond);

void BM_ViewerItems(benchmark::State& state)
{
    bench::NullPlatform platform;
    AppState app(platform);
    app.setBookmarks(library(int(state.range(0)), QStringLiteral("/nowhere/photo.jpg")));
    for (auto _ : state) {
        QList<ViewerTarget> items = app.viewerItems();
        benchmark::DoNotOptimize(items.constData());
    }
}
BENCHMARK(BM_ViewerItems)->Arg(1500)->Unit(benchmark::kMicrosecond);

}   // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return tallowpin::bench::runBenchmarks(argc, argv);
}

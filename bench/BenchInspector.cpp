// The inspector against its frame: switching the focus between posts of a generated library (media,
// a long recognised text, 20 tags, thumbnails already cached), and one post replaced in place. Each
// iteration changes the focus or the post, lays the column out and paints it, as a screen update
// does. Goal: under 16 ms each, with no disk access on the main thread.
#include "App/AppStateRoot.h"
#include "Media/MediaStore.h"
#include "Media/ThumbnailLoader.h"
#include "Platform/Platform.h"
#include "support/BenchMain.h"
#include "support/LibraryGenerator.h"
#include "support/NullPlatform.h"
#include "Views/Inspector/DetailPanel.h"

#include <QApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tallowpin;

// Posts with two photos on disk, a long recognised text and 20 tags.
struct InspectorLibrary {
    QTemporaryDir folder;
    QList<Bookmark> posts;
    QString photoPath;

    explicit InspectorLibrary(int count)
    {
        bench::LibraryGenerator generator(7);
        QImage photo(1600, 1200, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        const QString path = folder.filePath(QStringLiteral("photo.jpg"));
        photo.save(path, "JPG");
        photoPath = path;
        for (Bookmark post : generator.enrichedBookmarks(count)) {
            post.media = {MediaItem{QStringLiteral("photo"), QStringLiteral("https://pbs.example/") + post.id,
                                    std::nullopt, 1600, 1200, std::nullopt, path},
                          MediaItem{QStringLiteral("video"), QStringLiteral("https://pbs.example/v") + post.id,
                                    std::nullopt, 1280, 720, std::nullopt, path}};
            post.ocrText = QStringLiteral("Recognised words on the poster, line after line.\n").repeated(200);
            post.tags.clear();
            for (int t = 0; t < 20; ++t)
                post.tags.append(QStringLiteral("tag%1").arg(t));
            posts.append(post);
        }
    }
};

// Lays the panel out and paints it into its window, as the next screen update does.
void drawFrame(DetailPanel& panel)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    panel.repaint();
}

// The library loaded into a state and the inspector column shown beside it, 330 wide.
struct InspectorScene {
    InspectorLibrary library;
    bench::NullPlatform platform;
    AppStateRoot app{platform};
    std::unique_ptr<DetailPanel> panel;

    explicit InspectorScene(int count) : library(count)
    {
        // Decode once into the state's cache, as the tiles ask, so the measured switches only look the
        // thumbnails up.
        ThumbnailLoader& loader = *app.processServices().thumbnails;
        loader.image({library.photoPath, QString(), 900, false});
        while (loader.pendingCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        app.setBookmarks(library.posts);
        app.setFocusedId(library.posts.first().id);
        panel = std::make_unique<DetailPanel>(app);
        panel->resize(330, 900);
        panel->show();
        drawFrame(*panel);
    }
};

void BM_InspectorFocusSwitch(benchmark::State& state)
{
    QStandardPaths::setTestModeEnabled(true);
    InspectorScene scene(40);
    InspectorLibrary& library = scene.library;
    AppState& app = scene.app;
    DetailPanel& panel = *scene.panel;
    int next = 1;
    for (auto _ : state) {
        app.setFocusedId(library.posts.at(next).id);
        next = (next + 1) % int(library.posts.size());
        drawFrame(panel);
        // A turn of the event loop, as between frames: the previous post's details go.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_InspectorFocusSwitch)->Unit(benchmark::kMillisecond);

void BM_InspectorUpdateInPlace(benchmark::State& state)
{
    QStandardPaths::setTestModeEnabled(true);
    InspectorScene scene(2);
    AppState& app = scene.app;
    DetailPanel& panel = *scene.panel;
    Bookmark post = scene.library.posts.first();
    qint64 likes = 0;
    for (auto _ : state) {
        // What an enrichment or a saved note changes: a count and the summary.
        post.likes = ++likes;
        post.summary = QStringLiteral("Summary %1").arg(likes);
        app.replaceBookmark(0, post);
        drawFrame(panel);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_InspectorUpdateInPlace)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return tallowpin::bench::runBenchmarks(argc, argv);
}

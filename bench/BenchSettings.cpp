// The settings window's Tags pane with 20,000 distinct tags (filling the list with its first paint, and
// one keystroke in the filter with the repaint it causes), and the media-cache walk the Data pane makes
// over a media folder of 100,000 files.
#include "App/AppState.h"
#include "Media/MediaStore.h"
#include "Models/TagCount.h"
#include "Desktop/DesktopPlatform.h"
#include "Platform/SettingsStore.h"
#include "Views/Settings/TagsSettingsPane.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

using namespace tallowpin;

namespace {

QList<TagCount> tags20000()
{
    // Names alternate and counts fall from 20,000 to 1: i = 0 gives "tag-motion-0" with 20,000, i
    // = 1 "tag-design-1" with 19,999. The number keeps each name distinct, and half of them
    // contain "design".
    QList<TagCount> tags;
    tags.reserve(20000);
    for (int i = 0; i < 20000; ++i)
        tags.append(TagCount{QStringLiteral("tag-%1-%2").arg(i % 2 ? "design" : "motion").arg(i), 20000 - i});
    return tags;
}

void BM_TagsFillAndFirstPaint(benchmark::State& state)
{
    DesktopPlatform platform;
    AppState app(platform);
    const QList<TagCount> tags = tags20000();
    for (auto _ : state) {
        // The pane is made anew in each iteration so that every fill is a first one; its
        // construction and destruction are therefore timed too.
        TagsSettingsPane pane(app);
        pane.resize(508, 560);
        QImage frame(pane.size(), QImage::Format_ARGB32_Premultiplied);
        pane.showTags(tags);
        pane.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_TagsFillAndFirstPaint)
    ->Name("SettingsTags/20000 tags, fill and first paint")
    ->Unit(benchmark::kMillisecond);

void BM_TagsFilterKeystroke(benchmark::State& state)
{
    DesktopPlatform platform;
    AppState app(platform);
    TagsSettingsPane pane(app);
    pane.resize(508, 560);
    pane.showTags(tags20000());
    pane.show();
    // Showing the pane and handling its pending events here keeps that first work out of the
    // keystroke figure.
    QApplication::processEvents();
    QImage frame(pane.size(), QImage::Format_ARGB32_Premultiplied);
    // Alternates between one more letter and one fewer, as typing and erasing do.
    const QString texts[] = {QStringLiteral("desig"), QStringLiteral("design")};
    int step = 0;
    for (auto _ : state) {
        // The step is raised before use, so the first text is "design", then "desig". The text has
        // to differ each time, because QLineEdit emits no textChanged when it is set to what it
        // already holds.
        pane.filterField()->setText(texts[++step % 2]);
        pane.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_TagsFilterKeystroke)
    ->Name("SettingsTags/one filter keystroke over 20000 tags")
    ->Unit(benchmark::kMillisecond);

void BM_MediaCacheWalk(benchmark::State& state)
{
    QTemporaryDir folder;
    MediaStore::Options options;
    options.basePath = folder.filePath(QStringLiteral("Media"));
    // The base path lies inside the temporary folder, so the files made below are removed with it
    // at the end.
    MediaStore media(options);
    // 1,000 post folders of 100 small files each.
    for (int post = 0; post < 1000; ++post) {
        const QString dir = options.basePath + QStringLiteral("/p%1").arg(post);
        QDir().mkpath(dir);
        for (int item = 0; item < 100; ++item) {
            QFile file(dir + QStringLiteral("/%1.jpg").arg(item));
            if (file.open(QIODevice::WriteOnly))
                file.write("0123456789");
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(media.diskUsageBytes());
    // This constant is the 1,000 folders times 100 files made above and has to change with them.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_MediaCacheWalk)->Name("SettingsData/media cache walk, 100000 files")->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable when the QApplication is constructed, so it has to be set first; the
    // offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Settings are directed to a temporary directory before any AppState exists. Declared before
    // the application, that directory also outlives it.
    SettingsStore::useDirectory(home.path());
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

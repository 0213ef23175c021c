// The category editor and the similarity scan sheet: the editor's refresh after one edit of a tree of
// 500 categories, and the scan sheet with 2,000 candidates (filling the model with the first paint, and
// one scrolled frame of the list). Thumbnails go through the shared loader and its byte-bounded cache.
#include "App/AppState.h"
#include "Models/Category.h"
#include "Desktop/DesktopPlatform.h"
#include "Platform/SettingsStore.h"
#include "Views/Categories/CategoryManagerContent.h"
#include "Views/Categories/ScanSheet.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace tallowpin;

namespace {

// 50 top-level categories with 9 subcategories each.
QList<Category> tree500()
{
    // Each parent stands directly before its nine children, so top-level category n is at index 10
    // × n, and 50 × 10 entries make the 500.
    QList<Category> list;
    for (int top = 0; top < 50; ++top) {
        const QString id = QStringLiteral("t%1").arg(top);
        list.append(Category{id, QStringLiteral("Category %1").arg(top), QStringLiteral("folder.fill"),
                             QStringLiteral("#4F46E5"), false, top, std::nullopt});
        // Children are numbered from 0 under each parent and carry its id: the fifth child of "t3"
        // is "t3-4".
        for (int child = 0; child < 9; ++child)
            list.append(Category{QStringLiteral("%1-%2").arg(id).arg(child),
                                 QStringLiteral("Sub %1.%2").arg(top).arg(child), QStringLiteral("tag.fill"),
                                 QStringLiteral("#10B981"), false, child, id});
    }
    return list;
}

QList<AppState::ScanCandidate> candidates2000()
{
    QList<AppState::ScanCandidate> list;
    for (int i = 0; i < 2000; ++i) {
        AppState::ScanCandidate c;
        c.bookmark.id = QStringLiteral("p%1").arg(i);
        c.bookmark.text =
            QStringLiteral("Post %1 about logo marks, type specimens and the grids behind a wordmark").arg(i);
        // The handles repeat after 97 posts, so each author has 20 or 21 of the 2,000.
        c.bookmark.author.handle = QStringLiteral("maker%1").arg(i % 97);
        // Every second post has a picture, with a local path that is not meant to exist. Rows with
        // and without media are both laid out, while no real picture file has to be supplied.
        if (i % 2 == 0)
            c.bookmark.media.append(MediaItem{QStringLiteral("photo"), QString(), std::nullopt, 100, 100, std::nullopt,
                                              QStringLiteral("/nonexistent/tlp-bench/%1.jpg").arg(i)});
        // Scores fall evenly from 1.0 to 1 − 1999 / 2000 = 0.0005, so the list is already in
        // descending order and has no ties.
        c.score = 1.0 - i / 2000.0;
        list.append(c);
    }
    return list;
}

void BM_EditorRefreshAfterOneEdit(benchmark::State& state)
{
    DesktopPlatform platform;
    AppState app(platform);
    QList<Category> categories = tree500();
    app.setCategories(categories);
    CategoryManagerContent content(app, 480);
    content.resize(500, 600);
    content.show();
    // Lets the first show, layout and paint happen before the timing starts.
    QApplication::processEvents();
    int edit = 0;
    for (auto _ : state) {
        // Index 250 is the top-level category "t25" (25 × 10). The counter gives it a new name
        // each time, so no iteration sets a list equal to the one before.
        categories[250].name = QStringLiteral("Edited %1").arg(++edit);
        // The loop does not go back to the event loop, so the time covers what this call does
        // before it returns, not work it posts for later.
        app.setCategories(categories);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditorRefreshAfterOneEdit)
    ->Name("CategoryEditor/refresh after one edit, 500 categories")
    ->Unit(benchmark::kMillisecond);

void BM_ScanSheetFillAndFirstPaint(benchmark::State& state)
{
    DesktopPlatform platform;
    AppState app(platform);
    app.setCategories(tree500());
    const Category target = app.categories().value(1);
    const QList<AppState::ScanCandidate> candidates = candidates2000();
    for (auto _ : state) {
        // A new sheet each time, so every iteration fills an empty model. Its construction and
        // destruction are therefore timed as well, while the candidates are made once outside.
        ScanSheet sheet(app, target);
        sheet.resize(560, 540);
        QImage frame(sheet.size(), QImage::Format_ARGB32_Premultiplied);
        sheet.showCandidates(candidates);
        // Paints straight into the image, so the sheet never has to be shown.
        sheet.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_ScanSheetFillAndFirstPaint)
    ->Name("ScanSheet/2000 candidates, model and first paint")
    ->Unit(benchmark::kMillisecond);

void BM_ScanSheetScrollFrame(benchmark::State& state)
{
    DesktopPlatform platform;
    AppState app(platform);
    app.setCategories(tree500());
    ScanSheet sheet(app, app.categories().value(1));
    sheet.resize(560, 540);
    sheet.showCandidates(candidates2000());
    sheet.show();
    // The layout must have settled before the viewport's size and the scroll range are read below.
    QApplication::processEvents();
    // Only the viewport is rendered, which leaves the scroll bars and the rest of the sheet out of
    // the frame.
    QWidget* viewport = sheet.list()->viewport();
    QImage frame(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = sheet.list()->verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        // Jumps 37 scroll units per frame and wraps around: with a maximum of 1000, step 27 lands
        // on 999 and step 28 on 36. The lower bound of 1 avoids a division by zero when there is
        // nothing to scroll.
        bar->setValue((++step * 37) % std::max(1, bar->maximum()));
        // Scrolling merely schedules a repaint; this call paints the new position at once, inside
        // the timing.
        viewport->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_ScanSheetScrollFrame)->Name("ScanSheet/one scrolled frame")->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which chooses its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Points the settings at a temporary folder before any AppState exists, so a run starts
    // without the user's own settings. The folder is declared before the application and so
    // outlives it.
    SettingsStore::useDirectory(home.path());
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

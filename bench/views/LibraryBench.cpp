// The gallery and the list at 1440 × 900: a reload's first page (goal 50 ms), one scroll frame with
// 100k posts loaded (goal 8 ms: layout and paint of the visible cards, thumbnails cached), a page
// appended at 1k and at 100k posts (the same cost), and the memory 100k loaded posts take beyond
// the posts themselves.
#include "ViewsBench.h"

#include "support/PostFootprint.h"
#include "support/ProcessMemory.h"
#include "Views/Library/CardGeometry.h"
#include "Views/Library/BookmarkListView.h"
#include "Views/Library/BookmarkRowDelegate.h"
#include "Views/Library/GalleryView.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

using namespace tallowpin;
using namespace tallowpin::bench;

enum class Kind { gallery, list };

std::unique_ptr<QAbstractScrollArea> makeView(Kind kind, ViewsScene& scene)
{
    std::unique_ptr<QAbstractScrollArea> view;
    if (kind == Kind::gallery)
        view = std::make_unique<GalleryView>(scene.state(), scene.loader());
    else
        view = std::make_unique<BookmarkListView>(scene.state(), scene.loader());
    view->resize(ViewsScene::width, ViewsScene::height);
    view->show();
    QApplication::processEvents();
    return view;
}

// Decodes the photos at every size the view asks for: the list's one size, or each size a card
// can show its image at.
void warmThumbnails(ViewsScene& scene, Kind kind)
{
    if (kind == Kind::list) {
        scene.warmThumbnails(BookmarkRowDelegate::thumbnailPixels);
        return;
    }
    for (double points = CardGeometry::thumbnailStep; points <= CardGeometry::maxThumbnailPoints;
         points += CardGeometry::thumbnailStep)
        scene.warmThumbnails(points);
    scene.warmThumbnails(CardGeometry::maxThumbnailPoints);
}

// A reload of a 100k library shows its first page: the new list replaces the old, the view lays it
// out and paints the window's worth.
void firstPage(benchmark::State& state, Kind kind)
{
    ViewsScene scene;
    warmThumbnails(scene, kind);
    const QList<Bookmark> library = scene.posts(100'000);
    const QList<Bookmark> pageA = library.mid(0, AppState::pageSize);
    const QList<Bookmark> pageB = library.mid(50'000, AppState::pageSize);
    scene.state().setTotalMatching(100'000);
    auto view = makeView(kind, scene);
    QImage frame;
    bool flip = false;
    for (auto _ : state) {
        scene.state().setBookmarks(flip ? pageA : pageB);
        flip = !flip;
        ViewsScene::paint(*view->viewport(), frame);
    }
    benchmark::DoNotOptimize(frame.constBits());
}

// One frame of scrolling through 100k loaded posts: move by a wheel step and repaint.
void scrollFrame(benchmark::State& state, Kind kind)
{
    ViewsScene scene;
    warmThumbnails(scene, kind);
    const int rows = int(state.range(0));
    auto view = makeView(kind, scene);
    scene.loadByPaging(scene.posts(rows));
    scene.state().setTotalMatching(rows);
    QScrollBar* bar = view->verticalScrollBar();
    // Start in the middle, and paint once so the cards around it are measured.
    const int middle = bar->maximum() / 2;
    bar->setValue(middle);
    QImage frame;
    ViewsScene::paint(*view->viewport(), frame);
    int step = 0;
    for (auto _ : state) {
        bar->setValue(middle + (step++ % 400) * 120);
        ViewsScene::paint(*view->viewport(), frame);
    }
    benchmark::DoNotOptimize(frame.constBits());
}

// A page of 150 appended to `rows` loaded posts (the view places the new ones, the window repaints).
void appendPage(benchmark::State& state, Kind kind)
{
    ViewsScene scene;
    warmThumbnails(scene, kind);
    const int rows = int(state.range(0));
    auto view = makeView(kind, scene);
    const QList<Bookmark> all = scene.posts(rows + 150 * 64);
    scene.loadByPaging(all.mid(0, rows));
    QImage frame;
    qsizetype next = rows;
    for (auto _ : state) {
        if (next + AppState::pageSize > all.size()) {
            state.SkipWithError("out of generated pages");
            break;
        }
        scene.state().appendBookmarks(all.mid(next, AppState::pageSize));
        next += AppState::pageSize;
        ViewsScene::paint(*view->viewport(), frame);
    }
}

// What 100k posts loaded by paging and scrolled from top to bottom take beyond the posts themselves
// (reported, not timed): the resident growth minus that of the posts alone, against the bound of
// the media store's thumbnail cache.
void memory(benchmark::State& state, Kind kind)
{
    for (auto _ : state) {
        ViewsScene scene;
        warmThumbnails(scene, kind);
        const double before = residentMiB();
        {
            const QList<Bookmark> alone = scene.posts(100'000);
            scene.state().setBookmarks(alone);
            const double postsOnly = residentMiB() - before;
            scene.state().setBookmarks({});
            state.counters["posts_MiB"] = postsOnly;
            state.counters["bytes_per_post"] = postsOnly * 1024 * 1024 / double(alone.size());
        }
        {
            // What the state, the model and the view keep for each row beside the posts, from the
            // allocator's count of blocks in use: the posts are held already (the state shares the
            // list), so the growth is the state's index of rows, then the model's keys and the
            // view's arrays for every row with the first screen laid out.
            const QList<Bookmark> alone = scene.posts(100'000);
            const double count = double(alone.size());
            const PostFootprint parts = footprintOf(alone);
            state.counters["generated_post_heap_B"] = parts.total() / count;
            state.counters["generated_post_spare_B"] = parts.spare / count;
            scene.state().setTotalMatching(int(alone.size()));
            const double heapStart = heapInUseBytes();
            scene.state().setBookmarks(alone);
            const double heapState = heapInUseBytes();
            auto view = makeView(kind, scene);
            state.counters["state_B_per_row"] = (heapState - heapStart) / count;
            state.counters["model_view_B_per_row"] = (heapInUseBytes() - heapState) / count;
            view.reset();
            scene.state().setBookmarks({});
            scene.state().setTotalMatching(0);
        }
        const double start = residentMiB();
        auto view = makeView(kind, scene);
        scene.loadByPaging(scene.posts(100'000));
        QScrollBar* bar = view->verticalScrollBar();
        QImage frame;
        for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->maximum() / 400)) {
            bar->setValue(value);
            ViewsScene::paint(*view->viewport(), frame);
        }
        state.counters["with_view_MiB"] = residentMiB() - start;
        state.counters["thumbnail_cache_bound_MiB"] = double(MediaStore::Options{}.thumbnailCacheBytes) / (1024 * 1024);
    }
}

void BM_GalleryFirstPage(benchmark::State& state)
{
    firstPage(state, Kind::gallery);
}
void BM_GalleryScrollFrame(benchmark::State& state)
{
    scrollFrame(state, Kind::gallery);
}
void BM_GalleryAppendPage(benchmark::State& state)
{
    appendPage(state, Kind::gallery);
}
void BM_GalleryMemory(benchmark::State& state)
{
    memory(state, Kind::gallery);
}
void BM_ListFirstPage(benchmark::State& state)
{
    firstPage(state, Kind::list);
}
void BM_ListScrollFrame(benchmark::State& state)
{
    scrollFrame(state, Kind::list);
}
void BM_ListAppendPage(benchmark::State& state)
{
    appendPage(state, Kind::list);
}
void BM_ListMemory(benchmark::State& state)
{
    memory(state, Kind::list);
}

BENCHMARK(BM_GalleryFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryScrollFrame)->Arg(100'000)->ArgName("rows")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryAppendPage)
    ->Arg(1'000)
    ->Arg(100'000)
    ->ArgName("rows")
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListScrollFrame)->Arg(100'000)->ArgName("rows")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAppendPage)->Arg(1'000)->Arg(100'000)->ArgName("rows")->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}   // namespace

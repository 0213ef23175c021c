// The whole main window at 1440 × 900 over a 100k library with its first page loaded: the first
// paint of a new window (goal 50 ms: build the sidebar, header, gallery and overlays, lay them out and
// paint the window's worth, thumbnails still loading), and a side-column toggle with motion off (a
// relayout of the row and a repaint; reported); and the frames of the details column sliding open
// and closed with motion on over 100k loaded posts, the gallery taking a new width every frame, as the
// window repaints itself on screen and as a whole window rendered besides.
#include "ViewsBench.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Views/MainWindow.h"
#include "Views/Motion.h"

#include "Views/Components/SideColumn.h"
#include "Views/Library/GalleryView.h"
#include "support/PaintTally.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <ctime>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace tallowpin;
using namespace tallowpin::bench;

// A scene whose state counts a 100k library and holds its first page, with an empty store attached
// so that showing the window starts nothing.
class WindowScene {
public:
    // With the first page loaded, or with all 100k loaded page by page.
    explicit WindowScene(bool everything = false) : scene_(emptyStoreIn(folder_))
    {
        SidebarCounts counts;
        counts.total = 100'000;
        scene_.state().setCounts(counts);
        if (everything) {
            scene_.loadByPaging(scene_.posts(100'000));
        } else {
            scene_.state().setBookmarks(scene_.posts(AppState::pageSize));
        }
        scene_.state().setTotalMatching(100'000);
    }

    AppState& state() { return scene_.state(); }

    std::unique_ptr<MainWindow> window()
    {
        auto window = std::make_unique<MainWindow>(scene_.state());
        window->resize(ViewsScene::width, ViewsScene::height);
        return window;
    }

private:
    static AppState::Services emptyStoreIn(const QTemporaryDir& folder)
    {
        AppState::Services services;
        services.store = std::make_shared<DatabaseQueue>(
            std::make_unique<Database>(QDir(folder.path()).filePath(QStringLiteral("tallowpin.sqlite"))));
        return services;
    }

    QTemporaryDir folder_;
    ViewsScene scene_;
};

void BM_WindowFirstPaint(benchmark::State& state)
{
    Motion::setEnabled(false);
    WindowScene scene;
    QImage frame;
    for (auto _ : state) {
        auto window = scene.window();
        window->show();
        ViewsScene::paint(*window, frame);
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    Motion::setEnabled(true);
}
BENCHMARK(BM_WindowFirstPaint)->Unit(benchmark::kMillisecond);

// One toggle of the sidebar (arg 0) or the details column (arg 1), with motion off: the row lays
// itself out again and the window repaints.
void BM_WindowColumnToggle(benchmark::State& state)
{
    Motion::setEnabled(false);
    WindowScene scene;
    auto window = scene.window();
    window->show();
    QImage frame;
    ViewsScene::paint(*window, frame);
    const bool inspector = state.range(0) == 1;
    for (auto _ : state) {
        if (inspector)
            scene.state().setShowInspector(!scene.state().showInspector());
        else
            scene.state().setShowSidebar(!scene.state().showSidebar());
        ViewsScene::paint(*window, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    Motion::setEnabled(true);
}
BENCHMARK(BM_WindowColumnToggle)->Arg(0)->Arg(1)->ArgName("inspector")->Unit(benchmark::kMillisecond);

// Counts the new widths a gallery takes (its resize events).
class WidthCount : public QObject {
public:
    explicit WidthCount(QWidget& widget) { widget.installEventFilter(this); }
    int take() { return std::exchange(count_, 0); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count_ += event->type() == QEvent::Resize ? 1 : 0;
        return false;
    }

private:
    int count_ = 0;
};

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The length of a frame of the screen, in milliseconds: as the application's animations take it.
double screenFrameMs()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 60;
    return 1000.0 / (rate >= 24 && rate <= 500 ? rate : 60);
}

// The details column sliding open, then closed (an iteration each), with motion on and 100k posts
// loaded, the gallery scrolled to the middle. With `onScreen` 1 the window runs in the event loop as
// the application runs it: the slide steps once a frame of the screen (the window paces the
// application's animations to it), each step gives the gallery a new width and the window repaints
// what changed, into its own backing store. A frame is the main thread's work from one step of the
// slide to the next (whatever arrives in between handled in it, the repaint included); the last one
// runs a frame of the screen past the last step; between slides the window rests for a moment. With
// 0, as the earlier figures were taken: frames of 1/60 s by the benchmark's own clock, each the
// frame's events and then the whole window rendered into an image besides (every widget painted
// again, whether it changed or not). The main thread's CPU time of a frame, median, p95 and worst
// over every frame of the slides, and the pixels the widgets were asked to paint a frame; the anchor
// is BM_QListViewResizeAt100k.
void columnSlide(benchmark::State& state, bool onScreen, bool middle)
{
    Motion::setEnabled(true);
    WindowScene scene(true);
    auto window = scene.window();
    window->show();
    QApplication::processEvents();
    QScrollBar* bar = window->galleryView()->verticalScrollBar();
    bar->setValue(middle ? bar->maximum() / 2 : 0);
    QImage frame;
    ViewsScene::paint(*window, frame);
    QApplication::processEvents();
    const PaintTally painted;
    // With TALLOWPIN_BENCH_FRAMES set, each frame's work is printed with the widths the gallery took in it.
    const bool trace = !qEnvironmentVariableIsEmpty("TALLOWPIN_BENCH_FRAMES");
    WidthCount widths(*window->galleryView());
    // With the trace, each paint of the gallery's viewport is printed too.
    class PaintTrace : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                const QRegion& region = static_cast<QPaintEvent*>(event)->region();
                long long area = 0;
                for (const QRect& rect : region)
                    area += (long long)rect.width() * rect.height();
                const QRect box = region.boundingRect();
                fprintf(stderr, "  paint %d rects, %lld px, box %d,%d %dx%d\n", region.rectCount(), area, box.x(),
                        box.y(), box.width(), box.height());
            }
            return false;
        }
    } paintTrace;
    if (trace) {
        window->galleryView()->viewport()->installEventFilter(&paintTrace);
        QObject::connect(window->galleryView()->model(), &QAbstractItemModel::dataChanged, window.get(),
                         [](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                             fprintf(stderr, "  changed rows %d-%d, %d roles, first %d\n", from.row(), to.row(),
                                     int(roles.size()), roles.isEmpty() ? -1 : roles.first());
                         });
    }
    // The post first visible when a slide starts, and how far its top moved in any frame of it.
    GalleryView* gallery = window->galleryView();
    GalleryView::TopPost first = gallery->firstVisible();
    double firstMovedPt = 0;
    int framesOfTwoWidths = 0;
    int lateSteps = 0;
    std::vector<double> work;
    const double frameMs = screenFrameMs();
    constexpr int settleMs = 600;
    // The slide's own animation: each of its steps starts a frame.
    auto* slide = window->inspectorColumn()->findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly);
    double frameCpu = 0;
    QElapsedTimer sinceStep;
    const auto endFrame = [&] {
        const double cpu = threadCpuMs();
        work.push_back(cpu - frameCpu);
        frameCpu = cpu;
        const int taken = widths.take();
        framesOfTwoWidths += taken > 1 ? 1 : 0;
        firstMovedPt = std::max(firstMovedPt, std::abs(gallery->placedRect(first.row).top() - first.top));
        if (trace) {
            // With the monotonic clock's time at the frame's end, so a profile's samples can be matched to it.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            fprintf(
                stderr,
                "frame %6.2f ms, %6.2f ms from its step (-1: the toggle's), %d widths, gallery %d wide, ends %.6f s\n",
                work.back(), sinceStep.isValid() ? double(sinceStep.nsecsElapsed()) / 1e6 : -1.0, taken,
                window->galleryView()->width(), double(now.tv_sec) + double(now.tv_nsec) / 1e9);
        }
    };
    QEventLoop loop;
    bool sliding = false;
    if (onScreen) {
        QObject::connect(slide, &QVariantAnimation::valueChanged, &loop, [&] {
            // The value the slide starts from is set as it starts, within the toggle, not at a step.
            if (!sliding || slide->currentTime() == 0)
                return;
            if (sinceStep.isValid() && double(sinceStep.nsecsElapsed()) / 1e6 > 1.5 * frameMs)
                ++lateSteps;
            endFrame();
            sinceStep.start();
        });
        QObject::connect(slide, &QVariantAnimation::finished, &loop, [&] {
            QTimer::singleShot(int(std::lround(frameMs)), Qt::PreciseTimer, &loop, [&] {
                endFrame();
                loop.quit();
            });
        });
    }
    for (auto _ : state) {
        first = gallery->firstVisible();
        if (onScreen) {
            frameCpu = threadCpuMs();
            sinceStep.invalidate();
            sliding = false;
            scene.state().setShowInspector(!scene.state().showInspector());
            sliding = true;
            loop.exec();
            sliding = false;
            // A column is not toggled again the moment it stops: the window settles in between (the
            // images of the width that stays are drawn filtered), so each slide starts from a window
            // at rest, as a click finds it.
            state.PauseTiming();
            QEventLoop rest;
            QTimer::singleShot(settleMs, &rest, &QEventLoop::quit);
            rest.exec();
            state.ResumeTiming();
            continue;
        }
        scene.state().setShowInspector(!scene.state().showInspector());
        do {
            QElapsedTimer slot;
            slot.start();
            const double cpu = threadCpuMs();
            QApplication::processEvents();
            ViewsScene::paint(*window, frame);
            work.push_back(threadCpuMs() - cpu);
            while (slot.nsecsElapsed() < 16'666'667)
                QThread::usleep(1000);
        } while (window->inspectorColumn()->isAnimating());
    }
    benchmark::DoNotOptimize(frame.constBits());
    std::sort(work.begin(), work.end());
    state.counters["frames"] = double(work.size());
    if (onScreen) {
        // Frames in which the gallery took more than one width (each step of the slide lays it out
        // anew), and steps that came a frame of the screen late or more (the work before ran past its
        // frame, so the screen showed a frame without a new width).
        state.counters["frames_of_two_widths_share"] = double(framesOfTwoWidths) / double(work.size());
        state.counters["late_steps_share"] = double(lateSteps) / double(work.size());
    }
    state.counters["frame_work_p95_ms"] = work[std::min(work.size() - 1, std::size_t(0.95 * double(work.size())))];
    state.counters["frame_work_median_ms"] = work[work.size() / 2];
    state.counters["frame_work_max_ms"] = work.back();
    state.counters["painted_kpixels_per_frame"] = double(painted.pixels()) / 1000.0 / double(work.size());
    state.counters["first_post_moved_max_pt"] = firstMovedPt;
    painted.print(onScreen ? "slide on screen" : "slide rendered");
}
void BM_WindowColumnSlideAt100k(benchmark::State& state)
{
    columnSlide(state, state.range(0) == 1, true);
}
BENCHMARK(BM_WindowColumnSlideAt100k)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("onScreen")
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

// How far the view moves from the posts on the screen when the gallery's width changes in the middle
// of 100k loaded posts, in the window, with motion off: the details column opened and closed (arg 0),
// the sidebar hidden and shown (1), the window 1440 → 1200 → 1440 wide (2); an iteration each way. The
// jump is 0 posts when the post first visible before the first change is still at its place after each
// (its top within 2 pt), else the posts between it and the first visible one after; with the points
// its top moved, the points the first visible post of the screen before each change moved (the view
// keeps the post of the first change, so after a change the first card of another column may differ
// from it) and the main thread's time of the change to its painted frame.
void BM_WindowWidthJumpAt100k(benchmark::State& state)
{
    Motion::setEnabled(false);
    WindowScene scene(true);
    auto window = scene.window();
    window->show();
    QApplication::processEvents();
    GalleryView* gallery = window->galleryView();
    QScrollBar* bar = gallery->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QImage frame;
    ViewsScene::paint(*window, frame);
    QApplication::processEvents();
    const int change = int(state.range(0));
    // With TALLOWPIN_BENCH_SHOTS naming a folder, the window before and after each change is saved there.
    const QString shots = qEnvironmentVariable("TALLOWPIN_BENCH_SHOTS");
    int shot = 0;
    const auto save = [&] {
        if (!shots.isEmpty())
            frame.save(QDir(shots).filePath(QStringLiteral("width-change-%1-%2.png").arg(change).arg(shot++)));
    };
    save();
    double jumpMax = 0, movedMax = 0, screenFirstMovedMax = 0;
    std::vector<double> work;
    bool toggled = false;
    const GalleryView::TopPost first = gallery->firstVisible();
    for (auto _ : state) {
        const GalleryView::TopPost screenFirst = gallery->firstVisible();
        const double cpu = threadCpuMs();
        toggled = !toggled;
        if (change == 0)
            scene.state().setShowInspector(!scene.state().showInspector());
        else if (change == 1)
            scene.state().setShowSidebar(!scene.state().showSidebar());
        else
            window->resize(toggled ? 1200 : ViewsScene::width, ViewsScene::height);
        QApplication::processEvents();
        ViewsScene::paint(*window, frame);
        work.push_back(threadCpuMs() - cpu);
        save();
        const double moved = std::abs(gallery->placedRect(first.row).top() - first.top);
        const GalleryView::TopPost after = gallery->firstVisible();
        movedMax = std::max(movedMax, moved);
        screenFirstMovedMax =
            std::max(screenFirstMovedMax, std::abs(gallery->placedRect(screenFirst.row).top() - screenFirst.top));
        jumpMax = std::max(jumpMax, moved <= 2 ? 0.0 : double(std::abs(after.row - first.row)));
        if (!qEnvironmentVariableIsEmpty("TALLOWPIN_BENCH_FRAMES"))
            fprintf(stderr,
                    "first #%d at %.0f pt -> #%d at %.0f pt; first of the screen before #%d at %.0f -> %.0f pt; now "
                    "#%d at %.0f pt; %.2f ms\n",
                    first.row, first.top, first.row, gallery->placedRect(first.row).top(), screenFirst.row,
                    screenFirst.top, gallery->placedRect(screenFirst.row).top(), after.row, after.top, work.back());
    }
    benchmark::DoNotOptimize(frame.constBits());
    std::sort(work.begin(), work.end());
    state.counters["jump_posts_max"] = jumpMax;
    state.counters["first_post_moved_max_pt"] = movedMax;
    state.counters["first_post_row"] = first.row;
    state.counters["screen_first_moved_max_pt"] = screenFirstMovedMax;
    state.counters["change_cpu_median_ms"] = work[work.size() / 2];
    Motion::setEnabled(true);
}
BENCHMARK(BM_WindowWidthJumpAt100k)->DenseRange(0, 2)->ArgName("change")->Iterations(6)->Unit(benchmark::kMillisecond);

// The same slide as on screen with the gallery at the top of the list, where the cards on the screen
// stay the same posts from one width to the next (in the middle a new width brings other posts).
void BM_WindowColumnSlideAtTheTopOf100k(benchmark::State& state)
{
    columnSlide(state, true, false);
}
BENCHMARK(BM_WindowColumnSlideAtTheTopOf100k)->Iterations(6)->Unit(benchmark::kMillisecond);

}   // namespace

// The whole main window at 1440 × 900 over a 100k library with its first page loaded: the first
// paint of a new window (goal 50 ms: build the sidebar, header, gallery and overlays, lay them out and
// paint the window's worth, thumbnails still loading), and a side-column toggle with motion off (a
// relayout of the row and a repaint; reported).
#include "ViewsBench.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Views/MainWindow.h"
#include "Views/Motion.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>

namespace {

using namespace tallowpin;
using namespace tallowpin::bench;

// A scene whose state counts a 100k library and holds its first page, with an empty store attached
// so that showing the window starts nothing.
class WindowScene {
public:
    WindowScene()
        : scene_(emptyStoreIn(folder_))
    {
        SidebarCounts counts;
        counts.total = 100'000;
        scene_.state().setCounts(counts);
        scene_.state().setTotalMatching(100'000);
        scene_.state().setBookmarks(scene_.posts(AppState::pageSize));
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

} // namespace

// The sidebar over a large library tree: built, laid out and painted (against a 10 ms budget), and
// the in-place update of its counts.
#include "App/AppState.h"
#include "Desktop/DesktopPlatform.h"
#include "Views/Sidebar/Sidebar.h"
#include "support/BenchMain.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tallowpin;

// 500 categories four levels deep (5, 20, 100 and 375 per level) and 50 boards.
QList<Category> largeTree()
{
    QList<Category> tree;
    int serial = 0;
    const auto add = [&](const std::optional<QString>& parent) {
        const QString id = QStringLiteral("c%1").arg(serial);
        tree.append(Category{id, QStringLiteral("Category %1").arg(serial), QStringLiteral("folder"),
                             QStringLiteral("#4F46E5"), false, serial, parent});
        ++serial;
        return id;
    };
    QStringList level1, level2, level3;
    for (int i = 0; i < 5; ++i)
        level1.append(add(std::nullopt));
    for (int i = 0; i < 20; ++i)
        level2.append(add(level1[i % 5]));
    for (int i = 0; i < 100; ++i)
        level3.append(add(level2[i % 20]));
    for (int i = 0; i < 375; ++i)
        add(level3[i % 100]);
    return tree;
}

SidebarCounts countsFor(const QList<Category>& tree, int seed)
{
    SidebarCounts counts;
    for (qsizetype i = 0; i < tree.size(); ++i)
        counts.perCategory.insert(tree[i].id, (i * 7 + seed) % 40);
    counts.total = 12000 + seed;
    counts.uncategorized = 300 + seed;
    return counts;
}

struct Library {
    DesktopPlatform platform;
    AppState state{platform};
    QList<Category> tree = largeTree();

    Library()
    {
        state.setCategories(tree);
        QList<Board> boards;
        QHash<QString, int> boardCounts;
        for (int i = 0; i < 50; ++i) {
            const QString id = QStringLiteral("b%1").arg(i);
            boards.append(Board{id, QStringLiteral("Board %1").arg(i), std::nullopt, QDateTime::currentDateTimeUtc()});
            boardCounts.insert(id, i * 3);
        }
        state.setBoards(boards);
        state.setBoardCounts(boardCounts);
        state.setCounts(countsFor(tree, 0));
    }
};

// A sidebar shown in a window of the main window's height, and one frame of it: what changed laid
// out and the visible part painted.
struct ShownSidebar {
    QWidget host;
    Sidebar* sidebar = nullptr;
    QImage target{QSize(230, 800), QImage::Format_ARGB32_Premultiplied};

    explicit ShownSidebar(AppState* state)
    {
        host.resize(230, 800);
        host.show();
        if (state)
            make(*state);
    }
    void make(AppState& state)
    {
        sidebar = new Sidebar(state, &host);
        sidebar->setGeometry(0, 0, 230, 800);
        sidebar->show();
    }
    void frame()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QPainter painter(&target);
        sidebar->render(&painter);
    }
};

// A new sidebar: every row made, laid out and the visible ones painted.
void BM_SidebarBuild(benchmark::State& state)
{
    Library library;
    ShownSidebar shown(nullptr);
    for (auto _ : state) {
        shown.make(library.state);
        shown.frame();
        state.PauseTiming();
        delete shown.sidebar;
        state.ResumeTiming();
    }
    state.counters["rows"] = double(library.tree.size() + 50 + 2);
}
BENCHMARK(BM_SidebarBuild)->Unit(benchmark::kMillisecond);

// The categories change (one renamed): the rows are built again, laid out and painted.
void BM_SidebarRebuild(benchmark::State& state)
{
    Library library;
    ShownSidebar shown(&library.state);
    shown.frame();
    QList<Category> renamed = library.tree;
    renamed[3].name = QStringLiteral("Renamed");
    bool flip = false;
    for (auto _ : state) {
        library.state.setCategories(flip ? library.tree : renamed);
        flip = !flip;
        shown.frame();
    }
}
BENCHMARK(BM_SidebarRebuild)->Unit(benchmark::kMillisecond);

// New counts after an enriched post: every count recomputed in place, no rows built, one frame.
void BM_SidebarCountUpdate(benchmark::State& state)
{
    Library library;
    ShownSidebar shown(&library.state);
    shown.frame();
    const SidebarCounts a = countsFor(library.tree, 1), b = countsFor(library.tree, 2);
    bool flip = false;
    for (auto _ : state) {
        library.state.setCounts(flip ? a : b);
        flip = !flip;
        shown.frame();
    }
}
BENCHMARK(BM_SidebarCountUpdate)->Unit(benchmark::kMicrosecond);

}   // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return tallowpin::bench::runBenchmarks(argc, argv);
}

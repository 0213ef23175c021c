// The gallery with 100k posts loaded, beside a plain QListView with uniform rows over the same 100k
// rows (what the toolkit itself manages):
// - a new width to the next painted frame, as a window resize or a side column sliding open gives
//   it: every iteration steps the width by 12 pt through 1440 … 1092 and back (so the column count
//   changes on the way, 4 → 3 → 4), at the middle of the list;
// - how well the data-only height estimate predicts the drawn card height over the whole library
//   (share within ±15 %), and how far apart the columns end when every card is drawn (reported);
// - a fast scroll through the middle: 300 pt a frame, 60 frames a second, with a thousand distinct
//   photos decoding on the loader's threads as they are met; the main thread's work per frame (p95 and
//   worst) and the share of frames that show a card still waiting for its image.
#include "ViewsBench.h"

#include "support/ProcessMemory.h"
#include "support/ThreadInstructions.h"

#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/CardGeometry.h"
#include "Views/Library/GalleryLayout.h"
#include "Views/Library/GalleryView.h"
#include "Views/Library/ShapedText.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

namespace {

using namespace tallowpin;
using namespace tallowpin::bench;

constexpr int libraryRows = 100'000;

// The anchor's rows: the post's text, one line each.
class TextRows : public QAbstractListModel {
public:
    explicit TextRows(const QList<Bookmark>& posts)
    {
        texts_.reserve(posts.size());
        for (const Bookmark& post : posts)
            texts_.append(post.text.left(80));
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(texts_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(texts_.at(index.row())) : QVariant();
    }

private:
    QStringList texts_;
};

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The anchor: a plain QListView with uniform rows over `rows`, shown at the window's size.
void showAnchor(QListView& view, QAbstractItemModel& rows)
{
    view.setUniformItemSizes(true);
    view.setModel(&rows);
    view.resize(ViewsScene::width, ViewsScene::height);
    view.show();
    QApplication::processEvents();
}

// The widths one iteration walks through, 12 pt apart, and back.
QList<int> widthSteps()
{
    QList<int> widths;
    for (int width = ViewsScene::width; width >= 1092; width -= 12)
        widths.append(width);
    for (qsizetype i = widths.size() - 2; i > 0; --i)
        widths.append(widths[i]);
    return widths;
}

template <typename View>
void resizeFrames(benchmark::State& state, View& view)
{
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QImage frame;
    ViewsScene::paint(*view.viewport(), frame);
    const QList<int> widths = widthSteps();
    int step = 0;
    double layoutMs = 0, paintMs = 0;
    const ThreadInstructions instructions;
    quint64 layoutInstructions = 0, paintInstructions = 0;
    for (auto _ : state) {
        const double start = threadCpuMs();
        const quint64 startCount = instructions.read();
        view.resize(widths[step++ % widths.size()], ViewsScene::height);
        const double laidOut = threadCpuMs();
        const quint64 laidOutCount = instructions.read();
        ViewsScene::paint(*view.viewport(), frame);
        layoutMs += laidOut - start;
        paintMs += threadCpuMs() - laidOut;
        layoutInstructions += laidOutCount - startCount;
        paintInstructions += instructions.read() - laidOutCount;
    }
    benchmark::DoNotOptimize(frame.constBits());
    // The CPU time split into the new width's layout and the paint of the frame.
    state.counters["layout_cpu_ms"] = benchmark::Counter(layoutMs, benchmark::Counter::kAvgIterations);
    state.counters["paint_cpu_ms"] = benchmark::Counter(paintMs, benchmark::Counter::kAvgIterations);
    // The same split in the main thread's instructions, which the machine's load does not move.
    if (instructions.valid()) {
        state.counters["layout_instructions"] =
            benchmark::Counter(double(layoutInstructions), benchmark::Counter::kAvgIterations);
        state.counters["paint_instructions"] =
            benchmark::Counter(double(paintInstructions), benchmark::Counter::kAvgIterations);
    }
}

void BM_GalleryResizeAt100k(benchmark::State& state)
{
    ViewsScene scene;
    GalleryView view(scene.state(), scene.loader());
    view.resize(ViewsScene::width, ViewsScene::height);
    view.show();
    QApplication::processEvents();
    scene.loadByPaging(scene.posts(libraryRows));
    scene.state().setTotalMatching(libraryRows);
    resizeFrames(state, view);
}
BENCHMARK(BM_GalleryResizeAt100k)->Unit(benchmark::kMillisecond);

void BM_QListViewResizeAt100k(benchmark::State& state)
{
    ViewsScene scene;
    TextRows rows(scene.posts(libraryRows));
    QListView view;
    showAnchor(view, rows);
    resizeFrames(state, view);
}
BENCHMARK(BM_QListViewResizeAt100k)->Unit(benchmark::kMillisecond);

// A fast scroll: 300 pt a frame, 18,000 pt a second.
constexpr int scrollPerFrame = 300;

// Frames of 1/60 s: each moves the view 300 pt down and paints it (the frame's work); whatever arrives in between
// (decoded images) is handled in the rest of the frame, at least once a frame, and counted apart. `missing` tells
// whether the painted frame shows a card without its image.
template <typename View>
void fastScroll(benchmark::State& state, View& view, const std::function<bool()>& missing)
{
    QScrollBar* bar = view.verticalScrollBar();
    const int start = bar->maximum() / 2;
    bar->setValue(start);
    QImage frame;
    ViewsScene::paint(*view.viewport(), frame);
    QApplication::processEvents();
    std::vector<double> work;
    const ThreadInstructions instructions;
    std::vector<quint64> workInstructions;
    double between = 0;
    int withoutImage = 0;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer slot;
        slot.start();
        const double cpu = threadCpuMs();
        const quint64 count = instructions.read();
        bar->setValue(start + ++step * scrollPerFrame);
        ViewsScene::paint(*view.viewport(), frame);
        work.push_back(threadCpuMs() - cpu);
        workInstructions.push_back(instructions.read() - count);
        withoutImage += missing() ? 1 : 0;
        const double idle = threadCpuMs();
        // What arrived is handled once at least, as an event loop does between two frames, even
        // after a frame that took longer than its slot (a busy machine).
        do {
            QApplication::processEvents();
            QThread::usleep(2000);
        } while (slot.nsecsElapsed() < 16'666'667);
        between += threadCpuMs() - idle;
    }
    std::sort(work.begin(), work.end());
    state.counters["frame_work_p95_ms"] = work[std::min(work.size() - 1, std::size_t(0.95 * double(work.size())))];
    state.counters["frame_work_max_ms"] = work.back();
    if (instructions.valid()) {
        // The frame's work in the main thread's instructions (median), which the load does not move.
        std::sort(workInstructions.begin(), workInstructions.end());
        state.counters["frame_instructions_p50"] = double(workInstructions[workInstructions.size() / 2]);
    }
    state.counters["between_frames_cpu_ms"] = between / double(work.size());
    state.counters["frames_with_every_image_share"] = 1 - double(withoutImage) / double(work.size());
}

void BM_GalleryFastScroll(benchmark::State& state)
{
    ViewsScene scene;
    scene.writePhotos(1000);
    GalleryView view(scene.state(), scene.loader());
    view.resize(ViewsScene::width, ViewsScene::height);
    view.show();
    QApplication::processEvents();
    scene.loadByPaging(scene.posts(libraryRows));
    scene.state().setTotalMatching(libraryRows);
    BookmarkListModel& model = *view.bookmarkModel();
    const auto missing = [&] {
        // The cards of the frame, found by pointing at it (which measures nothing).
        const double cardWidth = std::floor(view.columnWidth());
        for (int x = 40; x < view.viewport()->width(); x += int(cardWidth) / 2) {
            for (int y = 0; y < view.viewport()->height(); y += 40) {
                const QModelIndex index = view.indexAt(QPoint(x, y));
                if (!index.isValid())
                    continue;
                const Bookmark& post = model.bookmark(index.row());
                if (!post.media.isEmpty()
                    && model.thumbnail(index.row(), CardGeometry::thumbnailPoints(post, cardWidth)).isNull())
                    return true;
            }
        }
        return false;
    };
    fastScroll(state, view, missing);
}
BENCHMARK(BM_GalleryFastScroll)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_QListViewFastScroll(benchmark::State& state)
{
    ViewsScene scene;
    TextRows rows(scene.posts(libraryRows));
    QListView view;
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    showAnchor(view, rows);
    fastScroll(state, view, [] { return false; });
}
BENCHMARK(BM_QListViewFastScroll)->Iterations(300)->Unit(benchmark::kMillisecond);

// The anchor of the window's memory figures, meant for a process of its own
// (--benchmark_filter=BM_QListViewMemory): the resident size of a process showing a plain QListView
// over the same 100k rows, scrolled to the end.
void BM_QListViewMemory(benchmark::State& state)
{
    for (auto _ : state) {
        ViewsScene scene;
        std::unique_ptr<TextRows> rows;
        {
            const QList<Bookmark> posts = scene.posts(libraryRows);
            rows = std::make_unique<TextRows>(posts);
        }
        QListView view;
        showAnchor(view, *rows);
        QImage frame;
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        ViewsScene::paint(*view.viewport(), frame);
        state.counters["resident_MiB"] = residentMiB();
    }
}
BENCHMARK(BM_QListViewMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reported, not timed: one pass over the generated library at the window's column width.
// Besides the share of close estimates and how far apart the columns end, it splits each card's
// error (drawn − estimated) into the library's mean error and the rest: `column_ends_apart_unbiased_pt`
// is how far apart the same columns would end if every estimate were shifted by that mean, so it says
// how much of the spread a better constant could take away and how much is each card's own scatter,
// which adds up along a column of tens of thousands of cards whatever the constants.
void BM_GalleryEstimateAccuracy(benchmark::State& state)
{
    ViewsScene scene;
    const QList<Bookmark> posts = scene.posts(libraryRows);
    const double available = GalleryLayout::availableWidth(ViewsScene::width);
    const int columns = GalleryLayout::columnCount(available);
    const double columnWidth = GalleryLayout::columnWidth(available, columns);
    const double cardWidth = std::floor(columnWidth);
    for (auto _ : state) {
        CardGeometry geometry(16);
        GalleryLayout::Columns estimates(columns);
        std::vector<double> drawnBottoms(std::size_t(columns), 0.0);
        std::vector<int> columnCards(std::size_t(columns), 0);
        int close = 0;
        int closeText = 0, textCards = 0;
        double errorSum = 0, errorSquares = 0;
        for (const Bookmark& post : posts) {
            const double estimate = GalleryLayout::estimatedHeight(post, columnWidth);
            const double drawn = geometry.layout(post, cardWidth).height;
            const bool within = std::abs(estimate - drawn) <= 0.15 * drawn;
            close += within ? 1 : 0;
            if (!post.cleanText().isEmpty()) {
                ++textCards;
                closeText += within ? 1 : 0;
            }
            const std::size_t column = std::size_t(estimates.place(estimate));
            drawnBottoms[column] += drawn + GalleryLayout::spacing;
            ++columnCards[column];
            errorSum += drawn - estimate;
            errorSquares += (drawn - estimate) * (drawn - estimate);
        }
        const double meanError = errorSum / posts.size();
        std::vector<double> unbiasedBottoms(drawnBottoms);
        for (std::size_t c = 0; c < unbiasedBottoms.size(); ++c)
            unbiasedBottoms[c] -= meanError * columnCards[c];
        const auto [low, high] = std::minmax_element(drawnBottoms.begin(), drawnBottoms.end());
        const auto [unbiasedLow, unbiasedHigh] = std::minmax_element(unbiasedBottoms.begin(), unbiasedBottoms.end());
        state.counters["within_15pct_share"] = double(close) / posts.size();
        state.counters["within_15pct_share_with_text"] = textCards ? double(closeText) / textCards : 0;
        state.counters["columns"] = columns;
        state.counters["column_ends_apart_pt"] = *high - *low;
        state.counters["column_ends_apart_unbiased_pt"] = *unbiasedHigh - *unbiasedLow;
        state.counters["error_mean_pt"] = meanError;
        state.counters["error_sd_pt"] = std::sqrt(std::max(0.0, errorSquares / posts.size() - meanError * meanError));
        state.counters["screen_height_pt"] = ViewsScene::height;
    }
}
BENCHMARK(BM_GalleryEstimateAccuracy)->Iterations(1)->Unit(benchmark::kMillisecond);

}   // namespace

namespace {

// The text of a card laid out at a width not met before, per card (CPU of the calling thread), over a
// screen's worth of the generated library's posts at card widths a slide passes through: arg 0 as
// the toolkit lays it out, 1 shaped afresh and broken at the width, 2 from the shaping kept since an
// earlier width (what a card laid out again at a new width costs). Arg 1 and 2 fall back to the
// toolkit where they cannot tell (counted).
void BM_CardTextAtANewWidth(benchmark::State& state)
{
    ViewsScene scene;
    const QList<Bookmark> posts = scene.posts(400, 11);
    QStringList texts;
    QList<int> lines;
    for (const Bookmark& post : posts) {
        const QString text = post.cleanText();
        if (text.isEmpty())
            continue;
        texts.append(text);
        lines.append(CardGeometry::maxTextLines(post));
    }
    const QFont font = CardGeometry::textFont();
    std::vector<std::unique_ptr<ShapedText>> kept;
    for (const QString& text : texts)
        kept.push_back(ShapedText::make(CardGeometry::keptText(text), font));
    const int mode = int(state.range(0));
    double width = 250;
    long long cards = 0, toolkit = 0;
    const double start = threadCpuMs();
    for (auto _ : state) {
        width = width > 300 ? 250 : width + 1;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            std::optional<CardGeometry::TextBlock> block;
            if (mode == 1) {
                if (const std::unique_ptr<ShapedText> shaped = ShapedText::make(CardGeometry::keptText(texts[i]), font))
                    block = CardGeometry::measure(*shaped, texts[i].size(), width, lines[i]);
            } else if (mode == 2 && kept[std::size_t(i)]) {
                block = CardGeometry::measure(*kept[std::size_t(i)], texts[i].size(), width, lines[i]);
            }
            if (!block) {
                block = CardGeometry::measure(texts[i], width, lines[i], CardGeometry::textLineSpacing, true);
                toolkit += mode == 0 ? 0 : 1;
            }
            benchmark::DoNotOptimize(block->height);
            ++cards;
        }
    }
    state.counters["cpu_us_per_card"] = (threadCpuMs() - start) * 1000.0 / double(cards);
    state.counters["toolkit_share"] = double(toolkit) / double(cards);
}
BENCHMARK(BM_CardTextAtANewWidth)->DenseRange(0, 2)->ArgName("shaped")->Unit(benchmark::kMillisecond);

}   // namespace

#include "Views/Library/GalleryTextsAhead.h"

#include "Views/Library/BookmarkCardDelegate.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/GalleryLayout.h"
#include "Views/Library/GalleryView.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <numeric>
#include <vector>

namespace tallowpin {

namespace {

// How many of `count` posts, taken in the order `post` hands them out, fill `room` points of columns
// `columnWidth` wide by their estimated heights (the layout's own estimate).
template <typename Post>
qsizetype cardsFilling(double room, qsizetype count, double columnWidth, Post&& post)
{
    qsizetype cards = 0;
    for (double filled = 0; cards < count && filled < room; ++cards)
        filled +=
            GalleryLayout::estimatedHeight(GalleryLayout::cardFacts(post(cards)), columnWidth) + GalleryLayout::spacing;
    return cards;
}

// Lays out the texts of `posts` (copies of the main thread's posts) for cards `width` wide on the text
// threads, not waited for.
void layOutOnTextThreads(const std::shared_ptr<CardGeometry::TextsAhead>& ahead, QList<Bookmark> posts, double width)
{
    if (posts.isEmpty())
        return;
    CardGeometry::textThreads().start([ahead, posts = std::move(posts), width] {
        for (const Bookmark& post : posts)
            ahead->layOut(post, width);
    });
}

}   // namespace

GalleryTextsAhead::GalleryTextsAhead(GalleryView& view) : view_(view)
{
    view.bookmarkModel()->addPageWork(
        &view, [ahead = view.cardDelegate()->geometry().textsAhead(), shown = shown_](const QList<Bookmark>& page) {
            layOutPage(ahead, page, *shown);
        });
}

void GalleryTextsAhead::followWidth()
{
    // A hidden gallery measures nothing (measureVisible()): nothing is laid out ahead for it either.
    shown_->columns.store(view_.columnCount());
    shown_->columnWidth.store(view_.columnWidth());
    shown_->screen.store(view_.viewport()->height());
    shown_->width.store(view_.isVisible() ? view_.cardWidth() : 0.0);
}

void GalleryTextsAhead::layOutPage(const std::shared_ptr<CardGeometry::TextsAhead>& ahead, const QList<Bookmark>& page,
                                   const Shown& shown)
{
    const double width = shown.width.load();
    if (!(width > 0))
        return;
    // A page is asked for when the end of the list comes near the screen. Its first cards go to the
    // ends of the columns, on the screen (the shorter columns end above its bottom) or in the half
    // screen below it that is measured before it shows, and are measured as the page is appended; its
    // last ones are the new end of the list, which a jump to the end (the key, the scroll bar dragged
    // down) shows next. By their estimated heights: the first cards that fill three screens in every
    // column, the last ones that fill a screen and a half. They are laid out on the calling thread
    // and the text threads.
    const double columnWidth = shown.columnWidth.load();
    const double screens = double(shown.columns.load()) * shown.screen.load();
    const qsizetype first =
        cardsFilling(3 * screens, page.size(), columnWidth, [&](qsizetype i) -> const Bookmark& { return page[i]; });
    const qsizetype last = cardsFilling(1.5 * screens, page.size(), columnWidth,
                                        [&](qsizetype i) -> const Bookmark& { return page[page.size() - 1 - i]; });
    // The page waits for its first cards only; the last ones are laid out while it is appended, from
    // copies of their posts (the page is the main thread's once this returns).
    const qsizetype ending = std::max(first, page.size() - last);
    if (ending < page.size())
        layOutOnTextThreads(ahead, page.mid(ending), width);
    std::vector<qsizetype> rows(std::size_t(first), 0);
    std::iota(rows.begin(), rows.end(), qsizetype(0));
    QtConcurrent::blockingMap(&CardGeometry::textThreads(), rows,
                              [&](qsizetype row) { ahead->layOut(page[row], width); });
}

void GalleryTextsAhead::layOutListEnd()
{
    // The end of the list is what a jump to the end (the key, the scroll bar dragged down) shows:
    // when a list comes or the gallery shows one, the texts of its last cards that fill a screen and
    // a half in every column are laid out on the text threads, as a page on its way has its last ones
    // laid out, and the jump takes them instead of laying them out here. The cards measured already
    // (those the screen shows) and the texts waiting already are left out.
    const double width = shown_->width.load();
    if (!(width > 0))
        return;
    const BookmarkListModel& model = *view_.bookmarkModel();
    const int rows = model.rowCount();
    const double screens = double(view_.columnCount()) * view_.viewport()->height();
    const qsizetype last = cardsFilling(1.5 * screens, rows, view_.columnWidth(), [&](qsizetype i) -> const Bookmark& {
        return model.bookmark(int(rows - 1 - i));
    });
    const std::shared_ptr<CardGeometry::TextsAhead>& ahead = view_.cardDelegate()->geometry().textsAhead();
    QList<Bookmark> posts;
    for (int row = int(rows - last); row < rows; ++row) {
        const Bookmark& post = model.bookmark(row);
        if (!view_.isMeasured(row) && !ahead->holds(post.id))
            posts.append(post);
    }
    layOutOnTextThreads(ahead, std::move(posts), width);
}

}   // namespace tallowpin

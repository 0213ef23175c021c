#include "CardsFixture.h"
#include "HeldSharedPool.h"
#include "ScreenPixels.h"

#include "Views/Components/Painting.h"
#include "Views/Library/BookmarkCardDelegate.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/CardGeometry.h"
#include "Views/Library/GalleryView.h"
#include "Views/Motion.h"
#include "Views/Theme.h"

#include <QDir>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QSet>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class GalleryViewTest : public LibraryViewFixture<GalleryView, 1000, 700> {
protected:
    void SetUp() override
    {
        LibraryViewFixture::SetUp();
        savedInterval_ = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(80);
    }
    void TearDown() override
    {
        LibraryViewFixture::TearDown();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(savedInterval_);
    }

    QRect cardRect(int row) const { return itemRect(row); }
    QPoint onMedia(int row) const { return cardRect(row).topLeft() + QPoint(cardRect(row).width() / 2, 60); }
    QPoint onFooter(int row) const { return cardRect(row).bottomLeft() + QPoint(cardRect(row).width() / 2, -10); }
    QPoint onCircle(int row) const { return cardRect(row).topLeft() + QPoint(16, 16); }
    QPoint onHoverButton(int row) const { return cardRect(row).topRight() + QPoint(-20, 20); }

    // The pointer moves over the viewport (sent straight to it: the offscreen desktop has no cursor).
    void hover(QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    }
    void click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        hover(at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
    }
    // Lets a waiting single click run: the double-click interval passes, then the events are
    // processed until no click waits (on a busy machine the view's timer fires late).
    void passDoubleClickInterval()
    {
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !view->clickWaiting(); }, 20000));
    }

    // A busy machine may draw the frames of a moving width further apart than the moment within which
    // a width counts as following another; the tests that move the width hold that moment open, so
    // that a width stays only when the test lets it.
    static void holdWidths(GalleryView& gallery) { gallery.setSettleInterval(std::chrono::hours(1)); }
    // The width and the scroll position stay: the moment ends at the first turn of the event loop
    // within `waitMs` of waiting; then it is held open again.
    static void letTheWidthStay(GalleryView& gallery, int waitMs)
    {
        gallery.setSettleInterval(std::chrono::milliseconds(0));
        QTest::qWait(waitMs);
        holdWidths(gallery);
    }

    QList<int> columnsOf(int rows) const
    {
        QList<int> out;
        for (int row = 0; row < rows; ++row)
            out.append(view->columnOf(row));
        return out;
    }

    static QList<Bookmark> mixedPosts(int count, int first = 0)
    {
        QList<Bookmark> posts;
        for (int i = first; i < first + count; ++i) {
            const QString id = QStringLiteral("p%1").arg(i);
            const QString text = QString(QStringLiteral("word ")).repeated((i * 7) % 60);
            if (i % 3 == 0)
                posts.append(post(id, text));
            else
                posts.append(photoPost(id, 400 + (i * 97) % 900, 300 + (i * 53) % 900, text));
        }
        return posts;
    }

    // `count` mixed posts whose photos are `photos` local pictures of other sizes and colours, in turn.
    QList<Bookmark> postsWithLocalPhotos(int count, int photos, const QString& name)
    {
        QStringList paths;
        for (int i = 0; i < photos; ++i)
            paths.append(
                writePhoto(name + QString::number(i), 500 + 90 * i, 700 - 60 * i, QColor::fromHsv(i * 60, 140, 200)));
        QList<Bookmark> posts = mixedPosts(count);
        for (qsizetype i = 0; i < posts.size(); ++i)
            posts[i] = withLocalPhoto(posts[i], paths[i % paths.size()]);
        return posts;
    }

    // The regions the widget paints while it lives.
    class PaintRecorder : public QObject {
    public:
        PaintRecorder(QWidget& widget, QRegion& painted, int* paints = nullptr)
            : widget_(widget), painted_(painted), paints_(paints)
        {
            widget_.installEventFilter(this);
        }
        ~PaintRecorder() override { widget_.removeEventFilter(this); }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                painted_ += static_cast<QPaintEvent*>(event)->region();
                if (paints_)
                    ++*paints_;
            }
            return false;
        }

    private:
        QWidget& widget_;
        QRegion& painted_;
        int* paints_;
    };

    // Waits until the viewport has not been painted for half a second (the first width's own repaints,
    // its images drawn filtered once the width has stayed, are over); false when it keeps painting.
    bool waitForPaintsToSettle()
    {
        class PaintClock : public QObject {
        public:
            QElapsedTimer since;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    since.restart();
                return false;
            }
        } clock;
        clock.since.start();
        view->viewport()->installEventFilter(&clock);
        const bool settled = waitUntil([&] { return clock.since.elapsed() > 500; }, 10000);
        view->viewport()->removeEventFilter(&clock);
        return settled;
    }

private:
    int savedInterval_ = 400;
};

TEST_F(GalleryViewTest, AppendedPageContinuesTheColumns)
{
    const QList<Bookmark> first = mixedPosts(30);
    state->setBookmarks(first);
    makeView();
    ASSERT_EQ(view->columnCount(), 3);
    const QList<int> before = columnsOf(30);
    QList<QRect> rects;
    for (int row = 0; row < 30; ++row)
        rects.append(cardRect(row));

    QSignalSpy resets(view->bookmarkModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(view->bookmarkModel(), &QAbstractItemModel::rowsInserted);
    const QList<Bookmark> page = mixedPosts(20, 30);
    state->appendBookmarks(page);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);

    // Earlier cards stay where they were; the whole list is placed as one distribution would.
    EXPECT_EQ(columnsOf(30), before);
    for (int row = 0; row < 30; ++row)
        EXPECT_EQ(cardRect(row), rects[row]) << row;
    const QList<QList<int>> expected =
        GalleryLayout::distribute(first + page, view->columnCount(), view->columnWidth());
    for (int column = 0; column < expected.size(); ++column)
        for (int row : expected[column])
            EXPECT_EQ(view->columnOf(row), column) << row;

    // Within a column the cards follow each other at their painted heights, 14 apart.
    for (int column = 0; column < expected.size(); ++column) {
        const QList<int>& rows = expected[column];
        EXPECT_EQ(cardRect(rows.first()).top(), 16);
        for (int i = 1; i < rows.size(); ++i)
            EXPECT_NEAR(cardRect(rows[i]).top() - cardRect(rows[i - 1]).top(), cardRect(rows[i - 1]).height() + 14,
                        1.01);
    }
}

// Pages appended take the cards' room for the list's whole length at once: with that length told
// short of the pages (none told, fewer than loaded) or long, and with a column taking more cards
// than an even share (posts of text alone beside tall media), every card stands where one
// distribution of the whole list places it, 14 below the card above it in its column.
TEST_F(GalleryViewTest, PagesAppendedAcrossTheListsLengthPlaceEveryCardAsOneDistribution)
{
    for (const int total : {0, 45, 70, 5000}) {
        state->setTotalMatching(total);
        QList<Bookmark> all = mixedPosts(30);
        state->setBookmarks(all);
        makeView();
        ASSERT_EQ(view->columnCount(), 3);
        for (const int size : {20, 1, 60}) {
            QList<Bookmark> page = mixedPosts(size, int(all.size()));
            if (size == 60) {
                // Short posts of a line each: the shortest column takes them until it is level.
                for (qsizetype i = 0; i < page.size(); ++i)
                    page[i] = post(page[i].id, QStringLiteral("word"));
            }
            state->appendBookmarks(page);
            all += page;
        }
        ASSERT_EQ(view->bookmarkModel()->rowCount(), all.size());
        const QList<QList<int>> expected = GalleryLayout::distribute(all, view->columnCount(), view->columnWidth());
        for (int column = 0; column < expected.size(); ++column) {
            const QList<int>& rows = expected[column];
            for (int i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(view->columnOf(rows[i]), column) << "total " << total << ", row " << rows[i];
                if (i > 0)
                    EXPECT_NEAR(cardRect(rows[i]).top() - cardRect(rows[i - 1]).top(),
                                cardRect(rows[i - 1]).height() + 14, 1.01)
                        << "total " << total << ", row " << rows[i];
            }
        }
    }
}

TEST_F(GalleryViewTest, RefreshedPostKeepsItsColumnAndTheScrollPosition)
{
    state->setBookmarks(mixedPosts(60));
    makeView();
    view->verticalScrollBar()->setValue(500);
    const QList<int> before = columnsOf(60);
    QSignalSpy resets(view->bookmarkModel(), &QAbstractItemModel::modelReset);

    // Enriched in place: filed, done, and a longer text.
    Bookmark refreshed = state->bookmarks()[3];
    refreshed.status = EnrichmentStatus::done;
    refreshed.text = QString(QStringLiteral("longer ")).repeated(80);
    const int column = view->columnOf(3);
    QList<QRect> others;
    for (int row = 0; row < 60; ++row)
        others.append(cardRect(row));
    state->replaceBookmark(3, refreshed);

    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(columnsOf(60), before);
    EXPECT_EQ(view->verticalScrollBar()->value(), 500);
    // Only the cards below it in its own column move.
    for (int row = 0; row < 60; ++row) {
        if (view->columnOf(row) != column || row < 3) {
            EXPECT_EQ(cardRect(row), others[row]) << row;
        }
    }
    EXPECT_GT(cardRect(3).height(), others[3].height());
    EXPECT_EQ(cardRect(3).top(), others[3].top());
}

// With a long list a new width distributes every card from the data alone and measures only the
// cards near the screen; the cards shown stand at their drawn heights, 14 apart in each column, and
// a card asked for anywhere is told where it is drawn.
TEST_F(GalleryViewTest, OnlyCardsNearTheScreenAreMeasured)
{
    const int rows = 3000;
    state->setBookmarks(mixedPosts(rows));
    makeView(1000, 700);
    CardGeometry geometry;
    QApplication::processEvents();
    for (const int width : {1300, 800, 1000}) {
        // The new width comes while the view shows the middle of the list.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        QApplication::processEvents();
        view->resize(width, 700);
        QApplication::processEvents();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        QApplication::processEvents();
        const QList<QList<int>> expected =
            GalleryLayout::distribute(state->bookmarks(), view->columnCount(), view->columnWidth());
        for (int column = 0; column < expected.size(); ++column)
            for (int row : expected[column])
                ASSERT_EQ(view->columnOf(row), column) << width << " row " << row;

        // The cards on the screen, found by pointing (which measures nothing), are measured; those far
        // above and far below are not.
        QList<int> shown;
        for (int x = 0; x < view->viewport()->width(); x += 20)
            for (int y = 0; y < view->viewport()->height(); y += 20)
                if (const QModelIndex index = view->indexAt(QPoint(x, y));
                    index.isValid() && !shown.contains(index.row()))
                    shown.append(index.row());
        ASSERT_FALSE(shown.isEmpty()) << width;
        for (int row : shown)
            EXPECT_TRUE(view->isMeasured(row)) << width << " row " << row;
        EXPECT_FALSE(view->isMeasured(rows - 1)) << width;
        for (int column = 0; column < expected.size(); ++column)
            EXPECT_FALSE(view->isMeasured(expected[column][2])) << width << " column " << column;

        // Shown at their drawn heights, 14 apart within a column.
        for (int row : shown) {
            const QRect rect = view->visualRect(view->bookmarkModel()->index(row, 0));
            const double cardWidth = std::floor(view->columnWidth());
            EXPECT_EQ(rect.height(), int(geometry.layout(state->bookmarks()[row], cardWidth).height)) << row;
            EXPECT_EQ(rect.top(), view->visualRect(view->bookmarkModel()->index(row, 0)).top()) << row;
            const QList<int>& column = expected[view->columnOf(row)];
            const qsizetype at = column.indexOf(row);
            if (at + 1 < column.size() && shown.contains(column[at + 1])) {
                EXPECT_NEAR(view->visualRect(view->bookmarkModel()->index(column[at + 1], 0)).top() - rect.top(),
                            rect.height() + 14, 1.01)
                    << row;
            }
        }
    }

    // Asked for a card far below, the view measures it (and those above it in its column) and tells
    // where it is drawn.
    const int last = rows - 1;
    const QRect rect = view->visualRect(view->bookmarkModel()->index(last, 0));
    EXPECT_TRUE(view->isMeasured(last));
    EXPECT_EQ(rect.height(), int(geometry.layout(state->bookmarks()[last], std::floor(view->columnWidth())).height));
}

// A jump far down with the pointer resting over the gallery (the scroll bar dragged, the view moved to
// its end) measures the cards of the new screen, not every card between the old screen and the card
// that comes under the pointer.
TEST_F(GalleryViewTest, AJumpUnderTheRestingPointerMeasuresOnlyTheNewScreen)
{
    const int rows = 3000;
    state->setBookmarks(mixedPosts(rows));
    makeView(1000, 700);
    QApplication::processEvents();
    // The pointer rests on the first column, near the top of the viewport, where every column has cards
    // at the end of the list too.
    const QPoint resting(int(view->columnWidth() / 2) + 20, 120);
    QCursor::setPos(view->viewport()->mapToGlobal(resting));
    ASSERT_EQ(view->viewport()->mapFromGlobal(QCursor::pos()), resting);
    for (const double share : {0.5, 1.0}) {
        view->verticalScrollBar()->setValue(int(view->verticalScrollBar()->maximum() * share));
        QApplication::processEvents();
        ASSERT_TRUE(view->indexAt(resting).isValid()) << share;
        // The rows a quarter of the list above the screen were never near it.
        const int top = view->indexAt(resting).row();
        int unmeasured = 0, checked = 0;
        for (int row = top - rows / 4; row < top - rows / 8; ++row) {
            if (view->columnOf(row) != 0)
                continue;
            ++checked;
            unmeasured += view->isMeasured(row) ? 0 : 1;
        }
        ASSERT_GT(checked, 0) << share;
        EXPECT_EQ(unmeasured, checked) << share;
    }
}

// Widths that follow each other fast (a live resize, a side column sliding) draw the images scaled
// quickly; once the width stays, they are drawn filtered again. A single new width stays filtered.
TEST_F(GalleryViewTest, ImagesAreFilteredOnceTheWidthStays)
{
    state->setBookmarks(mixedPosts(20));
    makeView(1000, 700);
    holdWidths(*view);
    letTheWidthStay(*view, 400);
    BookmarkCardDelegate& delegate = *view->cardDelegate();
    view->resize(1300, 700);
    QApplication::processEvents();
    EXPECT_FALSE(delegate.quickImages());
    view->resize(1288, 700);
    view->resize(800, 700);
    QApplication::processEvents();
    EXPECT_TRUE(delegate.quickImages());
    // The same columns at another height change nothing.
    letTheWidthStay(*view, 400);
    EXPECT_FALSE(delegate.quickImages());
    view->resize(800, 500);
    QApplication::processEvents();
    EXPECT_FALSE(delegate.quickImages());
}

// In a fast scroll the cards the scroll heads to get their quick images on other threads before
// they come into view, and a card drawn from one looks as a frame that scaled it itself draws it.
TEST_F(GalleryViewTest, AFastScrollPreparesTheImagesOfTheCardsAhead)
{
    const QList<Bookmark> posts = postsWithLocalPhotos(150, 6, QStringLiteral("ahead"));
    state->setBookmarks(posts);
    makeView(1000, 700);
    QApplication::processEvents();
    // Every thumbnail decoded first (six photos), so both galleries below draw every card's image.
    const double cardWidth = std::floor(view->columnWidth());
    for (qsizetype row = 0; row < posts.size(); ++row)
        view->bookmarkModel()->thumbnail(int(row), CardGeometry::thumbnailPoints(posts[row], cardWidth));
    ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
    QApplication::processEvents();

    // A card with media just below the screen: not drawn yet.
    const int height = view->viewport()->height();
    int ahead = -1, aheadTop = 0;
    for (int y = height + 1; y < 3 * height && ahead < 0; y += 8) {
        const QModelIndex index = view->indexAt(QPoint(40, y));
        if (index.isValid() && !posts[index.row()].media.isEmpty() && view->visualRect(index).top() > height + 4) {
            ahead = index.row();
            aheadTop = view->visualRect(index).top();
        }
    }
    ASSERT_GE(ahead, 0);
    const Bookmark& post = posts[ahead];
    BookmarkListModel& model = *view->bookmarkModel();
    const QSizeF media(cardWidth, CardGeometry::mediaHeight(post, cardWidth));
    const qreal ratio = view->viewport()->devicePixelRatioF();
    const auto prepared = [&] {
        const QImage thumbnail = model.thumbnail(ahead, CardGeometry::thumbnailPoints(post, cardWidth));
        return !thumbnail.isNull()
            && view->cardDelegate()->scaledImages().holds(thumbnail, media, ratio, Paint::cardRadius,
                                                          ScaledImageCache::topCorners, true);
    };
    // Scrolling on a point at a time, a step every few milliseconds, keeps the motion going.
    QScrollBar& bar = *view->verticalScrollBar();
    const int start = bar.value();
    for (int step = 1; step < 1000 && !prepared(); ++step) {
        bar.setValue(start + step % 2);
        QTest::qWait(10);
    }
    ASSERT_TRUE(prepared());

    // Brought into view, it is drawn as a gallery that scaled the image in its frame draws it.
    const int shown = start + aheadTop - 200;
    bar.setValue(shown);
    const QImage shot = view->viewport()->grab().toImage();
    const bool quick = view->cardDelegate()->quickImages();
    GalleryView fresh(*state, *loader);
    fresh.resize(view->size());
    fresh.show();
    QApplication::processEvents();
    fresh.verticalScrollBar()->setValue(shown);
    fresh.cardDelegate()->setQuickImages(quick);
    EXPECT_EQ(shot, fresh.viewport()->grab().toImage());
}

// Only a width that follows another draws its images without keeping them. A scroll that starts
// right after a single new width keeps the quick images it draws, so the frame in which the width
// settles does not scale every card on the screen again.
TEST_F(GalleryViewTest, AScrollRightAfterASingleNewWidthKeepsItsQuickImages)
{
    const QList<Bookmark> posts = postsWithLocalPhotos(60, 6, QStringLiteral("kept"));
    state->setBookmarks(posts);
    makeView(1000, 700);
    QApplication::processEvents();
    view->resize(1300, 700);
    QApplication::processEvents();
    const double cardWidth = std::floor(view->columnWidth());
    for (qsizetype row = 0; row < posts.size(); ++row)
        view->bookmarkModel()->thumbnail(int(row), CardGeometry::thumbnailPoints(posts[row], cardWidth));
    ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
    QTest::qWait(400);
    BookmarkCardDelegate& delegate = *view->cardDelegate();

    // One width not drawn before, then two scroll steps at once: the scroll's frames are quick.
    const double before = view->columnWidth();
    view->resize(1150, 700);
    ASSERT_NE(view->columnWidth(), before);
    QScrollBar& bar = *view->verticalScrollBar();
    bar.setValue(bar.value() + 1);
    bar.setValue(bar.value() + 1);
    ASSERT_TRUE(delegate.quickImages());
    view->viewport()->repaint();

    const double width = std::floor(view->columnWidth());
    const qreal ratio = view->viewport()->devicePixelRatioF();
    int checked = 0;
    for (int y = 40; y < view->viewport()->height(); y += 40) {
        const QModelIndex index = view->indexAt(QPoint(60, y));
        if (!index.isValid() || posts[index.row()].media.isEmpty()
            || !view->viewport()->rect().contains(view->visualRect(index)))
            continue;
        const Bookmark& post = posts[index.row()];
        const QImage thumbnail =
            view->bookmarkModel()->thumbnail(index.row(), CardGeometry::thumbnailPoints(post, width));
        if (thumbnail.isNull())
            continue;
        const QSizeF media(width, CardGeometry::mediaHeight(post, width));
        EXPECT_TRUE(delegate.scaledImages().holds(thumbnail, media, ratio, Paint::cardRadius,
                                                  ScaledImageCache::topCorners, true))
            << "row " << index.row();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(GalleryViewTest, ColumnsFollowTheWidth)
{
    state->setBookmarks(mixedPosts(10));
    makeView(700);
    // The viewport is the gallery's width here (no frame, the scroll bar shows only when needed).
    const int width = view->viewport()->width();
    EXPECT_EQ(view->columnCount(), GalleryLayout::columnCount(GalleryLayout::availableWidth(width)));
    view->resize(1600, 700);
    QApplication::processEvents();
    EXPECT_EQ(view->columnCount(), 5);
    view->resize(300, 700);
    QApplication::processEvents();
    EXPECT_EQ(view->columnCount(), 2);
}

// A width reached through others places and draws every card as a gallery made at that width does
// (a new width starts from the columns' former memory), whether the column count changed on the way.
TEST_F(GalleryViewTest, AWidthReachedThroughOthersPlacesAsAFreshGallery)
{
    const QList<Bookmark> posts = mixedPosts(240);
    state->setBookmarks(posts);
    const QList<int> path{1300, 700, 1600, 1000, 988, 300, 1000};
    makeView(path.first(), 700);
    QApplication::processEvents();
    for (qsizetype step = 1; step < path.size(); ++step) {
        view->resize(path[step], 700);
        QApplication::processEvents();
        const QList<int> columns = columnsOf(int(posts.size()));
        QList<QRect> rects;
        for (int row = 0; row < posts.size(); row += 7)
            rects.append(itemRect(row));
        const QImage reached = view->viewport()->grab().toImage();

        GalleryView fresh(*state, *loader);
        fresh.resize(path[step], 700);
        fresh.show();
        QApplication::processEvents();
        EXPECT_EQ(columns,
                  [&] {
                      QList<int> out;
                      for (int row = 0; row < posts.size(); ++row)
                          out.append(fresh.columnOf(row));
                      return out;
                  }())
            << "width " << path[step];
        QList<QRect> freshRects;
        for (int row = 0; row < posts.size(); row += 7)
            freshRects.append(fresh.visualRect(fresh.bookmarkModel()->index(row, 0)));
        EXPECT_EQ(rects, freshRects) << "width " << path[step];
        // Quick or filtered images aside (both galleries draw the same way at this point), the
        // pictures are the same.
        fresh.cardDelegate()->setQuickImages(view->cardDelegate()->quickImages());
        EXPECT_EQ(reached, fresh.viewport()->grab().toImage()) << "width " << path[step];
    }
}

// Lists where one column takes far more than its share of the cards (every tall photo lands in one
// column and the short posts between them in another) place each card as the distribution of the
// posts alone does, and stack each column's cards in feed order, at every width on a path that
// changes the column count and comes back, so the columns' lists grow and shrink over their memory.
TEST_F(GalleryViewTest, LopsidedColumnsPlaceEveryCardAsTheDistributionDoes)
{
    const Bookmark tall = photoPost(QStringLiteral("t"), 300, 1500, QString());
    const Bookmark shortPost = post(QStringLiteral("s"), QStringLiteral("Short"));
    // At 700 wide (two columns), a tall photo wherever the first column is the lowest: the first
    // column takes every photo, the second every short post, about six to one.
    const double twoColumns = GalleryLayout::columnWidth(GalleryLayout::availableWidth(700), 2);
    const auto lopsided = [&](int count) {
        QList<Bookmark> posts;
        GalleryLayout::Columns running(2);
        for (int i = 0; i < count; ++i) {
            const bool photo = running.heights()[0] <= running.heights()[1];
            Bookmark next = photo ? tall : shortPost;
            next.id = QStringLiteral("p%1").arg(i);
            running.place(GalleryLayout::estimatedHeight(next, twoColumns));
            posts.append(next);
        }
        return posts;
    };
    struct Case {
        const char* name;
        QList<Bookmark> posts;
    };
    for (const Case& c :
         {Case{"one column of photos, one of short posts", lopsided(420)}, Case{"mixed", mixedPosts(300)}}) {
        const QList<Bookmark>& posts = c.posts;
        state->setBookmarks(posts);
        makeView(700, 700);
        QApplication::processEvents();
        for (int width : {700, 1600, 1000, 700, 300, 700}) {
            view->resize(width, 700);
            QApplication::processEvents();
            const QList<QList<int>> expected =
                GalleryLayout::distribute(posts, view->columnCount(), view->columnWidth());
            QList<QList<int>> placed(view->columnCount());
            for (int row = 0; row < posts.size(); ++row) {
                ASSERT_GE(view->columnOf(row), 0) << c.name << " width " << width << " row " << row;
                placed[view->columnOf(row)].append(row);
            }
            ASSERT_EQ(placed, expected) << c.name << " width " << width;
            // Down each column the cards follow one another, the next below the one before.
            for (const QList<int>& column : placed) {
                for (qsizetype i = 1; i < column.size(); ++i) {
                    const QRect above = itemRect(column[i - 1]), below = itemRect(column[i]);
                    ASSERT_EQ(below.left(), above.left()) << c.name << " width " << width;
                    ASSERT_GT(below.top(), above.bottom()) << c.name << " width " << width << " row " << column[i];
                }
            }
        }
    }
}

// Widths that follow each other within a moment (a live resize, a side column sliding) measure only
// the cards on the screen; the picture of every width is that of a gallery made at it, and once the
// width stays the cards below the screen are measured as in that gallery, scrolled into the list too.
TEST_F(GalleryViewTest, AWidthThatStaysAfterALiveResizeMeasuresAsAFreshGallery)
{
    const QList<Bookmark> posts = mixedPosts(400);
    state->setBookmarks(posts);
    makeView(1300, 700);
    holdWidths(*view);
    QApplication::processEvents();
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const int offset = bar->value();
    const GalleryView::TopPost first = view->firstVisible();
    ASSERT_GE(first.row, 0);
    // The gallery the view should match: the same list at the same place, given the width once.
    const auto givenOnce = [&](int width) {
        auto gallery = std::make_unique<GalleryView>(*state, *loader);
        holdWidths(*gallery);
        gallery->resize(1300, 700);
        gallery->show();
        QApplication::processEvents();
        gallery->verticalScrollBar()->setValue(offset);
        letTheWidthStay(*gallery, 300);
        gallery->resize(width, 700);
        QApplication::processEvents();
        return gallery;
    };
    const auto measured = [&](const GalleryView& gallery) {
        QList<int> out;
        for (int row = 0; row < posts.size(); ++row)
            if (gallery.isMeasured(row))
                out.append(row);
        return out;
    };
    // The widths come one after another, as the frames of a slide give them.
    const QList<int> widths{1288, 1276, 1000, 988, 976};
    QList<QImage> pictures;
    QList<bool> quick;
    for (const int width : widths) {
        view->resize(width, 700);
        QApplication::processEvents();
        // The first visible post stays first, at the same height.
        ASSERT_NEAR(view->placedRect(first.row).top(), first.top, 2) << "width " << width;
        ASSERT_EQ(view->indexAt(view->placedRect(first.row).center().toPoint()).row(), first.row) << "width " << width;
        pictures.append(view->viewport()->grab().toImage());
        quick.append(view->cardDelegate()->quickImages());
    }
    EXPECT_TRUE(quick.last());
    // What the last width measured while it was still moving: no more than the gallery given it once.
    const QList<int> whileMoving = measured(*view);
    for (qsizetype i = 0; i < widths.size(); ++i) {
        const auto reference = givenOnce(widths[i]);
        reference->cardDelegate()->setQuickImages(quick[i]);
        EXPECT_EQ(pictures[i], reference->viewport()->grab().toImage()) << "width " << widths[i];
        if (i + 1 == widths.size()) {
            EXPECT_LT(whileMoving.size(), measured(*reference).size());
        }
    }
    letTheWidthStay(*view, 400);
    ASSERT_FALSE(view->cardDelegate()->quickImages());
    const auto reference = givenOnce(976);
    EXPECT_FALSE(measured(*view).isEmpty());
    EXPECT_EQ(measured(*view), measured(*reference));
    EXPECT_EQ(view->verticalScrollBar()->maximum(), reference->verticalScrollBar()->maximum());
    EXPECT_EQ(view->viewport()->grab().toImage(), reference->viewport()->grab().toImage());
}

// The first visible post keeps its place, at the top, in the middle and near the end of a long list:
// through every change of width (the details column opening and closing, every frame of its slide;
// the sidebar hidden and shown; a narrower window; a live resize of several steps; the other
// appearance) and through changes in place while the rows stay loaded (a post above it refreshed
// with a new height, the card above it growing once its media's size arrives, pages appended, a
// selection started by a Ctrl+click, whose card stays under the pointer). Near the end a list that
// comes out shorter is clamped at its end, as any offset is. Each case prints which post is first
// visible before and after, and where.
TEST_F(GalleryViewTest, TheFirstVisiblePostKeepsItsPlaceThroughWidthsAndChangesInPlace)
{
    constexpr int height = 700, wide = 1300;
    constexpr int rows = 1200;
    const QList<Bookmark> posts = mixedPosts(rows);
    enum class Place { top, middle, nearEnd };
    using Check = std::function<void(const QString&)>;
    // Each change calls the check after each of its frames.
    struct Change {
        const char* name;
        std::function<void(const Check&)> apply;
    };
    const auto widths = [&](QList<int> steps, bool moving) {
        return [this, steps, moving](const Check& check) {
            if (moving)
                view->widthStartsMoving();
            for (const int width : steps) {
                view->resize(width, height);
                QApplication::processEvents();
                check(QStringLiteral("%1 pt").arg(width));
            }
        };
    };
    // The card placed above `row` in its column, the nearest.
    const auto aboveInItsColumn = [this](int row) {
        for (int above = row - 1; above >= 0; --above)
            if (view->columnOf(above) == view->columnOf(row))
                return above;
        return -1;
    };
    QList<int> slideIn, slideOut, live;
    for (int step = 1; step <= 8; ++step) {
        slideIn.append(wide - 331 * step / 8);
        slideOut.append(wide - 331 + 331 * step / 8);
    }
    for (int width = wide - 20; width >= 1000; width -= 20)
        live.append(width);
    const std::vector<Change> changes{
        {"details column opens (its slide)", widths(slideIn, true)},
        {"details column closes (its slide)", widths(QList<int>{wide - 331} + slideOut, true)},
        {"details column opens without motion", widths({wide - 331}, false)},
        {"sidebar hidden", widths({wide + 231}, false)},
        {"sidebar shown", widths({wide + 231, wide}, false)},
        {"window narrower", widths({wide - 240}, false)},
        {"live resize", widths(live, true)},
        {"the other appearance",
         [](const Check& check) {
             useDark();
             QApplication::processEvents();
             check(QStringLiteral("dark"));
             useLight();
         }},
        {"a post above refreshed with a new height",
         [&](const Check& check) {
             const int above = aboveInItsColumn(view->firstVisible().row);
             if (above < 0)
                 return check(QStringLiteral("none above"));
             Bookmark refreshed = state->bookmarks()[above];
             refreshed.status = EnrichmentStatus::done;
             refreshed.text = QString(QStringLiteral("longer ")).repeated(80);
             refreshed.media.clear();
             state->replaceBookmark(above, refreshed);
             QApplication::processEvents();
             check(QStringLiteral("#%1 refreshed").arg(above));
         }},
        {"the card above grows once its media's size arrives",
         [&](const Check& check) {
             const int above = aboveInItsColumn(view->firstVisible().row);
             if (above < 0)
                 return check(QStringLiteral("none above"));
             Bookmark sized = photoPost(state->bookmarks()[above].id, 300, 1200, state->bookmarks()[above].text);
             state->replaceBookmark(above, sized);
             QApplication::processEvents();
             check(QStringLiteral("#%1 sized").arg(above));
         }},
        {"pages appended",
         [&](const Check& check) {
             for (int page = 0; page < 2; ++page) {
                 state->appendBookmarks(mixedPosts(150, rows + 150 * page));
                 QApplication::processEvents();
                 check(QStringLiteral("page %1").arg(page + 1));
             }
         }},
        {"a selection starts with a Ctrl+click",
         [&](const Check& check) {
             // A card in the middle of the screen, clicked low on it (off its media).
             QModelIndex index;
             for (int x = wide / 2; !index.isValid() && x < wide; x += 20)
                 index = view->indexAt(QPoint(x, height / 2));
             ASSERT_TRUE(index.isValid());
             const int clicked = index.row();
             const QRectF rect = view->placedRect(clicked);
             const QPoint at(int(rect.center().x()), int(rect.bottom()) - 8);
             click(at, Qt::ControlModifier);
             ASSERT_EQ(state->selectedIds(), QSet<QString>{posts[clicked].id});
             QApplication::processEvents();
             EXPECT_EQ(view->indexAt(at).row(), clicked) << "the clicked card left the pointer";
             check(QStringLiteral("#%1 clicked").arg(clicked));
         }},
    };
    for (const Place place : {Place::top, Place::middle, Place::nearEnd}) {
        const char* where = place == Place::top ? "top" : place == Place::middle ? "middle" : "near the end";
        for (const Change& change : changes) {
            state->setSelectedIds({});
            state->setBookmarks(posts);
            makeView(wide, height);
            QApplication::processEvents();
            QScrollBar* bar = view->verticalScrollBar();
            bar->setValue(place == Place::top ? 0 : place == Place::middle ? bar->maximum() / 2 : bar->maximum() - 150);
            QApplication::processEvents();
            const GalleryView::TopPost first = view->firstVisible();
            ASSERT_GE(first.row, 0);
            const Check check = [&](const QString& frame) {
                const QRectF now = view->placedRect(first.row);
                const GalleryView::TopPost after = view->firstVisible();
                std::printf("gallery | %-12s | %-52s | %-14s | first #%d at %.0f pt -> #%d at %.0f pt (first now #%d "
                            "at %.0f pt)\n",
                            where, change.name, qPrintable(frame), first.row, first.top, first.row, now.top(),
                            after.row, after.top);
                // Near the end a shorter list clamps the offset at its end: the post shows lower.
                if (std::abs(now.top() - first.top) > 2) {
                    EXPECT_EQ(bar->value(), bar->maximum())
                        << where << ", " << change.name << ", " << qPrintable(frame);
                    EXPECT_GT(now.top(), first.top) << where << ", " << change.name << ", " << qPrintable(frame);
                    EXPECT_LT(now.top(), height) << where << ", " << change.name << ", " << qPrintable(frame);
                }
                EXPECT_EQ(view->indexAt(QPoint(int(now.center().x()), int(std::max(now.top(), 0.0)) + 1)).row(),
                          first.row)
                    << where << ", " << change.name << ", " << qPrintable(frame);
            };
            change.apply(check);
        }
    }
}

// A focused card on the screen stays on it through a new width that would take it off below,
// and, once the width is back, the first visible post is where it was.
TEST_F(GalleryViewTest, AFocusedCardOnTheScreenStaysOnItThroughANewWidth)
{
    state->setBookmarks(mixedPosts(600));
    makeView(1300, 700);
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const GalleryView::TopPost first = view->firstVisible();
    // The card lowest on the screen that shows whole: four columns become three and push it down.
    int focused = -1;
    for (int row = 0; row < 600; ++row) {
        const QRectF rect = view->placedRect(row);
        if (rect.top() >= 0 && rect.bottom() <= 700 && (focused < 0 || rect.top() > view->placedRect(focused).top()))
            focused = row;
    }
    ASSERT_GE(focused, 0);
    state->setFocusedId(state->bookmarks()[focused].id);
    for (const int width : {1000, 700}) {
        view->resize(width, 700);
        QApplication::processEvents();
        const QRectF rect = view->placedRect(focused);
        EXPECT_GE(rect.top(), 0) << width;
        EXPECT_LE(rect.bottom(), 700) << width;
    }
    view->resize(1300, 700);
    QApplication::processEvents();
    EXPECT_NEAR(view->placedRect(first.row).top(), first.top, 2);
}

// The image sizes a moving width passes through are not asked for while the cards have an image at
// hand (each would arrive after its frame, only to draw the card once more): the cards draw the
// images they have. Once the width stays, the sizes of that width are asked for and arrive.
TEST_F(GalleryViewTest, AMovingWidthDrawsTheImagesAtHandAndAsksForTheSizesOfTheWidthThatStays)
{
    const QList<QColor> colours{QColor::fromHsv(0, 140, 200), QColor::fromHsv(60, 140, 200),
                                QColor::fromHsv(120, 140, 200)};
    // Few enough that every card is on the screen from the start, each with its image.
    const QList<Bookmark> posts = postsWithLocalPhotos(6, int(colours.size()), QStringLiteral("moving"));
    state->setBookmarks(posts);
    makeView(1000, 700);
    BookmarkListModel& model = *view->bookmarkModel();
    const auto mediaOnScreen = [&] {
        QList<int> rows;
        for (int row = 0; row < posts.size(); ++row) {
            if (!posts[row].media.isEmpty() && itemRect(row).intersects(view->viewport()->rect()))
                rows.append(row);
        }
        return rows;
    };
    const auto decodedAt = [&](double cardWidth) {
        const QList<int> rows = mediaOnScreen();
        return std::all_of(rows.begin(), rows.end(), [&](int row) {
            return !model.decodedThumbnail(row, CardGeometry::thumbnailPoints(posts[row], cardWidth)).isNull();
        });
    };
    // The first width stays and its images arrive, with every load asked for before it (one still on
    // its way would arrive during the slide below).
    holdWidths(*view);
    letTheWidthStay(*view, 300);
    const double first = std::floor(view->columnWidth());
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodedAt(first) && loader->pendingCount() == 0; }, 5000));
    QApplication::processEvents();
    const QList<int> shown = mediaOnScreen();
    ASSERT_EQ(shown.size(),
              std::count_if(posts.begin(), posts.end(), [](const Bookmark& post) { return !post.media.isEmpty(); }));
    QSignalSpy arrived(loader.get(), &ThumbnailLoader::loaded);

    // The frames of a slide, a few points apart, from three columns to two.
    bool newSizes = false;
    for (int width = 995; width >= 880; width -= 5) {
        view->resize(width, 700);
        QApplication::processEvents();
        const double cardWidth = std::floor(view->columnWidth());
        const QImage shot = view->viewport()->grab().toImage();
        for (const int row : mediaOnScreen()) {
            newSizes = newSizes
                || CardGeometry::thumbnailPoints(posts[row], cardWidth)
                    != CardGeometry::thumbnailPoints(posts[row], first);
            // The card shows its photo, not an empty box.
            const QRect media = itemRect(row).intersected(view->viewport()->rect());
            const QColor seen = shot.pixelColor(media.center().x(), std::min(media.bottom(), itemRect(row).top() + 50));
            const QColor photo = colours[row % colours.size()];
            const bool close = std::abs(seen.red() - photo.red()) + std::abs(seen.green() - photo.green())
                    + std::abs(seen.blue() - photo.blue())
                < 40;
            const QColor stripe = photo.darker(130);
            const bool onStripe = std::abs(seen.red() - stripe.red()) + std::abs(seen.green() - stripe.green())
                    + std::abs(seen.blue() - stripe.blue())
                < 40;
            EXPECT_TRUE(close || onStripe)
                << "row " << row << " at width " << width << ": " << seen.name().toStdString();
        }
        EXPECT_EQ(loader->pendingCount() + arrived.count(), 0) << "width " << width;
    }
    ASSERT_TRUE(newSizes);

    // The width stays: its own sizes are asked for and drawn.
    letTheWidthStay(*view, 0);
    const double last = std::floor(view->columnWidth());
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodedAt(last) && loader->pendingCount() == 0; }, 5000));
    EXPECT_GT(arrived.count(), 0);
}

// The first new width of a width told to move (a side column starting to slide) is drawn as the
// ones after it: quick images of what is at hand, no size asked for. Untold, a single new width is
// one that stays: filtered images, its own sizes asked for.
TEST_F(GalleryViewTest, TheFirstWidthOfAMotionToldAheadIsDrawnAsTheOnesThatFollow)
{
    const QList<Bookmark> posts = postsWithLocalPhotos(6, 3, QStringLiteral("told"));
    state->setBookmarks(posts);
    makeView(1000, 700);
    BookmarkListModel& model = *view->bookmarkModel();
    const auto decodedAt = [&](double cardWidth) {
        for (int row = 0; row < posts.size(); ++row)
            if (!posts[row].media.isEmpty()
                && model.decodedThumbnail(row, CardGeometry::thumbnailPoints(posts[row], cardWidth)).isNull())
                return false;
        return true;
    };
    struct Case {
        bool told;
        int width;
    };
    for (const Case& c : {Case{false, 880}, Case{true, 700}}) {
        SCOPED_TRACE(c.told ? "told" : "untold");
        // At rest, every image of this width there.
        const double first = std::floor(view->columnWidth());
        ASSERT_TRUE(QTest::qWaitFor([&] { return decodedAt(first) && loader->pendingCount() == 0; }, 5000));
        QTest::qWait(400);
        ASSERT_FALSE(view->cardDelegate()->quickImages());
        QSignalSpy arrived(loader.get(), &ThumbnailLoader::loaded);

        // The new width's cards want sizes that are not at hand.
        const double available = GalleryLayout::availableWidth(c.width);
        const double cardWidth =
            std::floor(GalleryLayout::columnWidth(available, GalleryLayout::columnCount(available)));
        ASSERT_FALSE(decodedAt(cardWidth));

        if (c.told)
            view->widthStartsMoving();
        view->resize(c.width, 700);
        QApplication::processEvents();
        view->viewport()->grab();
        ASSERT_EQ(std::floor(view->columnWidth()), cardWidth);
        EXPECT_EQ(view->cardDelegate()->quickImages(), c.told);
        EXPECT_EQ(loader->pendingCount() + arrived.count() > 0, !c.told);
        // Once the width stays, its own sizes come either way.
        EXPECT_TRUE(QTest::qWaitFor([&] { return decodedAt(cardWidth) && loader->pendingCount() == 0; }, 5000));
    }
}

// The gallery paints over all it is given, so the window beneath is not painted first and a scroll
// moves the pixels already on the screen: what the screen shows after each step is what a gallery
// painted afresh at that place shows.
TEST_F(GalleryViewTest, TheScreenShowsWhatAFreshPaintShowsAfterScrollsAndWidths)
{
    const QList<Bookmark> posts = postsWithLocalPhotos(160, 3, QStringLiteral("screen"));
    state->setBookmarks(posts);
    makeView(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
    QTest::qWait(300);
    QScrollBar* bar = view->verticalScrollBar();
    struct Step {
        const char* what;
        int scrollBy = 0;
        int width = 0;
    };
    const QList<Step> steps{{"a small scroll down", 37, 0}, {"a scroll up", -120, 0},
                            {"a page down", 700, 0},        {"a narrower width", 0, 930},
                            {"a wider width", 0, 1240},     {"a scroll after a width", 53, 0}};
    for (const Step& step : steps) {
        if (step.scrollBy != 0)
            bar->setValue(bar->value() + step.scrollBy);
        if (step.width != 0)
            view->resize(step.width, 700);
        ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
        EXPECT_TRUE(screenShowsFreshPaint(*view->viewport())) << step.what;
    }
}

// An image that arrives is announced once for all the rows that show it: every card on the screen
// that shows it is repainted with it, one scrolled to later draws it, and a post refreshed with
// another image gets that one when it arrives.
TEST_F(GalleryViewTest, AnArrivingImageRepaintsEveryCardShowingIt)
{
    const QString shared = writePhoto(QStringLiteral("shared"), 640, 480, QColor(200, 40, 40));
    const QString other = writePhoto(QStringLiteral("other"), 480, 640, QColor(40, 160, 60));
    const QString later = writePhoto(QStringLiteral("later"), 600, 600, QColor(40, 60, 200));
    QList<Bookmark> posts = mixedPosts(180);
    // The shared photo on rows far apart (the first screen and the end of the list), the other on the rest.
    for (qsizetype i = 0; i < posts.size(); ++i)
        posts[i] = withLocalPhoto(posts[i], i % 2 == 1 || i > 170 ? shared : other);
    state->setBookmarks(posts);
    makeView(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const auto cardsShowing = [&](const QString& path) {
        QList<int> rows;
        const double cardWidth = std::floor(view->columnWidth());
        for (int row = 0; row < int(posts.size()); ++row) {
            const Bookmark& shown = view->bookmarkModel()->bookmark(row);
            const QRect rect = itemRect(row);
            if (!shown.media.isEmpty() && shown.media[0].localPath == path && rect.intersects(view->viewport()->rect())
                && !view->bookmarkModel()->thumbnail(row, CardGeometry::thumbnailPoints(shown, cardWidth)).isNull())
                rows.append(row);
        }
        return rows;
    };
    ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
    QApplication::processEvents();
    EXPECT_GE(cardsShowing(shared).size(), 3);
    EXPECT_TRUE(screenShowsFreshPaint(*view->viewport())) << "the first screen";
    // The end of the list: the shared photo again, already decoded at this size.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
    QApplication::processEvents();
    EXPECT_FALSE(cardsShowing(shared).isEmpty());
    EXPECT_TRUE(screenShowsFreshPaint(*view->viewport())) << "the end of the list";
    // A post on the screen refreshed with a photo not decoded yet shows it once it arrives.
    const QModelIndex top = view->indexAt(QPoint(int(view->columnWidth() / 2) + 20, 120));
    ASSERT_TRUE(top.isValid());
    state->replaceBookmark(top.row(), withLocalPhoto(posts[top.row()], later));
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(cardsShowing(later), QList<int>{top.row()});
    EXPECT_TRUE(screenShowsFreshPaint(*view->viewport())) << "the refreshed post";
}

// An image's span reaches from the first row showing it to the last: when it arrives, only the card
// that waited for it is repainted, not the cards in between that show other images, and the screen
// shows what a fresh paint shows.
TEST_F(GalleryViewTest, AnArrivingImageRepaintsOnlyTheCardsItChanges)
{
    const QString other = writePhoto(QStringLiteral("other"), 480, 640, QColor(40, 160, 60));
    const QString later = writePhoto(QStringLiteral("later"), 600, 600, QColor(40, 60, 200));
    QList<Bookmark> posts = mixedPosts(120);
    for (qsizetype i = 0; i < posts.size(); ++i)
        posts[i] = withLocalPhoto(posts[i], other);
    state->setBookmarks(posts);
    makeView(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
    QApplication::processEvents();
    // On a busy machine the first width's own repaints (its images drawn filtered once the width has
    // stayed) can still be on their way: start once the viewport has not been painted for a while.
    ASSERT_TRUE(waitForPaintsToSettle());
    // The last post, off the screen, and then a post on the first screen take a photo not decoded yet:
    // its span is the whole list.
    const int last = int(posts.size()) - 1;
    int shown = -1;
    for (int row = 0; row < last && shown < 0; ++row) {
        if (!posts[row].media.isEmpty() && view->viewport()->rect().contains(cardRect(row)))
            shown = row;
    }
    ASSERT_GE(shown, 0);
    const QModelIndex top = view->bookmarkModel()->index(shown, 0);
    // Each paint's region: the first is the refreshed posts' own repaint (which asks for the photo),
    // the ones after it come from the arrival.
    class Paints : public QObject {
    public:
        QList<QRegion> regions;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                regions.append(static_cast<QPaintEvent*>(event)->region());
            return false;
        }
    } paints;
    view->viewport()->installEventFilter(&paints);
    state->replaceBookmark(last, withLocalPhoto(posts[last], later));
    state->replaceBookmark(top.row(), withLocalPhoto(posts[top.row()], later));
    const double cardWidth = std::floor(view->columnWidth());
    const Bookmark& refreshed = view->bookmarkModel()->bookmark(top.row());
    ASSERT_TRUE(waitUntil([&] {
        return !view->bookmarkModel()
                    ->decodedThumbnail(top.row(), CardGeometry::thumbnailPoints(refreshed, cardWidth))
                    .isNull();
    }));
    ASSERT_TRUE(waitUntil([&] { return paints.regions.size() >= 2; }, 2000));
    QApplication::processEvents();
    view->viewport()->removeEventFilter(&paints);
    const QRect card = cardRect(top.row()).adjusted(-4, -4, 4, 4);
    for (qsizetype i = 1; i < paints.regions.size(); ++i) {
        const QRect box = paints.regions[i].boundingRect();
        EXPECT_TRUE(card.contains(box)) << "paint " << i << ": " << box.x() << "," << box.y() << " " << box.width()
                                        << "x" << box.height() << " beside the card at " << card.x() << "," << card.y();
    }
    EXPECT_TRUE(screenShowsFreshPaint(*view->viewport())) << "the arrived photo";
}

// In a fast scroll an image that arrives for a card on the screen is scaled to its quick copy on
// another thread, as the images of the cards ahead are: the paint that shows it finds it scaled, and
// once it is there the screen shows what a fresh paint shows. With the scroll at rest the arriving
// image is drawn by the card's own paint, as before.
TEST_F(GalleryViewTest, AnImageArrivingInAFastScrollIsScaledBeforeItsCardIsPainted)
{
    QList<Bookmark> posts = postsWithLocalPhotos(40, 3, QStringLiteral("arriving"));
    // No spinners: their repaints would paint the cards meanwhile.
    for (Bookmark& post : posts)
        post.status = EnrichmentStatus::done;
    state->setBookmarks(posts);
    makeView(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
    BookmarkCardDelegate& delegate = *view->cardDelegate();
    ASSERT_TRUE(waitForPaintsToSettle());
    ASSERT_FALSE(delegate.scaledImages().preparing());
    const double cardWidth = std::floor(view->columnWidth());
    const qreal ratio = view->viewport()->devicePixelRatioF();

    struct Case {
        const char* what;
        bool fastScroll;
        QColor colour;
    };
    const Case cases[] = {
        {"in a fast scroll", true, QColor(30, 60, 220)},
        {"at rest", false, QColor(220, 160, 30)},
    };
    for (const Case& c : cases) {
        // The motion is held on as a scroll's steps keep it (its timer not running, nothing ends it).
        delegate.setQuickImages(c.fastScroll);
        int shown = -1;
        for (int row = 0; row < int(posts.size()) && shown < 0; ++row) {
            if (!posts[row].media.isEmpty() && view->viewport()->rect().contains(cardRect(row).adjusted(0, 0, 0, 1))
                && row % 3 == int(&c - cases) + 1)
                shown = row;
        }
        ASSERT_GE(shown, 0) << c.what;
        const QString later = writePhoto(QStringLiteral("later%1").arg(int(&c - cases)), 620, 580, c.colour);
        state->replaceBookmark(shown, withLocalPhoto(posts[shown], later));
        const Bookmark& refreshed = view->bookmarkModel()->bookmark(shown);
        const QSizeF media(cardWidth, CardGeometry::mediaHeight(refreshed, cardWidth));
        const auto decoded = [&] {
            return view->bookmarkModel()->decodedThumbnail(shown, CardGeometry::thumbnailPoints(refreshed, cardWidth));
        };
        // Each paint after the photo is decoded: whether its quick copy was at hand before the paint.
        class Paints : public QObject {
        public:
            std::function<void()> seen;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    seen();
                return false;
            }
        } paints;
        QList<bool> scaledBefore;
        paints.seen = [&] {
            const QImage thumbnail = decoded();
            if (!thumbnail.isNull())
                scaledBefore.append(delegate.scaledImages().holds(thumbnail, media, ratio, Paint::cardRadius,
                                                                  ScaledImageCache::topCorners, true));
        };
        view->viewport()->installEventFilter(&paints);
        ASSERT_TRUE(waitUntil([&] { return !decoded().isNull() && !scaledBefore.isEmpty(); })) << c.what;
        ASSERT_TRUE(waitUntil([&] { return !delegate.scaledImages().preparing(); })) << c.what;
        QApplication::processEvents();
        view->viewport()->removeEventFilter(&paints);
        EXPECT_EQ(scaledBefore.first(), c.fastScroll) << c.what;
        EXPECT_TRUE(screenShowsFreshPaint(*view->viewport())) << c.what;
    }
    delegate.setQuickImages(false);
}

// Each width of a live resize measures the cards its paint reaches before painting them, a pixel past
// the screen at both ends too: a card there that only the paint measured would move the cards below
// it and have the screen painted a second time. Over viewports of many heights (so that, at some
// width, a card's edge lies in that pixel), every new width is painted once.
TEST_F(GalleryViewTest, EachWidthOfALiveResizeIsPaintedOnce)
{
    state->setBookmarks(mixedPosts(300));
    for (int height = 590; height <= 640; height += 2) {
        makeView(1000, height);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QApplication::processEvents();
        view->verticalScrollBar()->setValue(157);
        QTest::qWait(250);
        // Paints of most of the viewport (a spinner's small ones aside).
        class WholePaints : public QObject {
        public:
            int count = 0;
            int half = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint) {
                    long long area = 0;
                    for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                        area += (long long)rect.width() * rect.height();
                    count += area > half ? 1 : 0;
                }
                return false;
            }
        } paints;
        paints.half = view->viewport()->width() * view->viewport()->height() / 2;
        view->viewport()->installEventFilter(&paints);
        for (const int width : {992, 981, 969, 958, 944, 930, 915, 903}) {
            paints.count = 0;
            QElapsedTimer taken;
            taken.start();
            view->resize(width, height);
            for (int turn = 0; turn < 4; ++turn)
                QApplication::processEvents();
            // (A width that stays for 200 ms is painted once more, with filtered images: a machine
            // that slow says nothing here.)
            if (taken.elapsed() < 150)
                EXPECT_EQ(paints.count, 1) << "viewport " << height << " high, gallery " << width << " wide";
        }
        view->viewport()->removeEventFilter(&paints);
    }
}

// The column rule reads the gallery's own width: a scroll bar showing takes no column away, and the
// cards stay clear of it within the side padding.
TEST_F(GalleryViewTest, AShownScrollBarTakesNoColumnAway)
{
    state->setBookmarks(mixedPosts(60));
    // The gallery of a 1440-wide window with the sidebar open: 1209 wide, 1169 available, four columns.
    makeView(1209, 700);
    QApplication::processEvents();
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    EXPECT_EQ(view->columnCount(), 4);
    int right = 0;
    for (int row = 0; row < 60; ++row)
        right = std::max(right, itemRect(row).right());
    EXPECT_LT(right, view->viewport()->width());
}

TEST_F(GalleryViewTest, MediaClickRule)
{
    struct Case {
        const char* what;
        QSet<QString> selectedBefore;
        Qt::KeyboardModifiers modifiers;
        bool opensViewer;
    };
    const Case cases[] = {
        {"plain, nothing selected", {}, Qt::NoModifier, true},
        {"plain, a selection", {QStringLiteral("p2")}, Qt::NoModifier, false},
        {"control", {}, Qt::ControlModifier, false},
        {"shift", {}, Qt::ShiftModifier, false},
    };
    for (const Case& c : cases) {
        state->setBookmarks(mixedPosts(6));
        state->setSelectedIds(c.selectedBefore);
        state->setFocusedId(std::nullopt);
        state->setSelectionAnchorId(std::nullopt);
        state->setViewer(std::nullopt);
        makeView();
        click(onMedia(1), c.modifiers);
        // Nothing happens before the double-click interval has passed.
        EXPECT_FALSE(state->viewer().has_value()) << c.what;
        passDoubleClickInterval();
        EXPECT_EQ(state->viewer().has_value(), c.opensViewer) << c.what;
        if (c.opensViewer) {
            EXPECT_EQ(state->viewer()->bookmarkId, QStringLiteral("p1"));
            EXPECT_EQ(state->viewer()->mediaIndex, 0);
            EXPECT_EQ(state->focusedId(), QStringLiteral("p1"));
        } else {
            // Selected as a click on the card would.
            const bool toggles = !c.selectedBefore.isEmpty() || c.modifiers == Qt::ControlModifier;
            if (toggles)
                EXPECT_TRUE(state->selectedIds().contains(QStringLiteral("p1"))) << c.what;
            else
                EXPECT_EQ(state->focusedId(), QStringLiteral("p1")) << c.what;   // shift without an anchor
        }
    }
}

// A click on the media waits for a second click on the list it was made on: it still opens its post
// when pages come in meanwhile, and does nothing once its row holds another post or a new list came.
TEST_F(GalleryViewTest, AWaitingMediaClickActsOnlyOnThePostItWasMadeOn)
{
    struct Case {
        const char* meanwhile;
        std::function<void(AppState&)> change;
        bool opensViewer;
    };
    Bookmark other = photoPost(QStringLiteral("other"), 600, 400, QStringLiteral("word"));
    const Case cases[] = {
        {"nothing", [](AppState&) {}, true},
        {"a page appended", [](AppState& s) { s.appendBookmarks(mixedPosts(3, 6)); }, true},
        {"another post in its row", [&](AppState& s) { s.replaceBookmark(1, other); }, false},
        {"a new list", [](AppState& s) { s.setBookmarks(mixedPosts(6, 100)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        state->setBookmarks(mixedPosts(6));
        state->setViewer(std::nullopt);
        state->setFocusedId(std::nullopt);
        makeView();
        click(onMedia(1));
        c.change(*state);
        passDoubleClickInterval();
        EXPECT_EQ(state->viewer().has_value(), c.opensViewer);
        if (c.opensViewer)
            EXPECT_EQ(state->viewer()->bookmarkId, QStringLiteral("p1"));
        else
            EXPECT_FALSE(state->focusedId().has_value());
    }
}

TEST_F(GalleryViewTest, ClicksOnTheCardSelectAndDoubleClicksOpen)
{
    state->setBookmarks(mixedPosts(6));
    makeView();
    // A plain click on the card focuses it.
    click(onFooter(0));
    passDoubleClickInterval();
    EXPECT_EQ(state->focusedId(), QStringLiteral("p0"));
    EXPECT_TRUE(state->selectedIds().isEmpty());
    // Control-click adds, with the click's own modifiers (the desktop's are not read).
    platform.heldModifiers = Qt::NoModifier;
    click(onFooter(2), Qt::ControlModifier);
    passDoubleClickInterval();
    EXPECT_EQ(state->selectedIds(), QSet<QString>{QStringLiteral("p2")});

    // A double click opens the post and runs no single click.
    state->setSelectedIds({});
    state->setFocusedId(std::nullopt);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onMedia(1));
    passDoubleClickInterval();
    ASSERT_EQ(platform.openedUrls.size(), 1);
    EXPECT_EQ(platform.openedUrls[0], QUrl(state->bookmarks()[1].url));
    EXPECT_FALSE(state->viewer().has_value());
    EXPECT_FALSE(state->focusedId().has_value());

    // A post whose address is not the web opens nothing.
    Bookmark odd = state->bookmarks()[3];
    odd.url = QStringLiteral("file:///etc/hosts");
    state->replaceBookmark(3, odd);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onFooter(3));
    EXPECT_EQ(platform.openedUrls.size(), 1);
}

// A click on the card's body selects without waiting out the double-click interval, and a double
// click there still opens the post.
TEST_F(GalleryViewTest, ASingleClickOnTheCardSelectsAtOnce)
{
    state->setBookmarks(mixedPosts(6));
    makeView();
    click(onFooter(0));
    EXPECT_EQ(state->focusedId(), QStringLiteral("p0"));
    click(onFooter(2), Qt::ControlModifier);
    EXPECT_EQ(state->selectedIds(), QSet<QString>{QStringLiteral("p2")});

    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onFooter(4));
    passDoubleClickInterval();
    ASSERT_EQ(platform.openedUrls.size(), 1);
    EXPECT_EQ(platform.openedUrls[0], QUrl(state->bookmarks()[4].url));
}

// The hover button and the circle fade in on the card entered and out on the card left; the circles
// of every card fade in when a selection begins. With motion off they show at once.
TEST_F(GalleryViewTest, HoverButtonsAndCirclesFade)
{
    state->setBookmarks(mixedPosts(6));
    makeView();
    const bool motion = Motion::enabled();
    Motion::setEnabled(true);
    hover(onFooter(0));
    EXPECT_LT(view->buttonFade(0).hoverButton, 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->buttonFade(0).hoverButton == 1.0; }, 2000));
    EXPECT_EQ(view->buttonFade(0).circle, 1.0);
    hover(onFooter(1));
    EXPECT_GT(view->buttonFade(0).hoverButton, 0.0);   // still fading out
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->buttonFade(0).hoverButton == 0.0; }, 2000));
    EXPECT_EQ(view->buttonFade(1).hoverButton, 1.0);
    EXPECT_EQ(view->buttonFade(2).circle, 0.0);
    state->setSelectedIds({QStringLiteral("p4")});
    EXPECT_LT(view->buttonFade(2).circle, 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->buttonFade(2).circle == 1.0; }, 2000));
    EXPECT_EQ(view->buttonFade(2).hoverButton, 0.0);

    Motion::setEnabled(false);
    state->setSelectedIds({});
    EXPECT_EQ(view->buttonFade(2).circle, 0.0);
    hover(onFooter(2));
    EXPECT_EQ(view->buttonFade(2).hoverButton, 1.0);
    Motion::setEnabled(motion);
}

TEST_F(GalleryViewTest, CircleTogglesAndHoverButtonOpens)
{
    state->setBookmarks(mixedPosts(6));
    makeView();
    hover(onCircle(1));
    EXPECT_EQ(view->helpTextAt(onCircle(1)), QStringLiteral("Add to selection"));
    click(onCircle(1));
    EXPECT_EQ(state->selectedIds(), QSet<QString>{QStringLiteral("p1")});   // at once: a button
    EXPECT_EQ(view->helpTextAt(onCircle(1)), QStringLiteral("Remove from selection"));
    EXPECT_TRUE(view->helpTextAt(onFooter(1)).isEmpty());
    click(onCircle(1));
    EXPECT_TRUE(state->selectedIds().isEmpty());
    click(onHoverButton(2));
    ASSERT_EQ(platform.openedUrls.size(), 1);
    EXPECT_EQ(platform.openedUrls[0], QUrl(state->bookmarks()[2].url));
    passDoubleClickInterval();
    EXPECT_FALSE(state->viewer().has_value());
}

TEST_F(GalleryViewTest, HoverFollowsThePointer)
{
    state->setBookmarks(mixedPosts(6));
    makeView();
    hover(onFooter(2));
    EXPECT_EQ(view->hoveredRow(), 2);
    hover(QPoint(5, 5));   // the padding between cards
    EXPECT_EQ(view->hoveredRow(), -1);
    hover(onFooter(1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    EXPECT_EQ(view->hoveredRow(), -1);
}

TEST_F(GalleryViewTest, FocusedCardHasTheEdgeButItsCircleOnlyOnHover)
{
    state->setBookmarks(
        {photoPost(QStringLiteral("a"), 600, 600, QString()), photoPost(QStringLiteral("b"), 600, 600, QString())});
    state->setFocusedId(QStringLiteral("a"));
    makeView();
    const QRect card = cardRect(0);
    const auto pixel = [&](QPoint at) {
        return view->viewport()->grab().toImage().pixelColor(at * view->viewport()->devicePixelRatioF());
    };
    // The accent edge on the focused card's side, none on the other card.
    const QColor accent = Theme::accent().resolve();
    const QColor edge = pixel(QPoint(card.left(), card.center().y()));
    EXPECT_LT(std::abs(edge.red() - accent.red()) + std::abs(edge.green() - accent.green())
                  + std::abs(edge.blue() - accent.blue()),
              60);
    const QColor otherEdge = pixel(QPoint(cardRect(1).left(), cardRect(1).center().y()));
    EXPECT_GT(std::abs(otherEdge.red() - accent.red()) + std::abs(otherEdge.blue() - accent.blue()), 60);

    // No circle while not hovered and nothing selected; the empty circle (not the check) on hover.
    const QPoint circle = card.topLeft() + QPoint(17, 17);   // the middle of the circle
    const QColor plain = pixel(circle);
    hover(onFooter(0));
    const QColor hovered = pixel(circle);
    EXPECT_NE(plain, hovered);
    EXPECT_LT(hovered.lightness(), plain.lightness());   // the dark backing of the empty circle
}

// The keys move the focus through the columns as the cards stand and scroll the card they reach into
// view; Shift extends the selection from its anchor, Return opens the post as a double click does and
// Space opens its media as a click on the media does.
TEST_F(GalleryViewTest, KeysMoveTheFocusThroughTheColumnsAndActOnIt)
{
    state->setBookmarks(mixedPosts(90));
    makeView();
    QScrollBar* bar = view->verticalScrollBar();
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view.get(), key, modifiers);
    };
    const auto focused = [&] { return state->focusedId() ? int(state->rowOfBookmark(*state->focusedId())) : -1; };
    const auto shown = [&](int row) { return view->viewport()->rect().contains(cardRect(row)); };
    // The rows of a column from the top, as the cards stand.
    const auto column = [&](int index) {
        QList<int> rows;
        for (int row = 0; row < 90; ++row)
            if (view->columnOf(row) == index)
                rows.append(row);
        std::sort(rows.begin(), rows.end(), [&](int a, int b) { return cardRect(a).top() < cardRect(b).top(); });
        return rows;
    };

    // Nothing focused: a key takes the first post on the screen.
    press(Qt::Key_Down);
    ASSERT_EQ(focused(), 0);
    EXPECT_TRUE(state->selectedIds().isEmpty());
    // Down and Up stay in the column.
    const QList<int> first = column(0);
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), first[1]);
    press(Qt::Key_Up);
    EXPECT_EQ(focused(), first[0]);
    press(Qt::Key_Up);
    EXPECT_EQ(focused(), first[0]);
    // Right and Left go to the card beside it: the one overlapping it most.
    press(Qt::Key_Right);
    const QRect from = cardRect(first[0]);
    const QRect to = cardRect(focused());
    EXPECT_EQ(view->columnOf(focused()), 1);
    for (int other : column(1)) {
        const QRect card = cardRect(other);
        EXPECT_LE(std::min(card.bottom(), from.bottom()) - std::max(card.top(), from.top()),
                  std::min(to.bottom(), from.bottom()) - std::max(to.top(), from.top()));
    }
    press(Qt::Key_Left);
    EXPECT_EQ(view->columnOf(focused()), 0);

    // Shift extends the selection from the anchor in feed order; the focus moves with the key.
    state->setFocusedId(QStringLiteral("p0"));
    state->setSelectionAnchorId(QStringLiteral("p0"));
    press(Qt::Key_Down, Qt::ShiftModifier);
    const int below = focused();
    QSet<QString> range;
    for (int row = 0; row <= below; ++row)
        range.insert(state->bookmarks()[row].id);
    EXPECT_EQ(state->selectedIds(), range);
    EXPECT_EQ(state->selectionAnchorId(), QStringLiteral("p0"));
    // The key alone ends the selection.
    press(Qt::Key_Down);
    EXPECT_TRUE(state->selectedIds().isEmpty());

    // End and Home go to the last and the first post and show them; Page Down goes a screen down.
    press(Qt::Key_End);
    EXPECT_EQ(focused(), 89);
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(shown(89));
    press(Qt::Key_Home);
    EXPECT_EQ(focused(), 0);
    EXPECT_EQ(bar->value(), 0);
    press(Qt::Key_PageDown);
    const int paged = focused();
    EXPECT_EQ(view->columnOf(paged), 0);
    EXPECT_GE(cardRect(paged).bottom() + bar->value(), view->viewport()->height());
    EXPECT_TRUE(shown(paged));

    // Return opens the focused post; Space opens its media, and Control+Space selects it.
    state->setFocusedId(QStringLiteral("p1"));   // a photo post
    ASSERT_FALSE(state->bookmarks()[focused()].media.isEmpty());
    press(Qt::Key_Return);
    ASSERT_EQ(platform.openedUrls.size(), 1);
    EXPECT_EQ(platform.openedUrls[0], QUrl(state->bookmarks()[focused()].url));
    press(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(state->selectedIds(), QSet<QString>{state->bookmarks()[focused()].id});
    press(Qt::Key_Space);
    ASSERT_TRUE(state->viewer().has_value());
    EXPECT_EQ(state->viewer()->bookmarkId, state->bookmarks()[focused()].id);
    // The viewer keeps its own keys.
    const int before = focused();
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), before);
}

TEST_F(GalleryViewTest, RightClickChoosesTheMenu)
{
    state->setBookmarks(mixedPosts(6));
    makeView();
    state->setSelectedIds({QStringLiteral("p0"), QStringLiteral("p1")});
    EXPECT_EQ(titles(*view->contextMenuAt(onFooter(1))).last(), QStringLiteral("Delete 2 Bookmarks"));
    EXPECT_EQ(titles(*view->contextMenuAt(onFooter(2))).last(), QStringLiteral("Delete"));
    EXPECT_FALSE(view->contextMenuAt(QPoint(3, 3)));
    EXPECT_EQ(state->selectedIds().size(), 2);
}

TEST_F(GalleryViewTest, CardsNearTheEndAskForTheNextPage)
{
    attachStore();
    storeNewestFirst(mixedPosts(200));
    ASSERT_EQ(state->bookmarks().size(), AppState::pageSize);
    makeView();
    EXPECT_EQ(state->bookmarks().size(), AppState::pageSize);   // the top shows no card near the end
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return state->bookmarks().size() == 200; }));
    EXPECT_EQ(view->bookmarkModel()->rowCount(), 200);
    EXPECT_EQ(view->columnOf(199) >= 0, true);
}

// The texts of the cards a page on its way shows first are laid out on another thread while it comes:
// the cards it brings to the ends of the columns on the screen take theirs as they are measured, and
// they look as they do laid out here.
TEST_F(GalleryViewTest, APageOnItsWayHasTheTextsOfTheCardsItShowsLaidOutAhead)
{
    attachStore();
    storeNewestFirst(mixedPosts(200));
    ASSERT_EQ(state->bookmarks().size(), AppState::pageSize);
    makeView(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const std::shared_ptr<CardGeometry::TextsAhead> ahead = view->cardDelegate()->geometry().textsAhead();
    // Which of the page's posts have their texts waiting once the gallery's work on it is done (work
    // added later runs later), before the page is appended.
    QSet<QString> waiting;
    QMutex lock;
    QObject probe;
    view->bookmarkModel()->addPageWork(&probe, [&](const QList<Bookmark>& page) {
        QMutexLocker locker(&lock);
        for (const Bookmark& post : page)
            if (ahead->holds(post.id))
                waiting.insert(post.id);
    });
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return state->bookmarks().size() == 200; }));

    // The new cards measured as the page came (those at the ends of the shorter columns on the
    // screen, and below it) took the texts laid out for them.
    int taken = 0;
    for (int row = AppState::pageSize; row < 200; ++row) {
        const Bookmark& post = state->bookmarks()[row];
        if (!view->isMeasured(row) || post.cleanText().isEmpty())
            continue;
        QMutexLocker locker(&lock);
        EXPECT_TRUE(waiting.contains(post.id)) << "row " << row;
        EXPECT_FALSE(ahead->holds(post.id)) << "row " << row;
        ++taken;
    }
    EXPECT_GT(taken, 0);
    // Painted again with every text laid out here, the screen looks the same.
    QApplication::processEvents();
    const QImage shown = view->viewport()->grab().toImage();
    view->cardDelegate()->geometry().clear();
    EXPECT_EQ(view->viewport()->grab().toImage(), shown);
}

// The end of a list, which a jump to the end shows, has its cards' texts laid out ahead on the text
// threads when the list comes and when the gallery shows one: the jump takes them instead of laying
// them out itself, and paints what it would have painted with every text laid out here.
TEST_F(GalleryViewTest, TheEndOfAListHasTheTextsOfItsCardsLaidOutAheadForAJumpThere)
{
    struct Case {
        const char* how;
        bool comesWhileShown;
    };
    for (const Case& list :
         {Case{"the gallery shown over a list", false}, Case{"a list coming to the gallery", true}}) {
        SCOPED_TRACE(list.how);
        state->setBookmarks(list.comesWhileShown ? mixedPosts(4, 900) : mixedPosts(150));
        makeView(1000, 700);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        if (list.comesWhileShown)
            state->setBookmarks(mixedPosts(150));
        const std::shared_ptr<CardGeometry::TextsAhead> ahead = view->cardDelegate()->geometry().textsAhead();
        ASSERT_TRUE(
            waitUntil([&] { return ahead->size() > 0 && CardGeometry::textThreads().activeThreadCount() == 0; }));
        const int rows = int(state->bookmarks().size());
        QSet<int> measuredBefore;
        QSet<int> waiting;
        for (int row = 0; row < rows; ++row) {
            if (view->isMeasured(row))
                measuredBefore.insert(row);
            if (ahead->holds(state->bookmarks()[row].id))
                waiting.insert(row);
        }
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->maximum());
        QApplication::processEvents();

        int taken = 0;
        for (int row = 0; row < rows; ++row) {
            const Bookmark& post = state->bookmarks()[row];
            if (measuredBefore.contains(row) || !view->isMeasured(row) || post.cleanText().isEmpty())
                continue;
            EXPECT_TRUE(waiting.contains(row)) << "row " << row;
            EXPECT_FALSE(ahead->holds(post.id)) << "row " << row;
            ++taken;
        }
        EXPECT_GT(taken, 0);
        const QImage shown = view->viewport()->grab().toImage();
        view->cardDelegate()->geometry().clear();
        EXPECT_EQ(view->viewport()->grab().toImage(), shown);
    }
}

// A page appended at the end of the list paints the cards it brings wherever they show (at the ends
// of the shorter columns when the list is scrolled to its end), and leaves the cards already shown as
// they were painted.
TEST_F(GalleryViewTest, AnAppendedPagePaintsTheCardsItBrings)
{
    struct Case {
        const char* where;
        bool atEnd;
    };
    for (const Case& scrolled : {Case{"at the end", true}, Case{"at the top", false}}) {
        SCOPED_TRACE(scrolled.where);
        state->setBookmarks(mixedPosts(60));
        makeView(1000, 700);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Every card takes its drawn height first, as the cards of a list scrolled through have.
        for (int row = 0; row < 60; ++row)
            cardRect(row);
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(scrolled.atEnd ? bar->maximum() : 0);
        // The scroll's own paints and its settling (images filtered again) are over first.
        QTest::qWait(400);
        const int position = bar->value();
        const QRect screen = view->viewport()->rect();
        QList<QRect> shownBefore;
        for (int row = 0; row < 60; ++row)
            shownBefore.append(cardRect(row).intersected(screen));

        QRegion painted;
        PaintRecorder recorder(*view->viewport(), painted);
        state->appendBookmarks(mixedPosts(30, 60));
        QApplication::processEvents();
        ASSERT_EQ(bar->value(), position);

        int newShown = 0;
        for (int row = 60; row < 90; ++row) {
            const QRect shown = cardRect(row).intersected(screen);
            if (shown.isEmpty())
                continue;
            ++newShown;
            EXPECT_EQ(painted.intersected(shown), QRegion(shown)) << "new card " << row;
        }
        if (scrolled.atEnd) {
            ASSERT_GT(newShown, 0) << "the shorter columns end on the screen";
        } else {
            EXPECT_EQ(newShown, 0);
        }
        for (int row = 0; row < 60; ++row) {
            ASSERT_EQ(cardRect(row).intersected(screen), shownBefore[row]) << "card " << row << " moved";
            if (!shownBefore[row].isEmpty()) {
                EXPECT_TRUE(painted.intersected(shownBefore[row]).isEmpty()) << "card " << row << " painted again";
            }
        }
    }
}

// A page that comes in while the view shows the end of the list repaints each column from its first
// new card down: a region of several rectangles. The screen then shows what a paint afresh shows, and
// the paint did not wait for the shared thread pool (whose threads are all busy here).
TEST_F(GalleryViewTest, AnAppendedPageShowsWhatAFreshPaintShowsWhileTheSharedPoolIsBusy)
{
    // Posts of text alone, of other lengths (the columns end at other heights).
    const auto texts = [](int count, int first) {
        QList<Bookmark> posts;
        for (int i = first; i < first + count; ++i)
            posts.append(
                post(QStringLiteral("t%1").arg(i), QString(QStringLiteral("word ")).repeated(10 + (i * 37) % 90)));
        return posts;
    };
    // Enough of them for a short handle on the scroll bar.
    state->setBookmarks(texts(600, 0));
    makeView(1000, 1400);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTest::qWait(400);
    QRegion painted;
    int paints = 0;
    PaintRecorder recorder(*view->viewport(), painted, &paints);
    {
        HeldSharedPool pool(3000);
        ASSERT_TRUE(pool.held());
        state->appendBookmarks(texts(30, 600));
        ASSERT_TRUE(waitUntil([&] { return paints > 0; }, 2000));
        EXPECT_FALSE(pool.outlasted());
    }
    EXPECT_GT(painted.rectCount(), 1);
    EXPECT_TRUE(screenShowsFreshPaint(*view->viewport()));
}

// A paint of several rectangles (as a page's bands are, here across the cards' images) shows what a
// paint afresh shows, and does not wait for the shared thread pool (whose threads are all busy here).
TEST_F(GalleryViewTest, APaintOfSeveralRectanglesAcrossImagesShowsWhatAFreshPaintShowsWhileTheSharedPoolIsBusy)
{
    const QList<Bookmark> posts = postsWithLocalPhotos(90, 6, QStringLiteral("bands"));
    state->setBookmarks(posts);
    makeView(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const double cardWidth = std::floor(view->columnWidth());
    for (qsizetype row = 0; row < posts.size(); ++row)
        view->bookmarkModel()->thumbnail(int(row), CardGeometry::thumbnailPoints(posts[row], cardWidth));
    ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
    // The screen's paints and their settling are over first.
    QTest::qWait(400);
    // In each column, a band from inside the image of its first card wholly on the screen down to the
    // bottom, each column's from another height.
    const QRect screen = view->viewport()->rect();
    QRegion bands;
    QList<int> columns;
    for (int row = 0; row < int(posts.size()); ++row) {
        const int column = view->columnOf(row);
        const QRect card = cardRect(row);
        if (column < 0 || columns.contains(column) || posts[row].media.isEmpty() || !screen.contains(card))
            continue;
        ASSERT_FALSE(
            view->bookmarkModel()->thumbnail(row, CardGeometry::thumbnailPoints(posts[row], cardWidth)).isNull());
        const int from = card.top() + 10 + 20 * column;
        bands += QRect(card.left() - 4, from, card.width() + 8, screen.bottom() + 1 - from);
        columns.append(column);
    }
    ASSERT_GE(columns.size(), 2);
    ASSERT_GT(bands.rectCount(), 1);

    QRegion painted;
    int paints = 0;
    PaintRecorder recorder(*view->viewport(), painted, &paints);
    {
        HeldSharedPool pool(3000);
        ASSERT_TRUE(pool.held());
        view->viewport()->update(bands);
        ASSERT_TRUE(waitUntil([&] { return paints > 0; }, 2000));
        EXPECT_FALSE(pool.outlasted());
    }
    EXPECT_TRUE(bands.subtracted(painted).isEmpty());
    EXPECT_TRUE(screenShowsFreshPaint(*view->viewport()));
}

// A new list (another sidebar choice) is painted whole, and once.
TEST_F(GalleryViewTest, ANewListIsPaintedOnceAndWhole)
{
    state->setBookmarks(mixedPosts(60));
    makeView(1000, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->verticalScrollBar()->setValue(400);
    QTest::qWait(400);

    QRegion painted;
    int paints = 0;
    PaintRecorder recorder(*view->viewport(), painted, &paints);
    state->setBookmarks(mixedPosts(40, 100));
    for (int turn = 0; turn < 5; ++turn)
        QApplication::processEvents();
    EXPECT_EQ(painted.intersected(view->viewport()->rect()), QRegion(view->viewport()->rect()));
    EXPECT_EQ(paints, 1);
}

TEST_F(GalleryViewTest, BadDataDrawsWithoutSurprises)
{
    Bookmark nameless = post(QStringLiteral("n"), QString());
    nameless.author.name.clear();
    EXPECT_EQ(BookmarkCardDelegate::displayName(nameless.author), QStringLiteral("@ada"));

    BookmarkCardDelegate delegate(*state);
    Bookmark unknown = post(QStringLiteral("u"));
    unknown.categoryId = QStringLiteral("gone");
    unknown.status = EnrichmentStatus::processing;
    EXPECT_TRUE(delegate.showsSpinner(unknown));
    unknown.status = EnrichmentStatus::done;
    EXPECT_FALSE(delegate.showsSpinner(unknown));
    Category known;
    known.id = QStringLiteral("gone");
    known.name = QStringLiteral("Back");
    state->setCategories({known});
    unknown.status = EnrichmentStatus::pending;
    EXPECT_FALSE(delegate.showsSpinner(unknown));   // the chip shows instead

    // Media without sizes and empty texts lay out and paint.
    Bookmark sizeless = photoPost(QStringLiteral("s"), 0, 0, QString());
    state->setBookmarks({nameless, unknown, sizeless});
    makeView();
    EXPECT_NEAR(cardRect(2).height(), view->columnWidth() * 3 / 4 + 40, 1);   // at 4:3
}

// Cards in light and dark: plain, focused, selected, hovered, video, text only, unfiled, long names.
TEST_F(GalleryViewTest, RendersInLightAndDark)
{
    const QString folderOut = qEnvironmentVariable("TALLOWPIN_RENDER_DIR");
    Category design;
    design.id = QStringLiteral("design");
    design.name = QStringLiteral("Design & Type");
    design.symbol = QStringLiteral("paintbrush");
    design.colorHex = QStringLiteral("#EC4899");
    state->setCategories({design});

    QList<Bookmark> posts;
    posts.append(withLocalPhoto(
        photoPost(QStringLiteral("a"), 1200, 800,
                  QStringLiteral("A calm landscape with a long caption that wraps over more than three lines so the "
                                 "card cuts it with an ellipsis at the end of the third line")),
        writePhoto(QStringLiteral("a"), 1200, 800, QColor(70, 130, 180))));
    posts.last().categoryId = QStringLiteral("design");
    posts.last().status = EnrichmentStatus::done;
    posts.append(post(QStringLiteral("b"),
                      QStringLiteral("Text only: nine lines at most. ")
                          + QString(QStringLiteral("Lorem ipsum dolor sit amet. ")).repeated(20)));
    posts.append(withLocalPhoto(photoPost(QStringLiteral("c"), 400, 1200, QString()),
                                writePhoto(QStringLiteral("c"), 400, 1200, QColor(200, 120, 60))));
    posts.last().media[0].type = QStringLiteral("video");
    posts.last().author.name.clear();
    posts.append(photoPost(QStringLiteral("d"), 0, 0, QStringLiteral("Media that has not loaded and no size")));
    posts.append(post(QStringLiteral("e"), QString()));
    posts.last().author.name = QStringLiteral("A very long display name that will not fit in the footer at all");
    posts.last().categoryId = QStringLiteral("design");
    posts.append(withLocalPhoto(photoPost(QStringLiteral("f"), 1600, 400, QStringLiteral("Wide photo")),
                                writePhoto(QStringLiteral("f"), 1600, 400, QColor(90, 160, 90))));
    state->setBookmarks(posts);
    state->setFocusedId(QStringLiteral("a"));

    for (int dark = 0; dark < 2; ++dark) {
        if (dark)
            useDark();
        for (int selected = 0; selected < 2; ++selected) {
            state->setSelectedIds(selected ? QSet<QString>{QStringLiteral("c"), QStringLiteral("f")} : QSet<QString>{});
            makeView(1000, 760);
            hover(onFooter(selected ? 5 : 2));
            ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
            QApplication::processEvents();
            const QImage shot = view->viewport()->grab().toImage();
            ASSERT_FALSE(shot.isNull());
            if (!folderOut.isEmpty()) {
                QDir().mkpath(folderOut);
                EXPECT_TRUE(shot.save(folderOut
                                      + QStringLiteral("/gallery-%1-%2.png")
                                            .arg(dark ? "dark" : "light", selected ? "selected" : "focused")));
            }
        }
    }
}

}   // namespace

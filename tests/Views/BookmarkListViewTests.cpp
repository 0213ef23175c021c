#include "CardsFixture.h"
#include "App/AppStateRoot.h"

#include "App/PostActions.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/BookmarkListView.h"
#include "Views/Library/BookmarkRowDelegate.h"
#include "Views/Motion.h"

#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class BookmarkListViewTest : public LibraryViewFixture<BookmarkListView, 800, 600> {
protected:
    QRect rowRect(int row) const { return itemRect(row); }
    QPoint onText(int row) const { return rowRect(row).topLeft() + QPoint(120, rowRect(row).height() / 2); }
    QPoint onThumbnail(int row) const
    {
        return BookmarkRowDelegate::thumbnailRect(QRectF(rowRect(row))).center().toPoint();
    }
    void click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(view->viewport(), button, modifiers, at);
    }

    QSet<QString> listShows() const
    {
        QSet<QString> ids;
        for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
            ids.insert(state->bookmarks()[index.row()].id);
        return ids;
    }

    static QList<Bookmark> rows(int count)
    {
        QList<Bookmark> posts;
        for (int i = 0; i < count; ++i)
            posts.append(i % 2 ? photoPost(QStringLiteral("r%1").arg(i)) : post(QStringLiteral("r%1").arg(i)));
        return posts;
    }
};

TEST_F(BookmarkListViewTest, ClicksFocusThenSelect)
{
    state->setBookmarks(rows(4));
    makeView();
    QSignalSpy selectionWrites(state.get(), &AppState::selectedIdsChanged);

    click(onText(0));
    EXPECT_EQ(state->focusedId(), QStringLiteral("r0"));
    EXPECT_TRUE(state->selectedIds().isEmpty());
    EXPECT_EQ(listShows(), QSet<QString>{QStringLiteral("r0")});
    EXPECT_EQ(selectionWrites.count(), 0);

    click(onText(2), Qt::ControlModifier);
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{QStringLiteral("r0"), QStringLiteral("r2")}));
    EXPECT_EQ(selectionWrites.count(), 1);   // written once, not echoed back

    click(onText(3));
    EXPECT_EQ(state->selectedIds(), QSet<QString>{QStringLiteral("r3")});

    // Empty space below the rows clears the selection.
    click(QPoint(200, rowRect(3).bottom() + 40));
    EXPECT_TRUE(state->selectedIds().isEmpty());
    // Without a selection the list shows the focused post again; a second click there drops the focus.
    EXPECT_EQ(listShows(), QSet<QString>{QStringLiteral("r0")});
    click(QPoint(200, rowRect(3).bottom() + 40));
    EXPECT_FALSE(state->focusedId().has_value());
    EXPECT_TRUE(listShows().isEmpty());
}

TEST_F(BookmarkListViewTest, StateSelectionShowsInTheList)
{
    state->setBookmarks(rows(6));
    makeView();
    state->setFocusedId(QStringLiteral("r1"));
    EXPECT_EQ(listShows(), QSet<QString>{QStringLiteral("r1")});
    state->setSelectedIds({QStringLiteral("r2"), QStringLiteral("r3"), QStringLiteral("r5")});
    EXPECT_EQ(listShows(), (QSet<QString>{QStringLiteral("r2"), QStringLiteral("r3"), QStringLiteral("r5")}));
    // Showing it wrote nothing back: focus and selection are as set.
    EXPECT_EQ(state->focusedId(), QStringLiteral("r1"));
    // Appended rows that are selected show too.
    QList<Bookmark> more = rows(8).mid(6);
    state->setSelectedIds({QStringLiteral("r2"), QStringLiteral("r7")});
    state->appendBookmarks(more);
    EXPECT_EQ(listShows(), (QSet<QString>{QStringLiteral("r2"), QStringLiteral("r7")}));
}

// The arrows, Home, End and the page keys move the state's focus row by row and the list shows it;
// Shift extends the selection from the anchor; Return and Space act on the focused post.
TEST_F(BookmarkListViewTest, KeysMoveTheFocusAndActOnIt)
{
    state->setBookmarks(rows(40));
    makeView();
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view.get(), key, modifiers);
    };
    const auto focused = [&] { return state->focusedId() ? int(state->rowOfBookmark(*state->focusedId())) : -1; };
    const auto shown = [&](int row) {
        return rowRect(row).top() >= 0 && rowRect(row).bottom() < view->viewport()->height();
    };

    press(Qt::Key_Down);   // nothing focused: the first row on the screen
    EXPECT_EQ(focused(), 0);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), 2);
    EXPECT_EQ(listShows(), QSet<QString>{QStringLiteral("r2")});
    press(Qt::Key_Up);
    EXPECT_EQ(focused(), 1);
    press(Qt::Key_Down, Qt::ShiftModifier);
    press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")}));
    EXPECT_EQ(listShows(), state->selectedIds());
    EXPECT_EQ(focused(), 3);
    EXPECT_EQ(state->selectionAnchorId(), QStringLiteral("r1"));
    press(Qt::Key_Left);   // nothing beside a row
    EXPECT_EQ(focused(), 3);

    press(Qt::Key_End);
    EXPECT_EQ(focused(), 39);
    EXPECT_TRUE(state->selectedIds().isEmpty());
    EXPECT_TRUE(shown(39));
    press(Qt::Key_PageUp);
    const int up = focused();
    EXPECT_LT(up, 39);
    EXPECT_TRUE(shown(up));
    press(Qt::Key_Home);
    EXPECT_EQ(focused(), 0);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    press(Qt::Key_PageDown);
    const int down = focused();
    EXPECT_GT(down, 1);
    EXPECT_TRUE(shown(down));
    press(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(state->selectedIds().size(), 40 - down);
    EXPECT_EQ(focused(), 39);

    state->setSelectedIds({});
    state->setFocusedId(QStringLiteral("r1"));   // a photo post
    press(Qt::Key_Return);
    ASSERT_EQ(platform.openedUrls.size(), 1);
    EXPECT_EQ(platform.openedUrls[0], QUrl(state->bookmarks()[1].url));
    press(Qt::Key_Space);
    ASSERT_TRUE(state->viewer().has_value());
    EXPECT_EQ(state->viewer()->bookmarkId, QStringLiteral("r1"));
}

TEST_F(BookmarkListViewTest, RightClickChoosesTheRowsItAppliesTo)
{
    state->setBookmarks(rows(4));
    makeView();
    state->setSelectedIds({QStringLiteral("r0"), QStringLiteral("r1")});
    // An unselected row: its own menu, and the selection stays.
    click(onText(2), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{QStringLiteral("r0"), QStringLiteral("r1")}));
    EXPECT_EQ(titles(*view->contextMenuAt(onText(2))).last(), QStringLiteral("Delete"));
    EXPECT_EQ(titles(*view->contextMenuAt(onText(1))).last(), QStringLiteral("Delete 2 Bookmarks"));
    EXPECT_FALSE(view->contextMenuAt(QPoint(200, rowRect(3).bottom() + 40)));
    // A focused row alone is one row.
    state->setSelectedIds({});
    state->setFocusedId(QStringLiteral("r3"));
    EXPECT_EQ(titles(*view->contextMenuAt(onText(3))).last(), QStringLiteral("Delete"));
}

TEST_F(BookmarkListViewTest, DoubleClickOpensOnlyWebAddresses)
{
    QList<Bookmark> posts = rows(3);
    posts[2].url = QStringLiteral("ftp://example.com/file");
    state->setBookmarks(posts);
    makeView();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onText(0));
    ASSERT_EQ(platform.openedUrls.size(), 1);
    EXPECT_EQ(platform.openedUrls[0], QUrl(posts[0].url));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onText(2));
    EXPECT_EQ(platform.openedUrls.size(), 1);
}

TEST_F(BookmarkListViewTest, ThumbnailClickFollowsTheMediaRule)
{
    state->setBookmarks(rows(4));
    makeView();
    click(onThumbnail(1));
    ASSERT_TRUE(state->viewer().has_value());
    EXPECT_EQ(state->viewer()->bookmarkId, QStringLiteral("r1"));
    EXPECT_EQ(state->viewer()->mediaIndex, 0);

    // With a selection it selects, as a click on a card does (a plain click toggles then).
    state->setViewer(std::nullopt);
    state->setSelectedIds({QStringLiteral("r0")});
    click(onThumbnail(3));
    EXPECT_FALSE(state->viewer().has_value());
    EXPECT_EQ(state->selectedIds(), (QSet<QString>{QStringLiteral("r0"), QStringLiteral("r3")}));
    // Control also selects.
    state->setSelectedIds({});
    click(onThumbnail(1), Qt::ControlModifier);
    EXPECT_FALSE(state->viewer().has_value());
    EXPECT_EQ(state->selectedIds(), QSet<QString>{QStringLiteral("r1")});
}

TEST_F(BookmarkListViewTest, RowsNearTheEndAskForTheNextPage)
{
    attachStore();
    storeNewestFirst(rows(180));
    ASSERT_EQ(state->bookmarks().size(), AppState::pageSize);
    makeView();
    QApplication::processEvents();
    EXPECT_EQ(state->bookmarks().size(), AppState::pageSize);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return state->bookmarks().size() == 180; }));
    EXPECT_EQ(view->bookmarkModel()->rowCount(), 180);
}

TEST_F(BookmarkListViewTest, RowTextsForBadData)
{
    Author nameless;
    nameless.handle = QStringLiteral("ghost");
    EXPECT_EQ(BookmarkRowDelegate::displayName(nameless), QStringLiteral("Unknown"));
    Bookmark p = post(QStringLiteral("x"));
    EXPECT_EQ(BookmarkRowDelegate::shownDate(p), p.capturedAt);
    p.createdAt = QDateTime(QDate(2025, 5, 1), QTime(8, 0), QTimeZone::utc());
    EXPECT_EQ(BookmarkRowDelegate::shownDate(p), *p.createdAt);
}

// Each row is as tall as its own content: a short text-only row is shorter than a two-line one, and a
// row with media is at least as tall as its thumbnail. The recognised-text mark tells what it means.
TEST_F(BookmarkListViewTest, RowsAreAsTallAsTheirContent)
{
    const QString longText = QString(QStringLiteral("word ")).repeated(80);
    QList<Bookmark> posts = {post(QStringLiteral("short"), QStringLiteral("One line")),
                             post(QStringLiteral("long"), longText), post(QStringLiteral("bare"), QString()),
                             photoPost(QStringLiteral("photo"), 800, 600, QStringLiteral("One line"))};
    posts[1].ocrText = QStringLiteral("RECOGNISED");
    state->setBookmarks(posts);
    makeView(800, 600);
    QApplication::processEvents();
    const int shortRow = rowRect(0).height(), longRow = rowRect(1).height(), bareRow = rowRect(2).height(),
              photoRow = rowRect(3).height();
    EXPECT_LT(shortRow, longRow);
    EXPECT_LT(bareRow, shortRow);
    EXPECT_GE(photoRow, int(BookmarkRowDelegate::thumbnailSide + 2 * BookmarkRowDelegate::paddingVertical));
    EXPECT_LE(longRow, int(BookmarkRowDelegate::rowHeight()));
    // The rows follow one another without gaps or overlaps.
    for (int row = 1; row < 4; ++row)
        EXPECT_EQ(rowRect(row).top(), rowRect(row - 1).bottom() + 1) << row;

    const QRectF mark = view->rowDelegate()->marks(QRectF(rowRect(1)), posts[1]).recognisedText;
    ASSERT_FALSE(mark.isEmpty());
    EXPECT_EQ(view->helpTextAt(mark.center().toPoint()), QStringLiteral("Text extracted from image"));
    EXPECT_EQ(view->helpTextAt(onText(1)), QString());
}

// A long list measures only the rows near the screen; those are as tall as their content, wherever the
// list is scrolled to, and follow one another without gaps. Keys move through rows measured or not.
TEST_F(BookmarkListViewTest, ALongListMeasuresOnlyTheRowsNearTheScreenAtTheirContentsHeight)
{
    QList<Bookmark> posts;
    for (int i = 0; i < 3000; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        const QString text = i % 3 == 0 ? QString()
            : i % 3 == 1                ? QStringLiteral("Short %1").arg(i)
                                        : QString(QStringLiteral("long words ")).repeated(30);
        posts.append(i % 4 == 0 ? photoPost(id, 800, 600, text) : post(id, text));
    }
    state->setBookmarks(posts);
    makeView(800, 600);
    QApplication::processEvents();
    const int screenRows = 600 / int(BookmarkRowDelegate::avatarSize + 2 * BookmarkRowDelegate::paddingVertical) + 1;
    // Each place the list is scrolled to measures its screen, half a screen above and one below.
    const auto expectScreenSizedToContent = [&](const char* where, int places) {
        const int width = view->viewport()->width();
        const QModelIndex top = view->indexAt(QPoint(1, 0));
        ASSERT_TRUE(top.isValid()) << where;
        for (int row = top.row(); row < posts.size() && rowRect(row).top() < 600; ++row) {
            EXPECT_TRUE(view->isRowMeasured(row)) << where << " row " << row;
            EXPECT_EQ(rowRect(row).height(), int(view->rowDelegate()->rowHeight(posts[row], width)))
                << where << " row " << row;
            if (row > top.row()) {
                EXPECT_EQ(rowRect(row).top(), rowRect(row - 1).bottom() + 1) << where << " row " << row;
            }
        }
        EXPECT_LE(view->measuredRowCount(), places * 3 * screenRows) << where;
    };
    expectScreenSizedToContent("top", 1);
    EXPECT_FALSE(view->isRowMeasured(2000));

    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const int measuredInTheMiddle = view->measuredRowCount();
    expectScreenSizedToContent("middle", 2);
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    expectScreenSizedToContent("end", 3);
    EXPECT_GT(view->measuredRowCount(), measuredInTheMiddle);
    // The last row ends at the bottom of the screen.
    EXPECT_EQ(rowRect(int(posts.size()) - 1).bottom(), view->viewport()->height() - 1);

    // A row the keys move to far below is measured and brought on screen.
    bar->setValue(0);
    QApplication::processEvents();
    click(onText(0));
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_End);
    EXPECT_EQ(view->currentIndex().row(), int(posts.size()) - 1);
    QTest::keyClick(view.get(), Qt::Key_Up);
    EXPECT_EQ(view->currentIndex().row(), int(posts.size()) - 2);
    view->scrollTo(view->currentIndex());
    QApplication::processEvents();
    const QRect current = rowRect(int(posts.size()) - 2);
    EXPECT_GE(current.top(), 0);
    EXPECT_LE(current.bottom(), view->viewport()->height() - 1);
    EXPECT_TRUE(view->isRowMeasured(int(posts.size()) - 2));
}

// A hidden list (the gallery is showing) does nothing for the list it does not show: no row is
// measured and no selection is made as the list changes, pages come and posts are selected. Once it
// shows, its rows are laid out, the ones on the screen sized to their content, and the state's
// selection shows, appended rows included.
TEST_F(BookmarkListViewTest, AHiddenListDoesNoWorkForTheListUntilItShows)
{
    makeView(800, 600);
    view->hide();
    state->setBookmarks(rows(400));
    state->appendBookmarks(rows(600).mid(400));
    state->setSelectedIds({QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r599")});
    state->replaceBookmark(1, post(QStringLiteral("r1"), QString(QStringLiteral("longer ")).repeated(40)));
    EXPECT_TRUE(view->layoutPending());
    EXPECT_EQ(view->measuredRowCount(), 0);
    EXPECT_FALSE(view->selectionModel()->hasSelection());

    view->show();
    QApplication::processEvents();
    EXPECT_FALSE(view->layoutPending());
    EXPECT_TRUE(view->isRowMeasured(0));
    EXPECT_FALSE(view->isRowMeasured(599));
    EXPECT_EQ(rowRect(1).height(),
              int(view->rowDelegate()->rowHeight(state->bookmarks()[1], view->viewport()->width())));
    EXPECT_EQ(listShows(), (QSet<QString>{QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r599")}));
}

// Select all selects every loaded post, in the state and in the list, as one range of rows; rows
// appended afterwards that are selected show as selected, and dropping the selection clears the list.
TEST_F(BookmarkListViewTest, SelectAllSelectsEveryRowAsOneRange)
{
    state->setBookmarks(rows(2000));
    makeView(800, 600);
    state->posts().selectAllVisible();
    EXPECT_EQ(state->selectedIds().size(), 2000);
    EXPECT_EQ(view->selectionModel()->selection().size(), 1);
    EXPECT_EQ(listShows().size(), 2000);
    QSet<QString> more = state->selectedIds();
    more.insert(QStringLiteral("r2001"));
    state->setSelectedIds(more);
    state->appendBookmarks(rows(2002).mid(2000));
    EXPECT_TRUE(view->selectionModel()->isSelected(view->bookmarkModel()->index(2001, 0)));
    EXPECT_FALSE(view->selectionModel()->isSelected(view->bookmarkModel()->index(2000, 0)));
    state->setSelectedIds({});
    EXPECT_FALSE(view->selectionModel()->hasSelection());
}

// The spinner of a post being enriched turns in the list as it does in the gallery.
// A row's header line gives way name first: a long name is cut to what the handle, the dot and the
// date leave, and those stay whole unless even they alone do not fit.
TEST(BookmarkRowHeader, TheNameIsCutFirstAndTheHandleAndDateStayWhole)
{
    const QString longName = QString(200, QLatin1Char('W'));
    const struct {
        const char* label;
        QString name;
        QString handle;
        double room;
        bool nameCut;
        bool nameShown;
        bool handleWhole;
    } cases[] = {
        {"short name", QStringLiteral("Ada"), QStringLiteral("ada"), 500, false, true, true},
        {"200-character name", longName, QStringLiteral("someone"), 500, true, true, true},
        {"200-character name, no handle", longName, QString(), 300, true, true, true},
        {"room for the handle and date only", longName, QStringLiteral("someone"), 100, false, false, true},
        {"room for less than the handle", longName, QString(60, QLatin1Char('h')), 120, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QStringList parts = BookmarkRowDelegate::headerParts(c.name, c.handle, QStringLiteral("3h"), c.room);
        ASSERT_EQ(parts.size(), 4);
        EXPECT_EQ(parts[0].isEmpty(), !c.nameShown) << parts[0].toStdString();
        if (c.nameShown) {
            EXPECT_EQ(parts[0].endsWith(QChar(0x2026)), c.nameCut);
        }
        if (c.handle.isEmpty())
            EXPECT_TRUE(parts[1].isEmpty());
        else if (c.handleWhole)
            EXPECT_EQ(parts[1], QStringLiteral("@") + c.handle);
        else
            EXPECT_TRUE(parts[1].endsWith(QChar(0x2026)));
        if (c.handleWhole) {
            EXPECT_EQ(parts[2], QStringLiteral("·"));
            EXPECT_EQ(parts[3], QStringLiteral("3h"));
        }
    }
}

TEST_F(BookmarkListViewTest, TheStatusSpinnerTurns)
{
    Bookmark working = post(QStringLiteral("w"), QStringLiteral("Being enriched"));
    working.status = EnrichmentStatus::processing;
    state->setBookmarks({working});
    const bool motion = Motion::enabled();
    Motion::setEnabled(true);
    makeView(800, 300);
    QApplication::processEvents();
    const QRect row = rowRect(0);
    // The spinner sits at the trailing end of the header line.
    const QRect status(row.right() - 60, row.top(), 60, 28);
    const QImage first = view->viewport()->grab(status).toImage();
    bool turned = false;
    for (int i = 0; i < 20 && !turned; ++i) {
        QTest::qWait(30);
        turned = view->viewport()->grab(status).toImage() != first;
    }
    Motion::setEnabled(motion);
    EXPECT_TRUE(turned);
}

// Rows in light and dark: selected, hovered, with and without media, unfiled, nameless.
TEST_F(BookmarkListViewTest, RendersInLightAndDark)
{
    // Relative dates are told from a fixed moment.
    AppState::Services services;
    services.clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(10, 5), QTimeZone::utc()); };
    state = std::make_unique<AppStateRoot>(platform, AppState::Timings{}, std::move(services));
    const QString folderOut = qEnvironmentVariable("TALLOWPIN_RENDER_DIR");
    Category design;
    design.id = QStringLiteral("design");
    design.name = QStringLiteral("Design");
    design.symbol = QStringLiteral("paintbrush");
    design.colorHex = QStringLiteral("#6366F1");
    state->setCategories({design});
    QList<Bookmark> posts;
    posts.append(withLocalPhoto(
        photoPost(QStringLiteral("a"), 800, 600,
                  QStringLiteral("A photo with a caption long enough to wrap onto a second line in the list, and then "
                                 "go on so that it is cut at the end of the second line")),
        writePhoto(QStringLiteral("a"), 800, 600, QColor(70, 130, 180))));
    posts.last().categoryId = QStringLiteral("design");
    posts.last().likes = 12873;
    posts.last().reposts = 512;
    posts.last().links = {LinkItem{}};
    posts.last().ocrText = QStringLiteral("text");
    posts.append(post(QStringLiteral("b"), QStringLiteral("Text only")));
    posts.last().author.name.clear();
    posts.append(post(QStringLiteral("c"), QString()));
    posts.last().author.handle.clear();
    posts.last().status = EnrichmentStatus::done;
    posts.append(withLocalPhoto(photoPost(QStringLiteral("d"), 400, 800, QStringLiteral("A video")),
                                writePhoto(QStringLiteral("d"), 400, 800, QColor(200, 120, 60))));
    posts.last().media[0].type = QStringLiteral("video");
    state->setBookmarks(posts);
    for (int dark = 0; dark < 2; ++dark) {
        if (dark)
            useDark();
        state->setSelectedIds({QStringLiteral("a"), QStringLiteral("c")});
        makeView(760, 420);
        EXPECT_EQ(state->selectedIds().size(), 2);
        EXPECT_EQ(listShows(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("c")}));
        ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }));
        QApplication::processEvents();
        const QImage shot = view->viewport()->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        if (!folderOut.isEmpty()) {
            QDir().mkpath(folderOut);
            EXPECT_TRUE(shot.save(folderOut + QStringLiteral("/list-%1.png").arg(dark ? "dark" : "light")));
        }
    }
}

// The row at the top keeps its place, at the top, in the middle and near the end of a long list:
// through every change of width (the details column, the sidebar, a narrower window, a live resize,
// the other appearance) and through changes in place while the rows stay loaded (a post above it
// refreshed with a new height, pages appended, a selection started by a Ctrl+click). Near the end a
// list that comes out shorter is clamped at its end. Each case prints which post is first visible
// before and after, and where.
TEST_F(BookmarkListViewTest, TheRowAtTheTopKeepsItsPlaceThroughWidthsAndChangesInPlace)
{
    constexpr int height = 600, wide = 900;
    constexpr int count = 1500;
    const auto posts = [](int number, int from) {
        QList<Bookmark> out;
        for (int i = from; i < from + number; ++i) {
            const QString id = QStringLiteral("r%1").arg(i);
            const QString text = QString(QStringLiteral("word ")).repeated((i * 13) % 70 + 1);
            out.append(i % 2 ? photoPost(id, 800, 600, text) : post(id, text));
        }
        return out;
    };
    const QList<Bookmark> all = posts(count, 0);
    using Check = std::function<void(const QString&)>;
    struct Change {
        const char* name;
        std::function<void(const Check&)> apply;
    };
    const auto widths = [this](QList<int> steps) {
        return [this, steps](const Check& check) {
            for (const int width : steps) {
                view->resize(width, height);
                QApplication::processEvents();
                check(QStringLiteral("%1 pt").arg(width));
            }
        };
    };
    const auto topRow = [this] { return view->indexAt(QPoint(1, 0)).row(); };
    const std::vector<Change> changes{
        {"details column opens", widths({wide - 331})},
        {"details column closes", widths({wide - 331, wide})},
        {"sidebar hidden", widths({wide + 231})},
        {"window narrower", widths({wide - 240})},
        {"live resize", widths({880, 860, 840, 800, 760, 700, 640})},
        {"the other appearance",
         [](const Check& check) {
             useDark();
             QApplication::processEvents();
             check(QStringLiteral("dark"));
             useLight();
         }},
        {"a post above refreshed with a new height",
         [&](const Check& check) {
             const int above = topRow() - 1;
             if (above < 0)
                 return check(QStringLiteral("none above"));
             Bookmark refreshed = state->bookmarks()[above];
             refreshed.status = EnrichmentStatus::done;
             refreshed.text = QString(QStringLiteral("longer ")).repeated(80);
             state->replaceBookmark(above, refreshed);
             QApplication::processEvents();
             check(QStringLiteral("#%1 refreshed").arg(above));
         }},
        {"pages appended",
         [&](const Check& check) {
             for (int page = 0; page < 2; ++page) {
                 state->appendBookmarks(posts(150, count + 150 * page));
                 QApplication::processEvents();
                 check(QStringLiteral("page %1").arg(page + 1));
             }
         }},
        {"a selection starts with a Ctrl+click",
         [&](const Check& check) {
             click(QPoint(300, height / 2));
             const QModelIndex second = view->indexAt(QPoint(300, height / 2 + 80));
             ASSERT_TRUE(second.isValid());
             click(QPoint(300, height / 2 + 80), Qt::ControlModifier);
             ASSERT_EQ(state->selectedIds().size(), 2);
             QApplication::processEvents();
             EXPECT_EQ(view->indexAt(QPoint(300, height / 2 + 80)), second);
             check(QStringLiteral("#%1 clicked").arg(second.row()));
         }},
    };
    for (const int place : {0, 1, 2}) {
        const char* where = place == 0 ? "top" : place == 1 ? "middle" : "near the end";
        for (const Change& change : changes) {
            state->setSelectedIds({});
            state->setFocusedId(std::nullopt);
            state->setBookmarks(all);
            makeView(wide, height);
            QApplication::processEvents();
            QScrollBar* bar = view->verticalScrollBar();
            bar->setValue(place == 0 ? 0 : place == 1 ? bar->maximum() / 2 : bar->maximum() - 150);
            QApplication::processEvents();
            const int first = topRow();
            ASSERT_GE(first, 0);
            const int firstTop = rowRect(first).top();
            const Check check = [&](const QString& frame) {
                const int now = rowRect(first).top();
                std::printf("list    | %-12s | %-42s | %-12s | first #%d at %d pt -> #%d at %d pt (first now #%d)\n",
                            where, change.name, qPrintable(frame), first, firstTop, first, now, topRow());
                if (std::abs(now - firstTop) > 2) {
                    EXPECT_EQ(bar->value(), bar->maximum())
                        << where << ", " << change.name << ", " << qPrintable(frame);
                    EXPECT_GT(now, firstTop) << where << ", " << change.name << ", " << qPrintable(frame);
                    EXPECT_LT(now, height) << where << ", " << change.name << ", " << qPrintable(frame);
                } else {
                    EXPECT_EQ(topRow(), first) << where << ", " << change.name << ", " << qPrintable(frame);
                }
            };
            change.apply(check);
        }
    }
}

}   // namespace

/*
 * Drives the main window and the state it draws, then checks what the window shows. State goes in
 * through setters or a store followed by a reload, and input goes in as key and mouse events;
 * results are read back from the window's accessors, the state and sometimes the store itself. The
 * tests run in the order of the window's parts: the list area's pages, the side columns, key
 * commands, overlays and sheets. Since the window refers to the state, a test makes the state
 * first and the window after it. Motion is off unless a test turns it on, so geometry can mostly
 * be read as soon as pending events have run.
 */
#include "MainWindowFixture.h"
#include "ScreenPixels.h"
#include "App/IngestSync.h"

#include "Views/Components/CenteredNotice.h"
#include "support/TestImages.h"
#include "Views/Header/ContentHeader.h"
#include "Views/Header/SearchField.h"
#include "Views/Components/ToastView.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/BookmarkListView.h"
#include "Views/Library/GalleryView.h"
#include "Views/Onboarding/LibraryErrorView.h"
#include "Views/Onboarding/OnboardingView.h"
#include "Views/Components/PaneDivider.h"
#include "Views/Components/SideColumn.h"
#include "Views/Components/Painting.h"
#include "Views/Components/ToastOverlay.h"
#include "Views/Viewer/MediaViewer.h"
#include "Views/Viewer/ViewerTransition.h"
#include "Views/Sidebar/Sidebar.h"
#include "Views/Sidebar/SidebarFooter.h"
#include "Views/Sidebar/SidebarRow.h"

#include <QPointer>
#include <QDialog>
#include <QFile>
#include <QSignalSpy>
#include <QPushButton>
#include <QLabel>
#include <QFileInfo>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QVariantAnimation>

#include <functional>
#include <optional>

namespace tallowpin {
namespace {

using test::MainWindowFixture;
using test::waitFor;
using test::post;
using test::waitUntil;

// Adds short names for the window's pages and builders for counts and posts. The page helpers
// follow the `window` pointer without a check, so they may be called only after makeWindow().
class MainWindowTest : public MainWindowFixture {
protected:
    // Sets the total and leaves the other counts at their defaults. The total is what separates an
    // empty library (0, onboarding) from one whose filters match nothing (12 with no rows loaded,
    // no results).
    static SidebarCounts countsOf(qint64 total)
    {
        SidebarCounts counts;
        counts.total = total;
        return counts;
    }

    // Read afresh from the stacked widget at each call, so comparing it with one of the pages
    // below tells which one is on screen now.
    QWidget* page() const { return window->listArea()->currentWidget(); }
    QWidget* galleryPage() const { return window->galleryView(); }
    QWidget* listPage() const { return window->listView(); }

    // A post with one photo whose address leads nowhere (a closed port of this machine).
    static Bookmark photoPost(Bookmark bookmark)
    {
        // The viewer tests open a post at media index 0, so the post needs at least one item. The
        // id goes into the file name, which keeps the photos of two posts apart: post "a" gets
        // a.jpg.
        MediaItem photo;
        photo.type = QStringLiteral("photo");
        photo.url = QStringLiteral("http://127.0.0.1:9/") + bookmark.id + QStringLiteral(".jpg");
        bookmark.media.append(photo);
        return bookmark;
    }

    // Counts by the start of the text, from the state rather than from the views. A count of zero
    // proves that nothing was deleted only while notices last, so the tests that rely on it make
    // their state with lastingToasts(); with the quick timings a notice could have left before it
    // was counted.
    int deleteToasts() const
    {
        int count = 0;
        for (const Toast& toast : state->toasts())
            count += toast.text.startsWith(QStringLiteral("Deleted")) ? 1 : 0;
        return count;
    }
};

// ---- the list area ----

TEST_F(MainWindowTest, ListAreaChoosesOnboardingNoResultsOrTheViewOfTheMode)
{
    // The window is not shown in this test. Showing it starts the state, while here the rows and
    // the counts should be the ones set by hand for each case.
    makeState();
    makeWindow();
    enum class Page { onboarding, noResults, gallery, list };
    struct Case {
        const char* name;
        qint64 total;
        bool rowsLoaded;
        ViewMode mode;
        std::function<void(AppState&)> filters;
        Page expected;
    };
    // Leaves the filters as the reset at the top of the loop set them. "Filters match nothing,
    // list mode" uses it too: a total of 12 with no rows is enough for the no-results page,
    // whatever the filters hold.
    const auto none = [](AppState&) {};
    // The total and the loaded rows vary apart from each other. With a total of 0 onboarding wins
    // over a search text, a tab or a sidebar scope; with a total of 12 the rows decide between no
    // results and the view of the mode.
    const Case cases[] = {
        {"empty library", 0, false, ViewMode::gallery, none, Page::onboarding},
        {"empty library, search text", 0, false, ViewMode::gallery,
         [](AppState& s) { s.setSearchText(QStringLiteral("grid")); }, Page::onboarding},
        {"empty library, content tab", 0, false, ViewMode::list,
         [](AppState& s) { s.setContentTab(ContentTab::videos); }, Page::onboarding},
        {"empty library, sidebar scope", 0, false, ViewMode::gallery,
         [](AppState& s) { s.setSidebarSelection(SidebarSelection::category(QStringLiteral("design"))); },
         Page::onboarding},
        {"filters match nothing", 12, false, ViewMode::gallery,
         [](AppState& s) { s.setSearchText(QStringLiteral("nothing like this")); }, Page::noResults},
        {"filters match nothing, list mode", 12, false, ViewMode::list, none, Page::noResults},
        {"rows, gallery", 12, true, ViewMode::gallery, none, Page::gallery},
        {"rows, list", 12, true, ViewMode::list, none, Page::list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One state and one window serve all the cases, so each starts from cleared filters.
        // Without this the search text "grid" of the second case would still be set in the content
        // tab case.
        state->setSearchText({});
        state->setContentTab(ContentTab::all);
        state->setSidebarSelection(SidebarSelection::all());
        c.filters(*state);
        state->setViewMode(c.mode);
        // A single row stands for a loaded list even where the total is 12, so the page depends on
        // there being rows and not on their number agreeing with the total. The page is read after
        // both values are in, as the pair may not fit together between the two calls.
        state->setBookmarks(c.rowsLoaded ? QList<Bookmark>{post(QStringLiteral("a"), 1)} : QList<Bookmark>{});
        state->setCounts(countsOf(c.total));
        QWidget* expected = nullptr;
        switch (c.expected) {
        case Page::onboarding:
            expected = window->onboardingView();
            break;
        case Page::noResults:
            expected = window->noResultsView();
            break;
        case Page::gallery:
            expected = galleryPage();
            break;
        case Page::list:
            expected = listPage();
            break;
        }
        EXPECT_EQ(page(), expected);
    }
    // The no-results view keeps its content while another page is current: the last case left the
    // list showing, and the texts can still be read here.
    EXPECT_EQ(window->noResultsView()->content().title, QStringLiteral("No bookmarks match"));
    EXPECT_EQ(window->noResultsView()->content().lines,
              QStringList{QStringLiteral("Try different keywords or clear the filters.")});
    EXPECT_EQ(window->noResultsView()->content().symbol, QStringLiteral("magnifyingglass"));
}

TEST_F(MainWindowTest, SwitchingTheViewModeSwapsTheViewsWithoutAReload)
{
    makeStateWithStore();
    // The rows come from the store through a real reload, so a needless second reload on switching
    // would have something to load and would be seen by the spies below.
    store({post(QStringLiteral("a"), 1), post(QStringLiteral("b"), 2)});
    ASSERT_TRUE(waitFor(state->reload(), 20000));
    makeWindow();
    ASSERT_EQ(page(), galleryPage());
    QWidget* gallery = galleryPage();
    QWidget* list = listPage();

    // The spies are made after the first reload has finished; made earlier, they would count its
    // signals as well and the zeros below could not hold.
    QSignalSpy reloads(state.get(), &AppState::reloaded);
    QSignalSpy resets(state.get(), &AppState::bookmarksReset);
    state->setViewMode(ViewMode::list);
    EXPECT_EQ(page(), list);
    state->setViewMode(ViewMode::gallery);
    EXPECT_EQ(page(), gallery);
    // Gives a reload that was queued or delayed by the switch time to show itself. Checked
    // straight after the switch, the counts could be zero merely because nothing had run yet.
    QTest::qWait(50);
    EXPECT_EQ(reloads.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(state->bookmarks().size(), 2);
}

// The gallery and the list show one model: a new list reaches it once, both views see the same
// rows, and the marks the cards paint follow the state's selection and focus through it.
TEST_F(MainWindowTest, TheGalleryAndTheListShareOneModelThatCarriesTheMarks)
{
    makeStateWithStore();
    makeWindow();
    BookmarkListModel* model = window->galleryView()->bookmarkModel();
    ASSERT_NE(model, nullptr);
    // Compares the pointers: two models with equal rows would pass the row counts below but would
    // each have to be given the list and the marks.
    EXPECT_EQ(window->listView()->bookmarkModel(), model);

    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy marks(model, &BookmarkListModel::marksChanged);
    state->setBookmarks({post(QStringLiteral("a"), 1), post(QStringLiteral("b"), 2), post(QStringLiteral("c"), 3)});
    // Three posts arrive as one reset, and not as one change for each row or each view.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(window->listView()->model()->rowCount(), 3);
    EXPECT_EQ(window->galleryView()->model()->rowCount(), 3);

    // `marked` is expected for a post that is selected or focused, `member` for a selected one
    // alone. With a and c selected and the focus on b, all three rows are marked but the members
    // are a and c.
    struct Step {
        const char* what;
        QSet<QString> selected;
        std::optional<QString> focused;
        QList<bool> marked, member;
    };
    const Step steps[] = {
        {"nothing", {}, std::nullopt, {false, false, false}, {false, false, false}},
        {"focus on b", {}, QStringLiteral("b"), {false, true, false}, {false, false, false}},
        {"a and c selected, focus kept",
         {QStringLiteral("a"), QStringLiteral("c")},
         QStringLiteral("b"),
         {true, true, true},
         {true, false, true}},
        {"selection cleared, focus gone", {}, std::nullopt, {false, false, false}, {false, false, false}},
    };
    for (const Step& step : steps) {
        // Both values are set in each step, also where they are empty, so that nothing of the step
        // before is left over.
        state->setSelectedIds(step.selected);
        state->setFocusedId(step.focused);
        EXPECT_EQ(model->hasSelection(), !step.selected.isEmpty()) << step.what;
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(model->isMarked(row), step.marked[row]) << step.what << " row " << row;
            EXPECT_EQ(model->isSelected(row), step.member[row]) << step.what << " row " << row;
        }
    }
    // The last three steps each change which rows are marked. It is a lower bound because a step
    // that changes both the selection and the focus, as the last one does, may signal more than
    // once.
    EXPECT_GE(marks.count(), 3);
}

TEST_F(MainWindowTest, AFailedStoreOpenShowsTheErrorAndTheNextShowingTriesAgain)
{
    // A file where the library's folder should be: the folder cannot be made.
    const QString blocked = folder.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    makeState(fastTimings(), keptLocal(blocked + QStringLiteral("/data")));
    makeWindow();
    window->show();
    // Read straight after show(), without waiting: the attempt to open the library is over by the
    // time show() returns. The rows come later, which is why the second showing waits for
    // `reloaded`.
    EXPECT_FALSE(state->db());
    EXPECT_TRUE(state->serverError().has_value());
    QTest::qWait(50);
    EXPECT_EQ(page(), window->libraryErrorView());
    EXPECT_EQ(state->counts().total, 0);

    // Every showing starts the state: with the way cleared, the next one opens the library.
    window->hide();
    ASSERT_TRUE(QFile::remove(blocked));
    // Made before the window is shown, so that a reload finishing early is counted too.
    QSignalSpy reloaded(state.get(), &AppState::reloaded);
    window->show();
    EXPECT_TRUE(state->db());
    EXPECT_TRUE(waitUntil([&] { return reloaded.count() > 0; }, 20000));
    EXPECT_EQ(page(), window->onboardingView());
}

TEST_F(MainWindowTest, ALibraryThatCannotOpenIsShownAsAnErrorAndLeftAsItIs)
{
    // Both files exist and have bytes in them, so it is their content that stops the library from
    // opening, unlike the blocked folder in the test above.
    const struct {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"not a database", QByteArray("These are the notes of someone, not a library file at all.\n").repeated(80)},
        {"all zeros", QByteArray(8192, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The window holds a reference to the state, so it has to go first. The other way round,
        // the window of the case before would be left with a state that no longer exists.
        window.reset();
        state.reset();
        const QString data = folder.filePath(QString::fromLatin1(c.label));
        ASSERT_TRUE(QDir().mkpath(data));
        const QString library = data + QStringLiteral("/tallowpin.sqlite");
        QFile file(library);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The whole content has to be on disk, since the bytes are compared with it after the
        // failed attempts.
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        // Closing writes out what QFile still buffers; the state opens the same path next.
        file.close();

        makeState(fastTimings(), keptLocal(data));
        makeWindow();
        window->show();
        EXPECT_FALSE(state->db());
        ASSERT_TRUE(state->libraryError());
        // The same text is reported in both places, so a reader of the server's error also learns
        // why the library did not open.
        EXPECT_EQ(state->libraryError(), state->serverError());
        QApplication::processEvents();
        ASSERT_EQ(page(), window->libraryErrorView());
        LibraryErrorView* view = window->libraryErrorView();
        EXPECT_EQ(view->reasonLine()->text(), *state->libraryError());
        EXPECT_TRUE(view->reasonLine()->text().startsWith(QStringLiteral("DB ")))
            << view->reasonLine()->text().toStdString();
        EXPECT_EQ(view->pathLine()->text(), QDir::toNativeSeparators(library));
        // The header tells no count of a library it could not open.
        for (const QLabel* label : window->contentHeader()->findChildren<QLabel*>())
            EXPECT_FALSE(label->text().contains(QStringLiteral("bookmark"))) << label->text().toStdString();

        view->showInFolderButton()->click();
        EXPECT_EQ(platform.revealedPaths, QStringList{library});
        // `platform` lives through the whole test while window and state are made anew. Without
        // clearing, the second case would find two paths in the list and its comparison with one
        // path would fail.
        platform.revealedPaths.clear();
        // Trying again finds the same file and changes nothing in it.
        view->tryAgainButton()->click();
        EXPECT_FALSE(state->db());
        EXPECT_EQ(page(), window->libraryErrorView());
        // Compared byte by byte after two failed attempts, the one at showing and the one of the
        // button. This file may be a person's only copy, so a failed open must not create tables
        // in it, truncate it or replace it.
        EXPECT_EQ(test::readFile(library), c.bytes);

        // Once the file is out of the way, Try Again opens a library and the error state goes.
        ASSERT_TRUE(QFile::rename(library, library + QStringLiteral(".kept")));
        QSignalSpy reloaded(state.get(), &AppState::reloaded);
        view->tryAgainButton()->click();
        ASSERT_TRUE(state->db());
        EXPECT_FALSE(state->libraryError());
        EXPECT_TRUE(waitUntil([&] { return reloaded.count() > 0; }, 20000));
        EXPECT_EQ(page(), window->onboardingView());
        // An open library has its count again.
        QStringList texts;
        for (const QLabel* label : window->contentHeader()->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("0 bookmarks"))) << texts.join(u'|').toStdString();
    }
}

// ---- the columns ----

TEST_F(MainWindowTest, ColumnsHaveTheirWidthsAndHidingOneWidensTheMiddle)
{
    makeStateWithStore();
    makeWindow();
    window->show();
    // The widths below follow from this one. With a content width of 1440 the middle column goes
    // from 1440 - 231 = 1209 to 878 with both side columns, to 1109 with the details alone and to
    // 1440 with neither.
    const int contentWidth = window->centralWidget()->width();
    ASSERT_GE(contentWidth, 1080);

    // At launch: the sidebar and its divider, no details column.
    ASSERT_TRUE(window->sidebarColumn()->isVisible());
    EXPECT_EQ(window->sidebarColumn()->pane()->width(), 230);
    EXPECT_EQ(window->sidebarColumn()->width(), 231);
    // The divider is the last pixel column of the sidebar here and the first one of the details
    // column below: each lies on the side that faces the middle.
    EXPECT_EQ(window->sidebarColumn()->divider()->geometry(), QRect(230, 0, 1, window->sidebarColumn()->height()));
    EXPECT_FALSE(window->inspectorColumn()->isVisible());
    EXPECT_EQ(window->middleColumn()->width(), contentWidth - 231);

    state->setShowInspector(true);
    // Runs the layout requests that the change of visibility has posted. Read before that, the
    // geometry could still be that of the former layout. With motion off there is no slide to wait
    // for.
    QApplication::processEvents();
    ASSERT_TRUE(window->inspectorColumn()->isVisible());
    EXPECT_EQ(window->inspectorColumn()->pane()->width(), 330);
    EXPECT_EQ(window->inspectorColumn()->width(), 331);
    EXPECT_EQ(window->inspectorColumn()->divider()->geometry().x(), 0);
    EXPECT_EQ(window->middleColumn()->width(), contentWidth - 231 - 331);
    // QRect::right() is x + width - 1, so the last pixel column of the content is contentWidth -
    // 1.
    EXPECT_EQ(window->inspectorColumn()->geometry().right(), contentWidth - 1);

    state->setShowSidebar(false);
    QApplication::processEvents();
    EXPECT_FALSE(window->sidebarColumn()->isVisible());
    EXPECT_EQ(window->middleColumn()->x(), 0);
    EXPECT_EQ(window->middleColumn()->width(), contentWidth - 331);

    state->setShowInspector(false);
    QApplication::processEvents();
    EXPECT_FALSE(window->inspectorColumn()->isVisible());
    EXPECT_EQ(window->middleColumn()->width(), contentWidth);
}

TEST_F(MainWindowTest, TheWindowNeverShrinksBelowItsMinimumContent)
{
    makeStateWithStore();
    makeWindow();
    // With both side columns open the content needs the most width, so this is the layout in which
    // the minimum is hardest to keep.
    state->setShowInspector(true);
    window->show();
    // Asks for less than the minimum in both directions. The window should answer with at least
    // 1080 × 660 of content instead of squeezing its columns.
    window->resize(800, 500);
    QApplication::processEvents();
    EXPECT_GE(window->centralWidget()->width(), 1080);
    EXPECT_GE(window->centralWidget()->height(), 660);
    EXPECT_GE(window->minimumSizeHint().width(), 1080);
}

// The window opens within the screen's available area: 1440 × 900 where that fits, else the area,
// never below the minimum content.
TEST_F(MainWindowTest, TheWindowOpensWithinTheAvailableArea)
{
    // Each side is bounded by itself. On 1280 × 1024 the width is cut to 1280 while the height
    // stays 900; on 1000 × 600 both would fall below the minimum, so the window opens at 1080 ×
    // 660, larger than the area it is given.
    const struct {
        QSize available;
        QSize opening;
    } cases[] = {
        {{1920, 1200}, {1440, 900}}, {{1440, 900}, {1440, 900}}, {{1366, 740}, {1366, 740}},
        {{1280, 1024}, {1280, 900}}, {{1000, 600}, {1080, 660}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindow::openingSize(c.available), c.opening)
            << c.available.width() << "x" << c.available.height();

    makeStateWithStore();
    // Made directly and not with makeWindow(), which resizes to 1440 × 900 and would cover up the
    // size the window chose for itself.
    window = std::make_unique<MainWindow>(*state);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->size(), MainWindow::openingSize(available.size()));
    // The window is checked to lie inside the area where the full opening size fits. On a smaller
    // screen the minimum content may reach beyond it, as in the last case above.
    if (available.width() >= 1440 && available.height() >= 900) {
        EXPECT_TRUE(available.contains(window->geometry()));
    }
}

// At the narrowest window with both side columns open, the side columns give way so the search field
// keeps a usable width; at the full width they keep their own.
TEST_F(MainWindowTest, AtTheMinimumWidthTheSideColumnsGiveWayToTheSearchField)
{
    makeStateWithStore();
    makeWindow();
    state->setShowInspector(true);
    window->show();
    // The widths grow within one window, so the later ones also show that columns which gave way
    // take their width back.
    for (const int width : {1080, 1200, 1440}) {
        SCOPED_TRACE(width);
        window->resize(width, 800);
        QApplication::processEvents();
        const QWidget* search = window->findChild<QWidget*>(QStringLiteral("searchField"));
        ASSERT_NE(search, nullptr);
        EXPECT_GE(search->width(), SearchField::usableWidth);
        EXPECT_GE(window->sidebarColumn()->pane()->width(), MainWindow::narrowestSidebar);
        EXPECT_GE(window->inspectorColumn()->pane()->width(), MainWindow::narrowestInspector);
        // The three columns fill the content exactly: a gap or an overlap between them would make
        // the sum differ.
        EXPECT_EQ(window->sidebarColumn()->width() + window->middleColumn()->width()
                      + window->inspectorColumn()->width(),
                  window->centralWidget()->width());
    }
    // The loop ended at 1440, where there is room for all, so the side columns must be back at
    // their full widths.
    EXPECT_EQ(window->sidebarColumn()->pane()->width(), 230);
    EXPECT_EQ(window->inspectorColumn()->pane()->width(), 330);
}

// At the smallest window, both side columns open, the sidebar's library rows show their titles whole
// beside their counts, and the footer's server line shows the whole address with its port,
// on two lines where one is too narrow.
TEST_F(MainWindowTest, AtTheMinimumSizeTheSidebarsFixedRowsAndFooterShowWhole)
{
    makeStateWithStore();
    makeWindow();
    state->setShowInspector(true);
    // Puts the footer into the state in which it shows the server's address, the longest text it
    // has to fit in this test.
    state->setServerRunning(true);
    window->show();
    window->resize(MainWindow::minimumContentWidth, 681);
    QApplication::processEvents();
    const QList<SidebarRow*> rows = window->sidebar()->rows();
    ASSERT_GE(rows.size(), 2);
    // The first two rows are the fixed ones. The width each needs is worked out from its label and
    // the number of characters in its count, so a count of "12" asks for room for two.
    for (SidebarRow* row : rows.mid(0, 2)) {
        SCOPED_TRACE(row->spec().label.toStdString());
        EXPECT_GE(row->width(), SidebarRow::widthToShow(row->spec().label, int(row->countText().size())));
    }
    auto* server = window->sidebar()->footer()->findChild<QLabel*>(QStringLiteral("serverStatus"));
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->text().endsWith(QLatin1Char(':') + QString::number(state->ingest().endpointPort())));
    // heightForWidth() gives the height the wrapped text needs at the label's present width; if
    // the label were lower than that, the last line would be cut off.
    EXPECT_LE(server->heightForWidth(server->width()), server->height());
    // Checks the width apart from the height. Word wrapping breaks between words, so a single part
    // longer than the line would stick out at the side although the height fits. The 1000 is
    // merely ample room downwards.
    EXPECT_LE(server->fontMetrics()
                  .boundingRect(QRect(0, 0, server->width(), 1000), Qt::TextWordWrap, server->text())
                  .width(),
              server->width());
    const QWidget* search = window->findChild<QWidget*>(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);
    EXPECT_GE(search->width(), SearchField::usableWidth);
    if (const QString keep = qEnvironmentVariable("TALLOWPIN_RENDER_DIR"); !keep.isEmpty())
        window->grab().save(QDir(keep).filePath(QStringLiteral("window-minimum-light.png")));
}

TEST_F(MainWindowTest, ColumnToggleAnimatesAndEndsAtItsPlace)
{
    makeStateWithStore();
    // Turned on before the window is made, so that the checks below show the launch layout
    // standing still by itself and not because motion was off.
    Motion::setEnabled(true);
    makeWindow();
    // The launch layout does not animate: the details column starts hidden.
    EXPECT_TRUE(window->inspectorColumn()->isHidden());
    EXPECT_FALSE(window->inspectorColumn()->isAnimating());
    EXPECT_FALSE(window->sidebarColumn()->isAnimating());
    window->show();
    const int contentWidth = window->centralWidget()->width();

    state->setShowSidebar(false);
    // On its way: still on screen while it narrows, the pane sliding out to the left.
    EXPECT_TRUE(window->sidebarColumn()->isAnimating());
    EXPECT_TRUE(window->sidebarColumn()->isVisible());
    SideColumn* column = window->sidebarColumn();
    // Waits for the first narrower width or for the end of the slide. On a slow machine the slide
    // may be over before a width in between is seen, so the pane's position is checked just if it
    // is still under way.
    EXPECT_TRUE(waitUntil([&] { return column->width() < 231 || !column->isAnimating(); }, 2000));
    if (column->isAnimating()) {
        EXPECT_TRUE(column->isVisible());
        // The pane keeps its full width and is moved to the left as the column narrows: with the
        // column at 100, the pane stands at 100 - 231 = -131 and shows its right part.
        EXPECT_EQ(column->pane()->x(), column->width() - 231);
    }
    EXPECT_TRUE(waitUntil([&] { return window->sidebarColumn()->isHidden(); }, 2000));
    QApplication::processEvents();
    EXPECT_EQ(window->middleColumn()->width(), contentWidth);

    // Shown again before it finished hiding, it turns round and ends whole.
    state->setShowSidebar(true);
    // How far the slide has got at each turn depends on the machine. The checks look at the end
    // alone, which must be the same wherever the turns fell.
    QTest::qWait(60);
    state->setShowSidebar(false);
    QTest::qWait(30);
    state->setShowSidebar(true);
    EXPECT_TRUE(waitUntil([&] { return !window->sidebarColumn()->isAnimating(); }, 2000));
    QApplication::processEvents();
    EXPECT_EQ(window->sidebarColumn()->width(), 231);
    EXPECT_EQ(window->sidebarColumn()->pane()->x(), 0);
    EXPECT_EQ(window->middleColumn()->width(), contentWidth - 231);
}

// While the details column slides open and closed, each frame the screen shows is the window as a
// paint afresh shows it: the parts that paint over all they are given leave nothing of the window
// beneath them or of an earlier frame.
TEST_F(MainWindowTest, EveryFrameOfASlideShowsWhatAFreshPaintShows)
{
    makeStateWithStore();
    QList<Bookmark> posts;
    // The lengths run through 1 to 40 words in a mixed order: 1, 8, 15 and so on, with the seventh
    // post back at 3. Cards of many heights make leftovers of an earlier frame show up.
    for (int i = 0; i < 40; ++i) {
        Bookmark shown =
            post(QStringLiteral("p%1").arg(i), i, QString(QStringLiteral("words ")).repeated(1 + (i * 7) % 40));
        shown.status = EnrichmentStatus::done;
        posts.append(shown);
    }
    state->setCounts(countsOf(posts.size()));
    state->setBookmarks(posts);
    Motion::setEnabled(true);
    makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Lets whatever the first showing set going come to rest, so that the frames below differ
    // because of the slide.
    QTest::qWait(300);
    for (const bool shown : {true, false}) {
        state->setShowInspector(shown);
        int frames = 0;
        // The bound of 60 ends the loop if the animation does not. A failed comparison leaves the
        // test at the first bad frame and names it.
        while (window->inspectorColumn()->isAnimating() && frames < 60) {
            QTest::qWait(16);
            ++frames;
            ASSERT_TRUE(test::screenShowsFreshPaint(*window))
                << (shown ? "opening" : "closing") << ", frame " << frames;
        }
        // At least one frame was taken on the way (each one is grabbed twice, which takes a while).
        EXPECT_GE(frames, 1);
        // The slide is over here; the pause lets late repaints happen before the resting picture
        // is compared as well.
        QTest::qWait(300);
        EXPECT_TRUE(test::screenShowsFreshPaint(*window)) << (shown ? "open" : "closed");
    }
    // An ASSERT that fails above skips this line. That does no harm to the tests after it, because
    // SetUp() turns motion off for each of them.
    Motion::setEnabled(false);
}

// Each step of a column's slide gives the gallery a width that lasts one frame, the first step too:
// from the first new width on the gallery draws its images quickly from what it has, instead of
// filtering images at a size the next frame leaves behind.
TEST_F(MainWindowTest, TheFirstStepOfASlideIsDrawnAsAMovingWidth)
{
    makeStateWithStore();
    QList<Bookmark> posts;
    // Different text lengths, from 1 to 34 words, so that the cards do not all have one height.
    for (int i = 0; i < 12; ++i)
        posts.append(post(QStringLiteral("p%1").arg(i), i, QString(QStringLiteral("words ")).repeated(1 + i * 3)));
    state->setCounts(countsOf(posts.size()));
    state->setBookmarks(posts);
    Motion::setEnabled(true);
    makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    GalleryView* gallery = window->galleryView();

    // Whether the gallery's first paint after its first new width drew quick images.
    class FirstStep : public QObject {
    public:
        // Watches two objects because the events go to different ones: a resize reaches the scroll
        // area itself, while its content is painted on the viewport.
        explicit FirstStep(GalleryView& gallery) : gallery_(gallery)
        {
            gallery.installEventFilter(this);
            gallery.viewport()->installEventFilter(this);
        }
        std::optional<bool> quick;
        int widths = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // An event filter runs before the widget handles the event, so the flag is read as the
            // paint is about to use it. It is taken at the first paint between the first and the
            // second new width; if the second width came before any paint, `quick` would stay
            // empty and the test would fail on has_value().
            if (watched == &gallery_ && event->type() == QEvent::Resize)
                ++widths;
            else if (watched == gallery_.viewport() && event->type() == QEvent::Paint && widths == 1 && !quick)
                quick = gallery_.cardDelegate()->quickImages();
            // Lets the event go on to the gallery, which must resize and paint as it would without
            // the watcher.
            return false;
        }

    private:
        GalleryView& gallery_;
    };
    struct Case {
        const char* column;
        std::function<void()> toggle;
        SideColumn* side;
    };
    // Each toggle flips what is there. At launch the details are hidden and the sidebar is shown,
    // so the first case slides a column open and the second slides one closed.
    const Case cases[] = {
        {"details", [&] { state->setShowInspector(!state->showInspector()); }, window->inspectorColumn()},
        {"sidebar", [&] { state->setShowSidebar(!state->showSidebar()); }, window->sidebarColumn()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        QTest::qWait(400);   // at rest: a width that stayed
        ASSERT_FALSE(gallery->cardDelegate()->quickImages());
        // Made after the rest and anew for each column, so the first width it counts belongs to
        // this toggle. Qt drops the filter when the object goes at the end of the pass.
        FirstStep first(*gallery);
        c.toggle();
        ASSERT_TRUE(c.side->isAnimating());
        EXPECT_TRUE(waitUntil([&] { return !c.side->isAnimating(); }, 2000));
        QApplication::processEvents();
        ASSERT_TRUE(first.quick.has_value());
        EXPECT_TRUE(*first.quick);
    }
    Motion::setEnabled(false);
}

// ---- commands ----

TEST_F(MainWindowTest, EscapeClearsSelectionAndAnchorButKeepsFocusAndFocusedPost)
{
    makeStateWithStore();
    makeWindow();
    showActive();
    state->setBookmarks({post(QStringLiteral("a"), 1), post(QStringLiteral("b"), 2)});
    state->setSelectedIds({QStringLiteral("a"), QStringLiteral("b")});
    state->setSelectionAnchorId(QStringLiteral("a"));
    state->setFocusedId(QStringLiteral("b"));
    // The middle column itself takes the keyboard, so no text field or list of posts can use up
    // Escape before the window gets it, and the check at the end has a known widget to compare
    // with.
    window->middleColumn()->setFocusPolicy(Qt::StrongFocus);
    window->middleColumn()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), window->middleColumn());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(state->selectedIds().isEmpty());
    EXPECT_FALSE(state->selectionAnchorId());
    // Escape ends the selection, not the browsing: the focused post stays, so the details and the
    // arrow keys keep their place.
    EXPECT_EQ(state->focusedId(), QStringLiteral("b"));
    EXPECT_EQ(QApplication::focusWidget(), window->middleColumn());
}

TEST_F(MainWindowTest, EscapeWithTheViewerOpenClosesItAndKeepsTheSelection)
{
    makeStateWithStore();
    makeWindow();
    showActive();
    // The post needs a medium for the viewer to open. It is also in the list and selected, so that
    // an Escape that went through to the window would show as a lost selection.
    const Bookmark a = photoPost(post(QStringLiteral("a"), 1));
    state->setBookmarks({a, photoPost(post(QStringLiteral("b"), 2))});
    state->setSelectedIds({QStringLiteral("a")});
    state->setSelectionAnchorId(QStringLiteral("a"));
    window->middleColumn()->setFocusPolicy(Qt::StrongFocus);
    window->middleColumn()->setFocus();
    state->openViewer(a, 0);
    ASSERT_TRUE(state->viewer());
    QApplication::processEvents();
    ASSERT_TRUE(window->mediaViewer()->isVisible());
    // The viewer covers the whole content, the side columns included, and not the middle column
    // alone.
    EXPECT_EQ(window->mediaViewer()->geometry(), window->centralWidget()->rect());
    ASSERT_EQ(QApplication::focusWidget(), window->mediaViewer());

    // One Escape does one thing. The viewer has the keyboard and uses this one to close, so the
    // selection and its anchor outlive it; it takes a second Escape to clear them.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !state->viewer(); }, 2000));
    QApplication::processEvents();
    EXPECT_FALSE(window->mediaViewer()->isVisible());
    // The keyboard goes back where it was before the viewer took it.
    EXPECT_EQ(QApplication::focusWidget(), window->middleColumn());
    EXPECT_EQ(state->selectedIds(), QSet<QString>{QStringLiteral("a")});
    EXPECT_EQ(state->selectionAnchorId(), QStringLiteral("a"));
    // The viewer is gone; Escape now clears the selection.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(state->selectedIds().isEmpty());
}

TEST_F(MainWindowTest, DeleteAndBackspaceDeleteTheFocusedPostWithoutASelection)
{
    // Each key gets its own state and window. Both posts are stored again as well, since the first
    // pass deletes b.
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        window.reset();
        state.reset();
        makeStateWithStore(lastingToasts());
        store({post(QStringLiteral("a"), 1), post(QStringLiteral("b"), 2)});
        ASSERT_TRUE(waitFor(state->reload(), 20000));
        makeWindow();
        showActive();
        // The keys reach the window from the gallery, where the keyboard is while browsing.
        ASSERT_EQ(page(), galleryPage());
        galleryPage()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return galleryPage()->hasFocus(); }));

        // Nothing selected, nothing focused: nothing happens.
        QTest::keyClick(QApplication::focusWidget(), key);
        // Leaves time for a deletion that should not happen, so that the counts after it mean
        // something.
        QTest::qWait(100);
        EXPECT_EQ(state->bookmarks().size(), 2);
        EXPECT_EQ(deleteToasts(), 0);

        // The focused post goes at once, without a question.
        state->setFocusedId(QStringLiteral("b"));
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_TRUE(waitUntil([&] { return state->bookmarks().size() == 1; }, 20000));
        EXPECT_EQ(ids(state->bookmarks()), QStringList{QStringLiteral("a")});
        // Asks the store itself: the list could have dropped the row while the post was still kept
        // and would come back at the next reload.
        EXPECT_FALSE(onStore([](Database& db) { return db.fetchOne(QStringLiteral("b")); }).has_value());
    }
}

// After Delete the post after the deleted ones, or else the one before them, is focused, and the view
// of the posts has the keyboard again, in the gallery and in the list.
TEST_F(MainWindowTest, AfterDeleteTheNextPostHasTheFocusAndTheKeys)
{
    makeStateWithStore(lastingToasts());
    QList<Bookmark> posts;
    for (int i = 0; i < 8; ++i)
        posts.append(post(QStringLiteral("p%1").arg(i), i + 1));
    store(posts);
    ASSERT_TRUE(waitFor(state->reload(), 20000));
    makeWindow();
    showActive();
    // Deletes with the key from `view` (which has the keyboard), and waits for the post that then
    // takes the focus.
    const auto deleteWith = [&](QWidget* view, qsizetype left, const QString& next) {
        // A failed ASSERT leaves just this lambda, and the test goes on after the call. The
        // failure is recorded, but later checks may then fail as a result of it.
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
        QTest::keyClick(view, Qt::Key_Delete);
        // Waits for the rows and the focus together, since they need not change at the same
        // moment. The key is sent once, so a second deletion would show as a wrong count.
        ASSERT_TRUE(waitUntil([&] { return state->bookmarks().size() == left && state->focusedId() == next; }, 20000));
        EXPECT_TRUE(view->hasFocus());
    };
    // The order is read from the state and not assumed from the order in which the posts were
    // made. It is taken again before each deletion, as the indexes shift when posts go.
    QStringList order = ids(state->bookmarks());

    // One post in the middle: the next one.
    state->setFocusedId(order[2]);
    // The indexes are those from before the deletion: of eight posts the third goes, seven are
    // left, and the former fourth has the focus.
    deleteWith(galleryPage(), 7, order[3]);
    EXPECT_TRUE(state->selectedIds().isEmpty());
    EXPECT_EQ(state->selectionAnchorId(), order[3]);
    // The selection at the end: the one before it.
    order = ids(state->bookmarks());
    // Seven posts are left, so 5 and 6 are the last two and nothing follows them; the focus falls
    // back to index 4. The focused post from the step before is not among the selected ones and
    // stays, which shows that a selection goes before the focus: five are left.
    state->setSelectedIds({order[5], order[6]});
    deleteWith(galleryPage(), 5, order[4]);
    EXPECT_TRUE(state->selectedIds().isEmpty());
    // In the list, the same; the arrows go on from there.
    state->setViewMode(ViewMode::list);
    ASSERT_EQ(page(), listPage());
    order = ids(state->bookmarks());
    state->setFocusedId(order[0]);
    // The first post goes and the second has the focus. Down then moves to the third, so the
    // list's own current row has followed the focus and did not stay behind at the deleted post.
    deleteWith(listPage(), 4, order[1]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(state->focusedId(), order[2]);
}

TEST_F(MainWindowTest, InATextFieldDeleteAndBackspaceOnlyEditText)
{
    makeStateWithStore(lastingToasts());
    store({post(QStringLiteral("a"), 1)});
    ASSERT_TRUE(waitFor(state->reload(), 20000));
    makeWindow();
    // Belongs to the middle column, which deletes it with the window. Lying inside the window, it
    // passes on to the window the keys it does not use itself.
    auto* field = new QLineEdit(window->middleColumn());
    showActive();
    // With a post selected, a key that got past the field would delete it, so the checks below can
    // fail.
    state->setSelectedIds({QStringLiteral("a")});
    field->show();
    field->setFocus();
    field->setText(QStringLiteral("grid"));
    // The cursor stands between "gr" and "id". Backspace takes the r and Delete takes the i, which
    // leaves "gd": both keys must have reached the field.
    field->setCursorPosition(2);

    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::qWait(100);
    EXPECT_EQ(field->text(), QStringLiteral("gd"));
    EXPECT_EQ(state->selectedIds(), QSet<QString>{QStringLiteral("a")});
    EXPECT_EQ(state->bookmarks().size(), 1);
    EXPECT_EQ(deleteToasts(), 0);
}

// Clicking into the inspector's summary gives the selectable text the focus; the delete keys then
// stay with the text and no post goes.
TEST_F(MainWindowTest, WithSelectableTextFocusedDeleteAndBackspaceDeleteNothing)
{
    makeStateWithStore(lastingToasts());
    Bookmark summarised = post(QStringLiteral("a"), 1);
    // The post is stored as done and with a summary, because the test needs the inspector to show
    // the summary's label.
    summarised.status = EnrichmentStatus::done;
    summarised.summary = QStringLiteral("A summary worth copying.");
    store({summarised});
    ASSERT_TRUE(waitFor(state->reload(), 20000));
    makeWindow();
    state->setShowInspector(true);
    showActive();
    // Makes the post the one the inspector shows and also the one a delete key would take, so the
    // keys have something to destroy if the text lets them through.
    state->setFocusedId(QStringLiteral("a"));
    QApplication::processEvents();
    auto* summary = window->findChild<QLabel*>(QStringLiteral("summaryText"));
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(summary->isVisible());
    QTest::mouseClick(summary, Qt::LeftButton, {}, QPoint(4, 4));
    // Sets the focus outright after the click, so that the keys below go through the label
    // whatever the click alone has done.
    summary->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return summary->hasFocus(); }));
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace})
        QTest::keyClick(summary, key);
    QTest::qWait(100);
    EXPECT_EQ(state->bookmarks().size(), 1);
    EXPECT_EQ(deleteToasts(), 0);
    EXPECT_TRUE(onStore([](Database& db) { return db.fetchOne(QStringLiteral("a")); }).has_value());
}

// ---- overlays ----

TEST_F(MainWindowTest, ALastingNoticeOutlivesTheOthersUntilItIsClicked)
{
    makeStateWithStore();   // notices of the quick timings leave after a moment
    makeWindow();
    window->show();
    QApplication::processEvents();
    state->showLastingToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("must be seen"));
    state->showToast(QStringLiteral("checkmark"), QStringLiteral("passing"));
    ASSERT_EQ(window->toastOverlay()->toastViews().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return window->toastOverlay()->toastViews().size() == 1; }, 3000));
    // Waits a whole lifetime more, with a little to spare. If the lasting notice merely ran on the
    // usual timer from a later start, it would be gone by now.
    QTest::qWait(int(state->timings().toastLifetime.count()) + 50);
    const QList<ToastView*> views = window->toastOverlay()->toastViews();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views[0]->toast().text, QStringLiteral("must be seen"));
    EXPECT_TRUE(views[0]->toast().lasting);

    // A passing notice lets clicks through to what lies under it; a lasting one takes the click and goes.
    EXPECT_FALSE(views[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(views[0], Qt::LeftButton, {}, views[0]->rect().center());
    EXPECT_TRUE(state->toasts().isEmpty());
}

TEST_F(MainWindowTest, ToastsStackEightApartNewestLowestAndLeaveAfterTheirLifetime)
{
    makeStateWithStore();
    makeWindow();
    window->show();
    QApplication::processEvents();
    state->showToast(QStringLiteral("checkmark"), QStringLiteral("first"));
    state->showToast(QStringLiteral("checkmark"), QStringLiteral("a second, longer notice"));
    state->showToast(QStringLiteral("trash"), QStringLiteral("third"));
    // The views come oldest first, so the last one is the newest and lies lowest.
    const QList<ToastView*> views = window->toastOverlay()->toastViews();
    ASSERT_EQ(views.size(), 3);
    QStringList texts;
    for (ToastView* view : views)
        texts.append(view->toast().text);
    EXPECT_EQ(texts, (QStringList{"first", "a second, longer notice", "third"}));

    const QWidget* content = window->centralWidget();
    // Capsules are laid out on whole pixels, so a gap may be off by half a pixel.
    const QRectF first = ToastOverlay::capsuleRect(*views[0]);
    const QRectF second = ToastOverlay::capsuleRect(*views[1]);
    const QRectF third = ToastOverlay::capsuleRect(*views[2]);
    // Places are counted from the bottom up: in a content 900 high the newest capsule ends at 882,
    // the one before it ends 8 above the top of that one, and so on. An older notice therefore
    // moves when a newer one comes below it.
    EXPECT_NEAR(third.bottom(), content->height() - 18, 0.5);
    EXPECT_NEAR(third.top() - second.bottom(), 8, 0.5);
    EXPECT_NEAR(second.top() - first.bottom(), 8, 0.5);
    for (const QRectF& capsule : {first, second, third})
        EXPECT_NEAR(capsule.center().x(), content->width() / 2.0, 0.5);

    // Each leaves after its lifetime; the survivors drop to the bottom.
    EXPECT_TRUE(waitUntil([&] { return window->toastOverlay()->toastViews().isEmpty(); }, 3000));
    // Comes after the stack has emptied, so it must take the lowest place itself; a place still
    // reckoned from the three that left would put it too high.
    state->showToast(QStringLiteral("checkmark"), QStringLiteral("alone"));
    ASSERT_EQ(window->toastOverlay()->toastViews().size(), 1);
    EXPECT_NEAR(ToastOverlay::capsuleRect(*window->toastOverlay()->toastViews()[0]).bottom(), content->height() - 18,
                0.5);
}

// A run of notices stacks past the top of the window: those wholly above it take their new places at
// once, while those on screen still move there.
TEST_F(MainWindowTest, ToastsAboveTheTopTakeTheirPlacesAtOnce)
{
    Motion::setEnabled(true);
    // The stack has to stay full during the two waits; with the quick timings its oldest notices
    // would leave and move the others.
    makeStateWithStore(lastingToasts());
    makeWindow();
    window->show();
    QApplication::processEvents();
    const int height = window->centralWidget()->height();
    const Toast sample{QUuid::createUuid(), QStringLiteral("checkmark.circle.fill"),
                       QStringLiteral("Synced 200 bookmarks"), false};
    // The height that one notice adds to the stack. It is measured on the sample, and all the
    // notices use the sample's symbol and text, so one number holds for the whole stack.
    const int perToast = int(Paint::toastSize(sample).height()) + ToastOverlay::spacing;
    // Enough notices for three window heights. With a height of 900 and 44 for each notice that
    // makes 2700 / 44 = 61, of which about two thirds lie above the top.
    for (int i = 0; i < 3 * height / perToast; ++i)
        state->showToast(sample.symbol, sample.text);
    // Lets the entrances and moves of the whole run end, so that the next notice alone causes the
    // movement measured below.
    QTest::qWait(ToastOverlay::toastAnimationMs + 150);

    state->showToast(sample.symbol, sample.text);
    // Positions are taken before any event is processed: a notice that animates is still at its
    // old place, one that was placed at once is already at its new one. QPointer is used because a
    // view may be deleted during the wait that follows.
    QList<QPointer<ToastView>> views;
    QList<QPoint> atOnce;
    for (ToastView* view : window->toastOverlay()->toastViews()) {
        views.append(view);
        atOnce.append(view->pos());
    }
    QTest::qWait(ToastOverlay::toastAnimationMs + 150);
    int unseen = 0;
    for (qsizetype i = 0; i < views.size(); ++i) {
        if (!views[i])   // gone after its lifetime
            continue;
        const QPoint settled = views[i]->pos();
        // Counts a notice just if it is wholly above the top both before and after. One that slid
        // out of sight on this step was on screen at its start and is meant to move, so it is left
        // out.
        if (settled.y() + views[i]->height() <= 0 && atOnce[i].y() + views[i]->height() <= 0) {
            ++unseen;
            EXPECT_EQ(atOnce[i], settled) << i;
        }
    }
    // Without this the test would pass if no notice had reached beyond the top and the comparison
    // above had not run once.
    EXPECT_GT(unseen, 0);
    // The newest, on screen, came in from below.
    ASSERT_TRUE(views.last());
    EXPECT_NE(atOnce.last(), views.last()->pos());
    Motion::setEnabled(false);
}

// A toast that goes leaves with a 0.25 s ease-out (entering keeps its own, longer motion).
TEST_F(MainWindowTest, AToastLeavesWithAShortEaseOut)
{
    makeStateWithStore();
    makeWindow();
    window->show();
    Motion::setEnabled(true);
    const QUuid id = state->showWorkingToast(QStringLiteral("Working"));
    QApplication::processEvents();
    // Looks for the animations below the overlay that are running at the moment of the call;
    // finished ones may still exist and are left out.
    const auto running = [&] {
        QList<QVariantAnimation*> list;
        for (QVariantAnimation* animation : window->toastOverlay()->findChildren<QVariantAnimation*>()) {
            if (animation->state() == QAbstractAnimation::Running)
                list.append(animation);
        }
        return list;
    };
    // The entrance has to be over first, or its animations would be listed together with those of
    // the leaving.
    ASSERT_TRUE(waitUntil([&] { return running().isEmpty(); }, 3000));
    state->dismissToast(id);
    QApplication::processEvents();
    // Taken right after the dismissal and read below without going back to the event loop, where a
    // finished animation could be deleted under these pointers.
    const QList<QVariantAnimation*> leaving = running();
    Motion::setEnabled(false);
    // A single animation carries the whole leaving, so its duration and its curve describe all of
    // it.
    ASSERT_EQ(leaving.size(), 1);
    EXPECT_EQ(leaving[0]->duration(), 250);
    EXPECT_EQ(leaving[0]->easingCurve().type(), QEasingCurve::OutQuad);
}

// With motion on the viewer grows in from 0.965 of its size while it fades in, and shrinks back while
// it fades out; the live viewer is there (and has the keys) from the start of its entrance.
TEST_F(MainWindowTest, TheViewerScalesAndFadesInAndOut)
{
    makeStateWithStore();
    makeWindow();
    showActive();
    const Bookmark a = photoPost(post(QStringLiteral("a"), 1));
    state->setBookmarks({a});
    Motion::setEnabled(true);
    state->openViewer(a, 0);
    // Read before the event loop runs again, so the entrance is at or near its start. That is why
    // the scale may be startScale itself but must still be below 1.
    auto* entrance = qobject_cast<ViewerTransition*>(window->viewerTransition());
    ASSERT_NE(entrance, nullptr);
    EXPECT_EQ(entrance->direction(), ViewerTransition::Direction::in);
    EXPECT_LT(entrance->scale(), 1.0);
    EXPECT_GE(entrance->scale(), ViewerTransition::startScale);
    EXPECT_TRUE(window->mediaViewer()->isVisible());
    // The transition exists just while it runs; a null pointer is the sign that the entrance is
    // complete.
    EXPECT_TRUE(waitUntil([&] { return window->viewerTransition() == nullptr; }, 3000));

    state->closeViewer();
    auto* exit = qobject_cast<ViewerTransition*>(window->viewerTransition());
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->direction(), ViewerTransition::Direction::out);
    // The live viewer is hidden as soon as the closing starts, and what is seen shrinking is the
    // transition. So the viewer cannot take keys or clicks while it fades out.
    EXPECT_FALSE(window->mediaViewer()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return window->viewerTransition() == nullptr; }, 3000));
    Motion::setEnabled(false);
}

TEST_F(MainWindowTest, ToastsStayAboveAnOpenViewer)
{
    makeStateWithStore();
    makeWindow();
    window->show();
    const Bookmark a = photoPost(post(QStringLiteral("a"), 1));
    state->setBookmarks({a});
    state->showToast(QStringLiteral("checkmark"), QStringLiteral("before"));
    state->openViewer(a, 0);
    QApplication::processEvents();
    state->showToast(QStringLiteral("checkmark"), QStringLiteral("while open"));
    // Qt keeps sibling widgets in stacking order in this list, with the topmost last, so a higher
    // index means lying above. One notice is there before the viewer opens and one comes after, as
    // the two get above it in different ways.
    const QObjectList& order = window->centralWidget()->children();
    const qsizetype viewerAt = order.indexOf(window->mediaViewer());
    // If the viewer were not a child here the index would be -1 and each notice would pass the
    // comparison below.
    ASSERT_GE(viewerAt, 0);
    for (ToastView* view : window->toastOverlay()->toastViews()) {
        SCOPED_TRACE(view->toast().text.toStdString());
        EXPECT_GT(order.indexOf(view), viewerAt);
        EXPECT_TRUE(view->isVisible());
    }
}

TEST_F(MainWindowTest, TheBulkBarShowsWithASelectionUnderTheToastsAndStepsAsideForTheViewer)
{
    makeStateWithStore(lastingToasts());
    makeWindow();
    window->show();
    QWidget* bar = window->toastOverlay()->bar();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible());

    const Bookmark a = photoPost(post(QStringLiteral("a"), 1));
    state->setBookmarks({a, post(QStringLiteral("b"), 2)});
    state->setSelectedIds({QStringLiteral("a"), QStringLiteral("b")});
    // No events are processed in between: with motion off the bar is shown and placed within the
    // call that sets the selection.
    ASSERT_TRUE(bar->isVisible());
    const QWidget* content = window->centralWidget();
    // QRect::bottom() is y + height - 1, so one is added to get the edge. In a content 900 high
    // the bar ends at 882, the same line on which the lowest notice ends when there is no bar.
    EXPECT_EQ(bar->geometry().bottom() + 1, content->height() - 18);
    EXPECT_LE(std::abs(bar->geometry().center().x() - content->width() / 2), 1);

    // Toasts stack above the bar, the newest nearest to it.
    state->showToast(QStringLiteral("checkmark"), QStringLiteral("one"));
    state->showToast(QStringLiteral("checkmark"), QStringLiteral("two"));
    const QList<ToastView*> views = window->toastOverlay()->toastViews();
    ASSERT_EQ(views.size(), 2);
    // The bar has the lowest place while it is shown, so the stack begins 8 above the top of the
    // bar and not at the window's bottom margin.
    EXPECT_NEAR(bar->geometry().top() - ToastOverlay::capsuleRect(*views[1]).bottom(), 8, 0.5);
    EXPECT_LT(views[0]->y(), views[1]->y());

    // The viewer takes the bar away; the toasts drop to the bottom and stay above the viewer.
    state->openViewer(a, 0);
    QApplication::processEvents();
    // The selection is left as it was; the bar is just hidden while the viewer is open, which is
    // how it can come back below without a new selection.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_NEAR(ToastOverlay::capsuleRect(*views[1]).bottom(), content->height() - 18, 0.5);

    // Closed again with the selection still there: the bar is back below the toasts.
    state->closeViewer();
    QApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry().bottom() + 1, content->height() - 18);
    EXPECT_NEAR(bar->geometry().top() - ToastOverlay::capsuleRect(*views[1]).bottom(), 8, 0.5);

    state->setSelectedIds({});
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(MainWindowTest, OverlayAnimationsEndWhereTheyBelong)
{
    makeStateWithStore();
    makeWindow();
    window->show();
    Motion::setEnabled(true);
    QWidget* bar = window->toastOverlay()->bar();
    state->setBookmarks({post(QStringLiteral("a"), 1)});
    state->setSelectedIds({QStringLiteral("a")});
    state->showToast(QStringLiteral("checkmark"), QStringLiteral("moving"));
    // Long enough for the entrance to begin and short enough to catch it before its end.
    QTest::qWait(40);
    // On their way in: below their places.
    EXPECT_GT(bar->geometry().bottom() + 1, window->centralWidget()->height() - 18);
    // Being in place is not enough: the entrance also puts a graphics effect on the bar, and the
    // bar is settled once that is gone as well.
    const auto settled = [&] {
        return bar->geometry().bottom() + 1 == window->centralWidget()->height() - 18 && !bar->graphicsEffect();
    };
    EXPECT_TRUE(waitUntil(settled, 2000));

    // Deselected and reselected while leaving: it turns round and settles in its place.
    state->setSelectedIds({});
    QTest::qWait(60);
    EXPECT_TRUE(bar->isVisible());
    state->setSelectedIds({QStringLiteral("a")});
    EXPECT_TRUE(waitUntil(settled, 2000));
    // Waits on after the bar has settled. If the leaving that was turned round had still been
    // running, its end would hide the bar now, although a post is selected.
    QTest::qWait(400);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(settled());

    state->setSelectedIds({});
    EXPECT_TRUE(waitUntil([&] { return bar->isHidden(); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return window->toastOverlay()->toastViews().isEmpty(); }, 3000));
}

// ---- sheets and start ----

TEST_F(MainWindowTest, EachSheetFlagOpensItsSheetAndClosingResetsTheFlag)
{
    makeStateWithStore();
    makeWindow();
    window->show();
    Board board;
    board.id = QStringLiteral("b1");
    board.name = QStringLiteral("Spring");
    // `raise` and `lower` change the state, `sheet` asks the window and `flagSet` asks the state,
    // so each case can be followed in both directions: from the flag to the dialog and from the
    // dialog back to the flag.
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::function<QDialog*()> sheet;
        std::function<bool()> flagSet;
        std::function<void()> lower;
    };
    const Case cases[] = {
        {"category manager", [&] { state->setShowCategoryManager(true); },
         [&] { return window->categoryManagerSheet(); }, [&] { return state->showCategoryManager(); },
         [&] { state->setShowCategoryManager(false); }},
        {"new board", [&] { state->setShowNewBoardSheet(true); }, [&] { return window->newBoardSheet(); },
         [&] { return state->showNewBoardSheet(); }, [&] { state->setShowNewBoardSheet(false); }},
        {"brief", [&] { state->setBriefBoard(board); }, [&] { return window->briefSheet(); },
         [&] { return state->briefBoard().has_value(); }, [&] { state->setBriefBoard(std::nullopt); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.raise();
        // QPointer turns null when the dialog is deleted, which lets the test tell a sheet that is
        // gone from one that is merely hidden.
        QPointer<QDialog> sheet = c.sheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->parentWidget(), window.get());
        // Dismissed by the user: the flag returns.
        sheet->reject();
        // The flag and the window's own pointer are cleared within reject(), while the dialog
        // itself may be deleted a little later; so the first two are checked at once and the
        // deletion is waited for.
        EXPECT_FALSE(c.flagSet());
        EXPECT_FALSE(c.sheet());
        EXPECT_TRUE(waitUntil([&] { return !sheet; }, 2000));

        // The flag lowered elsewhere closes the sheet.
        c.raise();
        sheet = c.sheet();
        ASSERT_TRUE(sheet);
        c.lower();
        EXPECT_FALSE(c.sheet());
        // Either is right here: the dialog is deleted already, or it still exists but is hidden.
        EXPECT_FALSE(sheet && sheet->isVisible());
        EXPECT_FALSE(c.flagSet());
    }
}

TEST_F(MainWindowTest, AWindowThatGoesWithASheetOpenLeavesTheFlagAlone)
{
    makeStateWithStore();
    makeWindow();
    window->show();
    state->setShowCategoryManager(true);
    QPointer<QDialog> sheet = window->categoryManagerSheet();
    ASSERT_TRUE(sheet);
    // The sheet is a child of the window and is deleted with it. That is no dismissal by the user,
    // so the flag must stay set; the state outlives the window, and clearing it here would change
    // what a later window shows.
    window.reset();
    EXPECT_FALSE(sheet);
    EXPECT_TRUE(state->showCategoryManager());
}

TEST_F(MainWindowTest, AnotherBriefBoardReplacesTheSheetAndKeepsTheNewBoard)
{
    makeStateWithStore();
    makeWindow();
    window->show();
    // Two boards with different ids, the names left empty: the id is what tells at the end which
    // of them the state kept.
    Board first, second;
    first.id = QStringLiteral("b1");
    second.id = QStringLiteral("b2");
    state->setBriefBoard(first);
    QPointer<QDialog> old = window->briefSheet();
    ASSERT_TRUE(old);
    state->setBriefBoard(second);
    ASSERT_TRUE(window->briefSheet());
    // Holds also if the old dialog is deleted already: its pointer is then null, and the new sheet
    // was just checked not to be.
    EXPECT_NE(window->briefSheet(), old.data());
    EXPECT_FALSE(old && old->isVisible());
    // The replaced sheet's dismissal did not clear the new board.
    ASSERT_TRUE(state->briefBoard());
    EXPECT_EQ(state->briefBoard()->id, QStringLiteral("b2"));
    // Dismissing the sheet that is current does clear the board, so the rule spares the replaced
    // sheet and no other.
    window->briefSheet()->reject();
    EXPECT_FALSE(state->briefBoard());
}

}   // namespace
}   // namespace tallowpin

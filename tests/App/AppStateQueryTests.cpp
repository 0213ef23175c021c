#include "App/AppStateFixture.h"
#include "App/PostActions.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <functional>

using namespace std::chrono_literals;

namespace tallowpin {
namespace {

using test::AppStateFixture;
using test::cat;
using test::post;

class VisibleListTest : public AppStateFixture {
protected:
    // Waits until every store job submitted so far has finished and its continuation has run.
    void settle()
    {
        onStore([](Database&) {});
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Posts "n0" (newest) to "n<count-1>", each with the text "post <n>".
    void storeNumbered(int count)
    {
        QList<Bookmark> posts;
        for (int n = 0; n < count; ++n)
            posts.append(post(QStringLiteral("n%1").arg(n), n, QStringLiteral("post %1").arg(n)));
        store(posts);
    }
};

// A small library: design (with the subcategory ui) and development, two uncategorized posts, a board.
class QueryPrecedenceTest : public VisibleListTest {
protected:
    void SetUp() override
    {
        VisibleListTest::SetUp();
        AppStateRoot& s = makeStateWithStore();
        Bookmark p1 = withPhoto(post("p1", 1, "alpha poster"));
        Bookmark p2 = withVideo(post("p2", 2, "beta interface"));
        Bookmark p3 = post("p3", 3, "gamma compiler");
        p3.links.append(LinkItem{QStringLiteral("https://t.co/x"), QStringLiteral("https://example.com/"),
                                 QStringLiteral("example.com")});
        Bookmark p4 = withPhoto(post("p4", 4, "delta photo"));
        p4.author.handle = QStringLiteral("alice");
        Bookmark p5 = post("p5", 5, "epsilon words");
        p5.author.handle = QStringLiteral("Alice");
        store({p1, p2, p3, p4, p5});
        const QList<Category> categories{cat("design", "Design"), cat("ui", "UI", 0, QStringLiteral("design")),
                                         cat("development", "Development")};
        storeCategories(categories);
        const QString file = QStringLiteral("UPDATE bookmark SET category_id = ? WHERE id = ?");
        sql(file, {QStringLiteral("design"), QStringLiteral("p1")});
        sql(file, {QStringLiteral("ui"), QStringLiteral("p2")});
        sql(file, {QStringLiteral("development"), QStringLiteral("p3")});
        sql(QStringLiteral("INSERT INTO board (id, name, prompt, created_at) VALUES ('b1', 'Board', NULL, 1)"));
        sql(QStringLiteral("INSERT INTO board_item (board_id, bookmark_id, sort_order) VALUES ('b1', 'p3', 0), "
                           "('b1', 'p4', 1)"));
        s.setCategories(categories);
    }
};

TEST_F(QueryPrecedenceTest, SearchFiltersWinOverTheSidebarAndTheTab)
{
    AppState& s = *state;
    struct Case {
        const char* name;
        SidebarSelection sidebar;
        ContentTab tab;
        SortOrder sort;
        const char* search;
        QStringList expected;
    };
    const Case cases[] = {
        {"everything", SidebarSelection::all(), ContentTab::all, SortOrder::recent, "", {"p1", "p2", "p3", "p4", "p5"}},
        {"a category with its subcategories",
         SidebarSelection::category("design"),
         ContentTab::all,
         SortOrder::recent,
         "",
         {"p1", "p2"}},
        {"a subcategory alone", SidebarSelection::category("ui"), ContentTab::all, SortOrder::recent, "", {"p2"}},
        {"a category that is gone filters on its own id",
         SidebarSelection::category("gone"),
         ContentTab::all,
         SortOrder::recent,
         "",
         {}},
        {"uncategorized", SidebarSelection::uncategorized(), ContentTab::all, SortOrder::recent, "", {"p4", "p5"}},
        {"a board", SidebarSelection::board("b1"), ContentTab::all, SortOrder::recent, "", {"p3", "p4"}},
        {"in: replaces the board scope",
         SidebarSelection::board("b1"),
         ContentTab::all,
         SortOrder::recent,
         "in:design",
         {"p1", "p2"}},
        {"in: naming nothing keeps the board scope",
         SidebarSelection::board("b1"),
         ContentTab::all,
         SortOrder::recent,
         "in:nothing-like-it",
         {"p3", "p4"}},
        {"is:uncategorized replaces a category",
         SidebarSelection::category("design"),
         ContentTab::all,
         SortOrder::recent,
         "is:uncategorized",
         {"p4", "p5"}},
        {"the photos tab", SidebarSelection::all(), ContentTab::photos, SortOrder::recent, "", {"p1", "p4"}},
        {"has: wins over the tab", SidebarSelection::all(), ContentTab::photos, SortOrder::recent, "has:video", {"p2"}},
        {"the links tab", SidebarSelection::all(), ContentTab::links, SortOrder::recent, "", {"p3"}},
        {"the text tab keeps posts with only links",
         SidebarSelection::all(),
         ContentTab::text,
         SortOrder::recent,
         "",
         {"p3", "p5"}},
        {"oldest first", SidebarSelection::uncategorized(), ContentTab::all, SortOrder::oldest, "", {"p5", "p4"}},
        {"relevance without a term orders by date",
         SidebarSelection::all(),
         ContentTab::all,
         SortOrder::relevance,
         "from:@alice",
         {"p4", "p5"}},
        {"a word and the tab", SidebarSelection::all(), ContentTab::videos, SortOrder::relevance, "beta", {"p2"}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.setSidebarSelection(c.sidebar);
        s.setContentTab(c.tab);
        s.setSort(c.sort);
        s.setSearchText(QString::fromUtf8(c.search));
        await(s.reload());
        EXPECT_EQ(ids(s.bookmarks()), c.expected);
        EXPECT_EQ(s.totalMatching(), c.expected.size());
    }
}

TEST_F(QueryPrecedenceTest, TheQueryCarriesTheScopeTabSortAndPage)
{
    AppState& s = *state;
    s.setSort(SortOrder::relevance);
    s.setSearchText(QStringLiteral("from:alice"));
    BookmarkQuery query = s.currentQuery(300);
    EXPECT_EQ(query.sort, SortOrder::recent);
    EXPECT_EQ(query.authorHandle, QStringLiteral("alice"));
    EXPECT_EQ(query.limit, 150);
    EXPECT_EQ(query.offset, 300);

    s.setSearchText(QStringLiteral("poster"));
    EXPECT_EQ(s.currentQuery(0).sort, SortOrder::relevance);

    s.setSidebarSelection(SidebarSelection::category("design"));
    s.setContentTab(ContentTab::videos);
    query = s.currentQuery(0);
    EXPECT_EQ(query.categoryIds, (QStringList{"design", "ui"}));
    EXPECT_EQ(query.mediaFilter, MediaFilter::video);
    EXPECT_EQ(query.boardId, std::nullopt);

    s.setSearchText(QStringLiteral("has:media in:development"));
    query = s.currentQuery(0);
    EXPECT_EQ(query.categoryIds, (QStringList{"development"}));
    EXPECT_EQ(query.mediaFilter, MediaFilter::anyMedia);
}

TEST_F(VisibleListTest, FourKeystrokesWithinTheDebounceGiveOneReloadWithTheLastText)
{
    AppStateRoot& s = makeStateWithStore();   // the real 220 ms debounce
    store({post("a", 1, "design systems"), post("b", 2, "desk setup"), post("c", 3, "dessert")});
    QSignalSpy reloaded(&s, &AppState::reloaded);

    QElapsedTimer clock;
    for (const char* text : {"d", "de", "des", "desi"}) {
        s.setSearchText(QString::fromLatin1(text));
        clock.start();
        ASSERT_TRUE(test::waitUntil([&] { return clock.elapsed() >= 40; }));
        EXPECT_EQ(reloaded.count(), 0);
    }
    ASSERT_TRUE(test::waitUntil([&] { return reloaded.count() == 1; }));
    EXPECT_GE(clock.elapsed(), 220);   // measured from the last keystroke
    EXPECT_EQ(ids(s.bookmarks()), QStringList{"a"});

    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(reloaded.count(), 1);
}

TEST_F(VisibleListTest, ASortChangeDuringTheWaitReloadsAtOnceWithTheNewTextAndSort)
{
    AppState::Timings timings = fastTimings();
    timings.searchDebounce = 800ms;   // long enough to tell "at once" from "after the wait"
    AppStateRoot& s = makeStateWithStore(timings);
    store({post("new", 1, "design new"), post("old", 9, "design old"), post("other", 5, "unrelated")});
    QSignalSpy reloaded(&s, &AppState::reloaded);

    QElapsedTimer clock;
    clock.start();
    s.setSearchText(QStringLiteral("design"));
    s.setSort(SortOrder::oldest);
    ASSERT_TRUE(test::waitUntil([&] { return reloaded.count() == 1; }));
    EXPECT_LT(clock.elapsed(), 800);
    EXPECT_EQ(ids(s.bookmarks()), (QStringList{"old", "new"}));

    // The debounced reload was cancelled: nothing more arrives after its wait.
    ASSERT_TRUE(test::waitUntil([&] { return clock.elapsed() >= 1100; }));
    EXPECT_EQ(reloaded.count(), 1);
}

TEST_F(VisibleListTest, OnlyThePendingReloadIsCancelled)
{
    AppStateRoot& s = makeStateWithStore();
    store({post("a", 1), post("b", 2, "other")});
    QSignalSpy reloaded(&s, &AppState::reloaded);

    QFuture<void> direct = s.reload();   // awaited by its caller: never cancelled
    s.setSidebarSelection(SidebarSelection::uncategorized());
    s.setSidebarSelection(SidebarSelection::all());   // cancels the first scheduled reload
    await(direct);
    ASSERT_TRUE(test::waitUntil([&] { return reloaded.count() == 2; }));
    settle();
    EXPECT_EQ(reloaded.count(), 2);
    EXPECT_EQ(ids(s.bookmarks()), (QStringList{"a", "b"}));
}

TEST_F(VisibleListTest, AReloadPrunesTheSelectionClosesTheViewerAndKeepsTheFocus)
{
    AppStateRoot& s = makeStateWithStore();
    store({withPhoto(post("a", 1)), withPhoto(post("b", 2)), withPhoto(post("c", 3))});
    await(s.reload());

    QSignalSpy selectionChanged(&s, &AppState::selectedIdsChanged);
    s.setSelectedIds({"a", "b"});
    await(s.reload());   // every selected post is still loaded: the selection is not written
    EXPECT_EQ(selectionChanged.count(), 1);

    s.setSelectedIds({"a", "b", "c"});
    s.setFocusedId(QStringLiteral("c"));
    s.setSelectionAnchorId(QStringLiteral("c"));
    s.setViewer(ViewerTarget{"c", 0});
    sql(QStringLiteral("DELETE FROM bookmark WHERE id = 'c'"));
    await(s.reload());

    EXPECT_EQ(s.selectedIds(), (QSet<QString>{"a", "b"}));
    EXPECT_EQ(s.focusedId(), QStringLiteral("c"));
    EXPECT_EQ(s.selectionAnchorId(), QStringLiteral("c"));
    EXPECT_EQ(s.selectedBookmark(), std::nullopt);
    EXPECT_EQ(s.viewer(), std::nullopt);
    EXPECT_EQ(s.totalMatching(), 2);
    EXPECT_EQ(s.counts().total, 2);
    EXPECT_EQ(s.counts().uncategorized, 2);
}

// Select all over a long list, then a reload: the new page's posts that were loaded stay selected,
// told once; a reload that loses none of them writes nothing.
TEST_F(VisibleListTest, AReloadAfterSelectAllKeepsThePostsOfTheNewPage)
{
    AppStateRoot& s = makeStateWithStore();
    storeNumbered(300);
    await(s.reload());
    s.loadMoreIfNeeded(s.bookmarks().last());
    settle();
    ASSERT_EQ(s.bookmarks().size(), 300);
    s.posts().selectAllVisible();
    ASSERT_EQ(s.selectedIds().size(), 300);

    QSignalSpy selectionChanged(&s, &AppState::selectedIdsChanged);
    // The first post goes: the new first page reaches one post further, into the second page.
    sql(QStringLiteral("DELETE FROM bookmark WHERE id = 'n0'"));
    await(s.reload());
    QSet<QString> page;
    for (const Bookmark& bookmark : s.bookmarks())
        page.insert(bookmark.id);
    EXPECT_EQ(page.size(), 150);
    EXPECT_TRUE(page.contains(QStringLiteral("n150")));
    EXPECT_EQ(s.selectedIds(), page);
    EXPECT_EQ(selectionChanged.count(), 1);
    await(s.reload());
    EXPECT_EQ(s.selectedIds(), page);
    EXPECT_EQ(selectionChanged.count(), 1);
}

TEST_F(VisibleListTest, AFailingReadSetsTheErrorAndChangesNothingElse)
{
    AppStateRoot& s = makeStateWithStore();
    store({withPhoto(post("a", 1)), post("b", 2)});
    await(s.reload());
    s.setSelectedIds({"a"});
    s.setViewer(ViewerTarget{"a", 0});
    const QList<Bookmark> before = s.bookmarks();
    const SidebarCounts countsBefore = s.counts();

    sql(QStringLiteral("ALTER TABLE bookmark RENAME TO bookmark_elsewhere"));
    QSignalSpy listChanged(&s, &AppState::bookmarksChanged);
    await(s.reload());

    ASSERT_TRUE(s.serverError());
    EXPECT_TRUE(s.serverError()->startsWith(QStringLiteral("DB prepare failed: "))) << s.serverError()->toStdString();
    EXPECT_EQ(s.bookmarks(), before);
    EXPECT_EQ(listChanged.count(), 0);
    EXPECT_EQ(s.totalMatching(), 2);
    EXPECT_EQ(s.counts(), countsBefore);
    EXPECT_EQ(s.selectedIds(), (QSet<QString>{"a"}));
    EXPECT_EQ(s.viewer(), (ViewerTarget{"a", 0}));

    // A later successful reload leaves the error text alone.
    sql(QStringLiteral("ALTER TABLE bookmark_elsewhere RENAME TO bookmark"));
    await(s.reload());
    EXPECT_TRUE(s.serverError());
}

TEST_F(VisibleListTest, PagingAppendsTheNextPageFromTheLastTwentyRowsWithoutDuplicates)
{
    AppStateRoot& s = makeStateWithStore();
    storeNumbered(300);
    await(s.reload());
    ASSERT_EQ(s.bookmarks().size(), 150);
    EXPECT_EQ(s.totalMatching(), 300);
    QSignalSpy appended(&s, &AppState::bookmarksAppended);

    s.loadMoreIfNeeded(s.bookmarks()[129]);   // before the last twenty rows
    settle();
    EXPECT_EQ(s.bookmarks().size(), 150);

    Bookmark notLoaded = post("elsewhere", 0);
    s.loadMoreIfNeeded(notLoaded);
    settle();
    EXPECT_EQ(s.bookmarks().size(), 150);

    // Two rows of the last twenty come into view before the page arrives: one page.
    s.loadMoreIfNeeded(s.bookmarks()[130]);
    s.loadMoreIfNeeded(s.bookmarks()[149]);
    settle();
    ASSERT_EQ(s.bookmarks().size(), 300);
    EXPECT_EQ(appended.count(), 1);
    QStringList expected;
    for (int n = 0; n < 300; ++n)
        expected.append(QStringLiteral("n%1").arg(n));
    EXPECT_EQ(ids(s.bookmarks()), expected);

    // Everything matching is loaded: nothing more is asked for.
    s.loadMoreIfNeeded(s.bookmarks()[299]);
    settle();
    EXPECT_EQ(s.bookmarks().size(), 300);
    EXPECT_EQ(s.totalMatching(), 300);
}

// Rows coming into view while a page is on its way do not ask the store for it again; a page whose
// read failed is asked for again by the next row that comes into view.
TEST_F(VisibleListTest, APageOnItsWayIsAskedForOnceAndAFailedOneAgain)
{
    AppStateRoot& s = makeStateWithStore();
    storeNumbered(450);
    await(s.reload());
    settle();
    ASSERT_EQ(s.bookmarks().size(), 150);

    // The store's thread held by a job of the test's: what the rows ask for waits in its queue.
    QSemaphore started;
    QSemaphore release;
    QFuture<void> held = s.db()->submit([&](Database&) {
        started.release();
        release.acquire();
    });
    ASSERT_TRUE(started.tryAcquire(1, 5000));
    const int waiting = s.db()->pendingJobs();
    for (const int row : {130, 140, 149})
        s.loadMoreIfNeeded(s.bookmarks()[row]);
    EXPECT_EQ(s.db()->pendingJobs(), waiting + 1);
    release.release();
    held.waitForFinished();
    settle();
    ASSERT_EQ(s.bookmarks().size(), 300);

    // The next page's read fails: nothing is added, and the next row asks again once it is readable.
    sql(QStringLiteral("ALTER TABLE bookmark RENAME TO bookmark_elsewhere"));
    s.loadMoreIfNeeded(s.bookmarks()[299]);
    settle();
    EXPECT_EQ(s.bookmarks().size(), 300);
    sql(QStringLiteral("ALTER TABLE bookmark_elsewhere RENAME TO bookmark"));
    s.loadMoreIfNeeded(s.bookmarks()[298]);
    settle();
    ASSERT_EQ(s.bookmarks().size(), 450);
    QStringList expected;
    for (int n = 0; n < 450; ++n)
        expected.append(QStringLiteral("n%1").arg(n));
    EXPECT_EQ(ids(s.bookmarks()), expected);
}

// A list that more posts match than it holds takes room for every row it can grow to a moment after
// it came, while nothing else happens: the pages appended later move no row, and ask for no room
// again. A list that holds every match takes none.
TEST_F(VisibleListTest, AListThatCanGrowTakesRoomForEveryRowAMomentAfterItCame)
{
    AppState::Timings timings = fastTimings();
    timings.roomForListAfter = 100ms;
    AppStateRoot& s = makeStateWithStore(timings);
    storeNumbered(450);
    QSignalSpy wanted(&s, &AppState::roomForWholeListWanted);
    await(s.reload());
    ASSERT_EQ(s.bookmarks().size(), 150);
    ASSERT_EQ(s.totalMatching(), 450);
    EXPECT_EQ(wanted.count(), 0);

    ASSERT_TRUE(test::waitUntil([&] { return wanted.count() == 1; }, 5000));
    EXPECT_GE(s.bookmarks().capacity(), 450);
    const Bookmark* rows = s.bookmarks().constData();
    s.loadMoreIfNeeded(s.bookmarks()[149]);
    settle();
    ASSERT_EQ(s.bookmarks().size(), 300);
    s.loadMoreIfNeeded(s.bookmarks()[299]);
    settle();
    ASSERT_EQ(s.bookmarks().size(), 450);
    EXPECT_EQ(s.bookmarks().constData(), rows);
    QStringList expected;
    for (int n = 0; n < 450; ++n)
        expected.append(QStringLiteral("n%1").arg(n));
    EXPECT_EQ(ids(s.bookmarks()), expected);
    QTest::qWait(250);
    EXPECT_EQ(wanted.count(), 1);

    // Everything matching is loaded: nothing to take room for.
    s.setSearchText(QStringLiteral("\"post 7\""));
    await(s.reload());
    ASSERT_EQ(s.bookmarks().size(), s.totalMatching());
    QTest::qWait(250);
    EXPECT_EQ(wanted.count(), 1);
}

TEST_F(VisibleListTest, APageIsDroppedOnlyWhenAReloadOfAnotherListCameFirst)
{
    AppState::Timings timings = fastTimings();
    timings.searchDebounce = std::chrono::minutes(10);   // the typed text never reloads by itself here
    AppStateRoot& s = makeStateWithStore(timings);
    storeNumbered(450);
    const QList<Category> design{cat("design", "Design")};
    storeCategories(design);
    sql(QStringLiteral("UPDATE bookmark SET category_id = 'design'"));
    s.setCategories(design);
    s.setSidebarSelection(SidebarSelection::category("design"));
    await(s.reload());
    settle();
    ASSERT_EQ(s.bookmarks().size(), 150);
    const QList<Bookmark> firstPage = s.bookmarks();

    // A new subcategory changes the scope's query without a reload (adding a category reloads
    // nothing): the list on screen still takes its next pages.
    s.setCategories({design[0], cat("ui", "UI", 0, QStringLiteral("design"))});
    s.loadMoreIfNeeded(s.bookmarks()[140]);
    settle();
    ASSERT_EQ(s.bookmarks().size(), 300);

    // A page asked for while a reload of the same query is on its way no longer fits after it: the
    // reload starts the list again at 150 rows, and rows from offset 300 would leave a gap.
    QFuture<void> again = s.reload();
    s.loadMoreIfNeeded(s.bookmarks()[290]);
    await(again);
    settle();
    EXPECT_EQ(s.bookmarks(), firstPage);

    // A reload of another query lands before the page asked for the list it replaced: the page is
    // dropped.
    s.setSearchText(QStringLiteral("post 1"));
    QFuture<void> searched = s.reload();
    s.setSearchText(QString());
    s.loadMoreIfNeeded(s.bookmarks()[140]);
    await(searched);
    const QList<Bookmark> searchResult = s.bookmarks();
    EXPECT_LT(searchResult.size(), 150);
    settle();
    EXPECT_EQ(s.bookmarks(), searchResult);
}

TEST_F(VisibleListTest, TheCountsOfEverySwitchFollowTheLibrary)
{
    AppStateRoot& s = makeStateWithStore();
    const QList<Category> design{cat("design", "Design")};
    storeCategories(design);
    s.setCategories(design);
    storeNumbered(10);
    await(s.reload());

    // Switches to the category and back, with the library changed between some of them; every
    // reload's counts and rows are those of the library as it then is.
    struct Step {
        const char* change;
        std::function<void()> write;
        qint64 total, uncategorized, inDesign;
        QStringList designRows;
    };
    const Step steps[] = {
        {"nothing changed", [] {}, 10, 10, 0, {}},
        {"nothing changed, again", [] {}, 10, 10, 0, {}},
        {"three posts filed",
         [&] { sql(QStringLiteral("UPDATE bookmark SET category_id = 'design' WHERE id IN ('n2', 'n5', 'n7')")); },
         10,
         7,
         3,
         {"n2", "n5", "n7"}},
        {"two posts imported",
         [&] {
             Bookmark first = post("new1", -2, "new one");
             first.categoryId = QStringLiteral("design");
             store({first, post("new2", -1, "new two")});
         },
         12,
         8,
         4,
         {"new1", "n2", "n5", "n7"}},
        {"a filed post deleted",
         [&] { sql(QStringLiteral("DELETE FROM bookmark WHERE id = 'n5'")); },
         11,
         8,
         3,
         {"new1", "n2", "n7"}},
        {"nothing changed since", [] {}, 11, 8, 3, {"new1", "n2", "n7"}},
    };
    for (const Step& step : steps) {
        step.write();
        for (const SidebarSelection& selection : {SidebarSelection::category("design"), SidebarSelection::all()}) {
            QSignalSpy reloaded(&s, &AppState::reloaded);
            s.setSidebarSelection(selection);
            ASSERT_TRUE(test::waitUntil([&] { return reloaded.count() == 1; })) << step.change;
            EXPECT_EQ(s.counts().total, step.total) << step.change;
            EXPECT_EQ(s.counts().uncategorized, step.uncategorized) << step.change;
            EXPECT_EQ(s.counts().perCategory.value(QStringLiteral("design")), step.inDesign) << step.change;
            if (selection.kind == SidebarSelection::Kind::category) {
                EXPECT_EQ(ids(s.bookmarks()), step.designRows) << step.change;
                EXPECT_EQ(s.totalMatching(), step.designRows.size()) << step.change;
            } else {
                EXPECT_EQ(s.totalMatching(), step.total) << step.change;
            }
        }
    }
}

TEST_F(VisibleListTest, ASwitchOfTheSidebarCountsItsListFromTheSidebarCounts)
{
    AppStateRoot& s = makeStateWithStore();
    const QList<Category> categories{cat("design", "Design"), cat("ui", "UI", 0, QStringLiteral("design"))};
    storeCategories(categories);
    s.setCategories(categories);
    storeNumbered(10);
    sql(QStringLiteral("UPDATE bookmark SET category_id = 'design' WHERE id IN ('n1', 'n4')"));
    sql(QStringLiteral("UPDATE bookmark SET category_id = 'ui' WHERE id = 'n6'"));
    await(s.reload());

    // The statements that count posts in the file, as the store's trace reports them.
    static std::atomic<int> fileCounts;
    fileCounts = 0;
    onStore([](Database& db) {
        sqlite3_trace_v2(
            db.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void*, void* statement, void*) -> int {
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                if (sql && std::strncmp(sql, "SELECT COUNT(*) FROM bookmark", 29) == 0)
                    ++fileCounts;
                return 0;
            },
            nullptr);
    });
    struct Step {
        const char* name;
        SidebarSelection selection;
        ContentTab tab;
        qint64 total;
        int countedInFile;   // a list with a condition beyond its category is counted in the file
    };
    const Step steps[] = {
        {"a category with its subcategory", SidebarSelection::category("design"), ContentTab::all, 3, 0},
        {"a subcategory", SidebarSelection::category("ui"), ContentTab::all, 1, 0},
        {"the posts without a category", SidebarSelection::uncategorized(), ContentTab::all, 7, 0},
        {"every post", SidebarSelection::all(), ContentTab::all, 10, 0},
        {"a category's photos", SidebarSelection::category("design"), ContentTab::photos, 0, 1},
        {"a category's texts", SidebarSelection::category("design"), ContentTab::text, 3, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = fileCounts;
        QSignalSpy reloaded(&s, &AppState::reloaded);
        s.setContentTab(step.tab);
        s.setSidebarSelection(step.selection);
        ASSERT_TRUE(test::waitUntil([&] { return reloaded.count() == 1; }));
        EXPECT_EQ(fileCounts - before, step.countedInFile);
        EXPECT_EQ(s.totalMatching(), step.total);
        // The count the file gives.
        EXPECT_EQ(s.totalMatching(), onStore([query = s.currentQuery(0)](Database& db) {
                      db.forgetKeptReads();
                      return db.count(query);
                  }));
        onStore([](Database& db) { db.sidebarCounts(); });   // kept again, as the reload left them
    }
    onStore([](Database& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
}

TEST_F(VisibleListTest, BoardsComeWithTheirItemCounts)
{
    AppStateRoot& s = makeState();
    await(s.refreshBoards());   // no store: nothing happens
    EXPECT_TRUE(s.boards().isEmpty());

    makeStateWithStore();
    AppState& t = *state;
    store({post("a", 1), post("b", 2)});
    sql(QStringLiteral("INSERT INTO board (id, name, prompt, created_at) VALUES ('old', 'Old', NULL, 100), "
                       "('new', 'New', 'warm tones', 200)"));
    sql(QStringLiteral("INSERT INTO board_item (board_id, bookmark_id, sort_order) VALUES ('new', 'a', 0), "
                       "('new', 'b', 1)"));
    await(t.refreshBoards());
    ASSERT_EQ(t.boards().size(), 2);
    EXPECT_EQ(t.boards()[0].id, QStringLiteral("new"));
    EXPECT_EQ(t.boards()[0].prompt, QStringLiteral("warm tones"));
    EXPECT_EQ(t.boards()[1].id, QStringLiteral("old"));
    EXPECT_EQ(t.boardCounts(), (QHash<QString, int>{{"new", 2}, {"old", 0}}));

    sql(QStringLiteral("DELETE FROM board"));
    await(t.refreshBoards());
    EXPECT_TRUE(t.boards().isEmpty());
    EXPECT_TRUE(t.boardCounts().isEmpty());
}

}   // namespace
}   // namespace tallowpin

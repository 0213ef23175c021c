/*
 * Checks Database's pages, counts, sidebar counts and tag counts against an SQLite file in a
 * temporary folder, made anew for each test. One group of tests runs on six hand-placed posts
 * whose expected ids can be worked out on paper; the other fills 1300 computed posts and compares
 * the store's answers with those of the plain statements from ListQueryStatement. Tests of kept
 * reads share a pattern: read, write through this or another connection, read again, and compare
 * with a fresh Database on the same path. Where it matters whether the file was read at all, an
 * SQLite trace callback counts the statements. Writes made in a loop of cases add up, so the order
 * of the cases matters.
 */
#include "Database/Database.h"
#include "Database/ListQueryStatement.h"
#include "Database/SearchQueryParser.h"
#include "Database/UpsertResult.h"
#include "Models/Bookmark.h"
#include "support/TestRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <functional>

using namespace tallowpin;
using tallowpin::test::TempFolder;

namespace {

// Base for the fixture times, in seconds since the epoch. Tests write times as small offsets from
// it, so at(150) and a captured value of 150 are the same instant.
constexpr qint64 T = 1700000000;

QDateTime at(qint64 offset)
{
    return QDateTime::fromSecsSinceEpoch(T + offset, Qt::UTC);
}

// The type is what the media filter cases turn on: a photo is found as an image, a video and an
// animated_gif both as video.
MediaItem media(const char* type)
{
    return test::mediaItem(type, QStringLiteral("https://pbs.example/%1.jpg").arg(QLatin1String(type)));
}

// A post written as one row of literals. The rows fill the fields by position, so a field added
// here needs its value at the same place in each row. The char pointers do not own their text: the
// string behind them must live until bookmark() has copied it.
struct Post {
    const char* id;
    std::optional<qint64> created;   // offset from T; absent: placed by its capture time
    qint64 captured;
    qint64 likes;
    const char* handle;
    // Null for a post without a category.
    const char* category;
    QList<MediaItem> media;
    QList<LinkItem> links;
    const char* lang;
    const char* text;
    QStringList tags;
    QStringList vision;
};

// Turns a Post into the Bookmark the store takes. Absent values stay absent: without a created
// offset createdAt is left unset, so the store has to place the post by capturedAt, and a null
// category leaves categoryId unset instead of setting it to an empty string.
Bookmark bookmark(const Post& p)
{
    Bookmark b;
    b.id = p.id;
    b.url = QStringLiteral("https://x.example/status/%1").arg(QLatin1String(p.id));
    b.text = p.text;
    b.lang = QString(p.lang);
    if (p.created)
        b.createdAt = at(*p.created);
    b.capturedAt = at(p.captured);
    b.author.name = QStringLiteral("Name of %1").arg(QLatin1String(p.handle));
    b.author.handle = p.handle;
    b.media = p.media;
    b.links = p.links;
    b.likes = p.likes;
    if (p.category)
        b.categoryId = QString(p.category);
    b.tags = p.tags;
    b.visionLabels = p.vision;
    b.status = EnrichmentStatus::done;
    return b;
}

// Six posts: dates (creation, or capture when absent) 100, 200, 150, 300, 50, 400.
const Post fixture[] = {
    {"p1",
     100,
     1000,
     5,
     "Alice",
     "design",
     {media("photo")},
     {},
     "en",
     "Design tokens for product teams",
     {"ui", "design"},
     {}},
    {"p2",
     200,
     1000,
     50,
     "bob",
     "ui",
     {media("video")},
     {LinkItem{"https://t.co/a", "https://tokens.dev/x", "tokens.dev"}},
     "en",
     "Building a video player in Qt",
     {"video", "ui"},
     {}},
    {"p3", std::nullopt, 150, 1, "ALICE", nullptr, {}, {LinkItem{}}, "de", "Notizen zum Entwurf", {"ui"}, {}},
    {"p4",
     300,
     1000,
     20,
     "carol",
     "dev",
     {media("photo"), media("animated_gif")},
     {LinkItem{"s", "e", "d"}},
     "en",
     "Design systems and video docs",
     {"design", "design"},
     {}},
    {"p5", 50, 1000, 10, "alicex", "ml", {}, {}, "fr", "Apprentissage automatique", {}, {}},
    {"p6", 400, 1000, 0, "dave", nullptr, {}, {}, "en", "design", {}, {"ui"}},
};

// The test framework builds a new object for each test, and with it a new folder and file, so no
// test sees another's writes. Within one test the writes stay.
class DatabaseQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<Database>(folder.filePath("library.sqlite"));
        // ui is a child of design; dev and ml stand at the top level. The posts fall one to each:
        // p1 in design, p2 in ui, p4 in dev, p5 in ml, which leaves p3 and p6 uncategorized.
        db->saveCategory(Category{"design", "Design", "folder", "#111111", false, 0, std::nullopt});
        db->saveCategory(Category{"ui", "UI", "folder", "#111111", false, 0, QString("design")});
        db->saveCategory(Category{"dev", "Development", "folder", "#111111", false, 1, std::nullopt});
        db->saveCategory(Category{"ml", "Machine Learning", "folder", "#111111", false, 2, std::nullopt});
        QList<Bookmark> posts;
        for (const Post& p : fixture)
            posts.append(bookmark(p));
        db->upsert(posts);
        db->createBoard(Board{"board", "Board", std::nullopt, at(0)});
        // p5 is added first although p1 is newer. The board page expected further down is p1, p5,
        // which shows that it follows the sort order and not the order of adding.
        db->addToBoard("board", {"p5", "p1"});
    }

    // Keeps the order of the page, so a comparison with an expected list checks the order as well
    // as which posts are there.
    QStringList ids(const BookmarkQuery& query)
    {
        QStringList out;
        for (const Bookmark& b : db->fetch(query))
            out.append(b.id);
        return out;
    }

    // Declared before db and so destroyed after it: the connection is closed before the folder
    // goes away.
    TempFolder folder;
    std::unique_ptr<Database> db;
};

// Starts from a default query and lets the caller change only the fields that matter, so that a
// query can be written inside a table of cases.
template <typename F>
BookmarkQuery with(F change)
{
    BookmarkQuery q;
    change(q);
    return q;
}

}   // namespace

// Runs each query both as a page and as a count. Six posts fit within the default limit, so the
// count must equal the number of ids on the page, and a condition applied in one statement but not
// in the other shows up here.
TEST_F(DatabaseQueries, PagesAndCountsAgreeForEveryCondition)
{
    struct Case {
        const char* name;
        BookmarkQuery query;
        QStringList expected;
    };
    // The recent order follows from the dates 400, 300, 200, 150, 100 and 50: p6, p4, p2, p3, p1,
    // p5. The popular order follows from the likes 50, 20, 10, 5, 1 and 0: p2, p4, p5, p1, p3, p6.
    // A case that sets no sort expects its ids in the recent order.
    const Case cases[] = {
        {"everything, recent", BookmarkQuery(), {"p6", "p4", "p2", "p3", "p1", "p5"}},
        {"oldest", with([](BookmarkQuery& q) { q.sort = SortOrder::oldest; }), {"p5", "p1", "p3", "p2", "p4", "p6"}},
        {"popular", with([](BookmarkQuery& q) { q.sort = SortOrder::popular; }), {"p2", "p4", "p5", "p1", "p3", "p6"}},
        {"relevance without text is recent",
         with([](BookmarkQuery& q) { q.sort = SortOrder::relevance; }),
         {"p6", "p4", "p2", "p3", "p1", "p5"}},
        // In the text (weight 10) before in a link (weight 3), though the link's post is newer.
        {"relevance",
         with([](BookmarkQuery& q) {
             // p1 has the word in its text and p2 only in its link to tokens.dev. The same match
             // therefore gives p1, p2 by relevance and p2, p1 by date in the case after this one.
             q.ftsQuery = "\"tokens\"*";
             q.sort = SortOrder::relevance;
         }),
         {"p1", "p2"}},
        {"text, recent", with([](BookmarkQuery& q) { q.ftsQuery = "\"tokens\"*"; }), {"p2", "p1"}},
        {"prefix", with([](BookmarkQuery& q) { q.ftsQuery = "\"desig\"*"; }), {"p6", "p4", "p1"}},
        {"phrase", with([](BookmarkQuery& q) { q.ftsQuery = "\"video player\""; }), {"p2"}},
        {"two items: both required", with([](BookmarkQuery& q) { q.ftsQuery = "\"design\"* \"video\"*"; }), {"p4"}},
        {"author, any case, whole value", with([](BookmarkQuery& q) { q.authorHandle = "alice"; }), {"p3", "p1"}},
        {"image", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::image; }), {"p4", "p1"}},
        {"video", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::video; }), {"p4", "p2"}},
        {"any media", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::anyMedia; }), {"p4", "p2", "p1"}},
        {"link", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::link; }), {"p4", "p2", "p3"}},
        {"text only keeps links",
         with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::textOnly; }),
         {"p6", "p3", "p5"}},
        {"after is inclusive, by capture when not created",
         with([](BookmarkQuery& q) { q.after = at(150); }),
         {"p6", "p4", "p2", "p3"}},
        {"before is exclusive", with([](BookmarkQuery& q) { q.before = at(150); }), {"p1", "p5"}},
        {"date range",
         with([](BookmarkQuery& q) {
             // The range is half open: p1 at exactly 100 is in, p2 at exactly 200 is out, and p3,
             // which has no creation date, falls inside by its capture time of 150.
             q.after = at(100);
             q.before = at(200);
         }),
         {"p3", "p1"}},
        {"category subtree",
         with([](BookmarkQuery& q) {
             // Any one of the listed ids is enough: p1 is filed in design and p2 in ui.
             q.categoryIds = QStringList{"design", "ui"};
         }),
         {"p2", "p1"}},
        {"empty category list",
         with([](BookmarkQuery& q) { q.categoryIds = QStringList(); }),
         {"p6", "p4", "p2", "p3", "p1", "p5"}},
        {"uncategorized", with([](BookmarkQuery& q) { q.uncategorizedOnly = true; }), {"p6", "p3"}},
        {"uncategorized and a category",
         with([](BookmarkQuery& q) {
             // Conditions are joined by "and", so these two exclude each other and the page is
             // empty.
             q.uncategorizedOnly = true;
             q.categoryIds = QStringList{"design"};
         }),
         {}},
        {"board", with([](BookmarkQuery& q) { q.boardId = "board"; }), {"p1", "p5"}},
        {"board and text",
         with([](BookmarkQuery& q) {
             // p5 is on the board but lacks the word, p4 and p6 have the word but are not on the
             // board, which leaves p1.
             q.boardId = "board";
             q.ftsQuery = "\"design\"*";
         }),
         {"p1"}},
        {"language", with([](BookmarkQuery& q) { q.lang = "de"; }), {"p3"}},
        {"a rejected match expression is an empty page", with([](BookmarkQuery& q) { q.ftsQuery = "\"open"; }), {}},
        {"and another", with([](BookmarkQuery& q) { q.ftsQuery = "AND"; }), {}},
    };
    // The last two queries of the table are not valid full text expressions. fetch has to answer
    // them with an empty page and count with zero; an exception would end the test.
    for (const Case& c : cases) {
        EXPECT_EQ(ids(c.query), c.expected) << c.name;
        EXPECT_EQ(db->count(c.query), c.expected.size()) << c.name;
    }
}

// Walks the six posts two at a time, at offsets 0, 2, 4 and 6. The last offset lies past the end
// and must add nothing, and the joined pages must show each post once, in the order of the whole
// list.
TEST_F(DatabaseQueries, PagesSliceTheOrder)
{
    BookmarkQuery q;
    q.limit = 2;
    QStringList seen;
    for (q.offset = 0; q.offset < 8; q.offset += 2)
        seen += ids(q);
    EXPECT_EQ(seen, (QStringList{"p6", "p4", "p2", "p3", "p1", "p5"}));
    q.limit = 1;
    q.offset = 3;
    EXPECT_EQ(ids(q), QStringList{"p3"});
    EXPECT_EQ(db->count(q), 6);   // the count ignores the slice

    // A page reads the whole post back.
    BookmarkQuery one;
    // p1, p2, p4 and p6 are in English, and p1 at offset 100 is the oldest of them. Whole
    // Bookmarks are compared here, so a field lost while reading a page is noticed, which a list
    // of ids would not show.
    one.lang = "en";
    one.sort = SortOrder::oldest;
    one.limit = 1;
    EXPECT_EQ(db->fetch(one), QList<Bookmark>{*db->fetchOne("p1")});
}

// Takes search text through the parser and on to the store, so that the two are checked to agree
// on what a term means.
TEST_F(DatabaseQueries, SearchTextThroughTheStore)
{
    // The parser needs the stored categories to make sense of an "in:" term. in:design finds p2 as
    // well as p1 because ui is a child of design, while in:ui leaves p1 out.
    const SearchQueryParser::ParseContext context{db->categories()};
    struct Case {
        const char* text;
        QStringList expected;
    };
    // Letter case in a value does not matter: CAROL finds carol and EN finds en. from:@alice finds
    // p3, whose handle is ALICE without the @; p1 is by Alice too but has no link. The quoted
    // words must stand next to each other, as they do in p4.
    const Case cases[] = {
        {"design from:CAROL", {"p4"}},
        {"in:design", {"p2", "p1"}},
        {"in:ui has:video", {"p2"}},
        {"is:uncategorized", {"p6", "p3"}},
        {"from:@alice has:link", {"p3"}},
        {"\"video docs\" lang:EN", {"p4"}},
        {"video -x", {"p2"}},   // no negation: "-x" is a word, found in a link of p2
    };
    for (const Case& c : cases) {
        BookmarkQuery q = SearchQueryParser::parse(c.text, context);
        EXPECT_EQ(ids(q), c.expected) << c.text;
        EXPECT_EQ(db->count(q), c.expected.size()) << c.text;
    }
}

// Design counts 1, its own p1, and not 2 with p2 from its child ui. The two uncategorized posts
// are p3 and p6.
TEST_F(DatabaseQueries, SidebarCountsAreDirect)
{
    SidebarCounts expected;
    expected.total = 6;
    expected.uncategorized = 2;
    expected.perCategory = {{"design", 1}, {"ui", 1}, {"dev", 1}, {"ml", 1}};
    EXPECT_EQ(db->sidebarCounts(), expected);

    db->eraseAllBookmarks();
    // With no posts left the counts must equal a default SidebarCounts, so perCategory has to be
    // empty and not filled with zeros.
    EXPECT_EQ(db->sidebarCounts(), SidebarCounts());
}

TEST_F(DatabaseQueries, RepeatedPagesAndCountsFollowEveryWrite)
{
    // The same reads asked for again are answered from memory until something is written; after each
    // kind of write they give what a fresh connection to the file reads.
    const QString path = folder.filePath("library.sqlite");
    const SearchQueryParser::ParseContext context{db->categories()};
    // Chosen so that different writes touch different pages: the whole list, two categories, a
    // board, a text search and a second page of two rows.
    const BookmarkQuery queries[] = {
        BookmarkQuery(),
        with([](BookmarkQuery& q) {
            q.categoryIds = QStringList{"design", "ui"};
        }),
        with([](BookmarkQuery& q) { q.boardId = "board"; }),
        SearchQueryParser::parse("design", context),
        with([](BookmarkQuery& q) {
            q.limit = 2;
            q.offset = 2;
        }),
    };
    struct Change {
        const char* name;
        std::function<void()> write;
    };
    // Dated 500, past p6 at 400, so it goes to the top of the recent order and pushes the rest
    // down: the page at offset 2 changes from p2, p3 to p4, p2.
    Post newer = fixture[0];
    newer.id = "p7";
    newer.created = 500;
    newer.text = "Design notes";
    // The writes run one after another on the same library, so each case starts from what the last
    // one left. Two of them reach the rows without any of db's own methods for posts: one by plain
    // SQL through run(), one through another connection. Kept pages must be dropped for those as
    // well.
    const Change changes[] = {
        {"a new post", [&] { db->upsert({bookmark(newer)}); }},
        {"a post filed elsewhere", [&] { db->setCategory(QStringLiteral("p1"), QStringLiteral("ml")); }},
        {"a post added to a board", [&] { db->addToBoard("board", {"p6"}); }},
        {"a post's text edited", [&] { db->run("UPDATE bookmark SET text = 'about kites' WHERE id = 'p6'"); }},
        {"another connection's write",
         [&] {
             // Opened for this one write and closed at the closing brace. db takes no part in it
             // and can learn of the change only from the file.
             Database other(path);
             other.run("UPDATE bookmark SET category_id = 'design' WHERE id = 'p3'");
         }},
        {"a post deleted", [&] { db->deleteBookmarks({"p4"}); }},
        {"every post erased", [&] { db->eraseAllBookmarks(); }},
    };
    for (const Change& change : changes) {
        QList<QList<Bookmark>> before;
        for (const BookmarkQuery& query : queries) {
            before.append(db->fetch(query));
            EXPECT_EQ(db->fetch(query), before.last()) << change.name;   // asked again, nothing written
        }
        const SidebarCounts countsBefore = db->sidebarCounts();
        EXPECT_EQ(db->sidebarCounts(), countsBefore) << change.name;

        change.write();
        // Opened after the write and gone before the next round, so it cannot hold a page from an
        // earlier case.
        Database fresh(path);
        // Guards against a case that passes because its write changed nothing. One differing page
        // is enough: adding p6 to the board needs to show only on the board's page.
        bool seen = false;
        for (qsizetype n = 0; n < qsizetype(std::size(queries)); ++n) {
            const QList<Bookmark> page = db->fetch(queries[n]);
            EXPECT_EQ(page, fresh.fetch(queries[n])) << change.name << " / query " << n;
            seen = seen || page != before[n];
        }
        EXPECT_TRUE(seen) << change.name << ": the write changes some page";
        EXPECT_EQ(db->sidebarCounts(), fresh.sidebarCounts()) << change.name;
    }
}

TEST_F(DatabaseQueries, APageTakenOverByItsCallerLeavesTheKeptPageWhole)
{
    // A caller may move the rows out of the page it was given (the list appends them so); the same
    // page asked for again still has every row.
    const BookmarkQuery everything;
    QList<Bookmark> first = db->fetch(everything);
    // Copied element by element. A plain copy of the list would share its storage with first, and
    // the isDetached check below would then fail because of the test itself.
    const QList<Bookmark> expected(first.cbegin(), first.cend());
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(first.isDetached());
    QList<Bookmark> taken;
    // QList moves the elements out of an rvalue list whose storage is not shared and copies them
    // otherwise. Only because first is detached does it really give up its rows here, which is
    // what the kept page has to survive.
    taken.append(std::move(first));
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(db->fetch(everything), expected);
}

// Checks both directions: a page kept from before the transaction must not answer inside it, and a
// page read inside must not answer after the rollback, when its rows never became part of the
// library.
TEST_F(DatabaseQueries, ReadsInsideATransactionAreNeverKept)
{
    const BookmarkQuery everything;
    const QList<Bookmark> before = db->fetch(everything);
    const SidebarCounts countsBefore = db->sidebarCounts();
    {
        Database::Transaction transaction(*db);
        // The oldest post becomes the newest, and uncategorized.
        db->run("UPDATE bookmark SET created_at = created_at + 1000, category_id = NULL WHERE id = 'p5'");
        // p5 has moved from offset 50 to 1050, past p6 at 400, so it must now lead the recent
        // order.
        const QList<Bookmark> inside = db->fetch(everything);
        ASSERT_FALSE(inside.isEmpty());
        EXPECT_EQ(inside.first().id, "p5");
        EXPECT_EQ(db->fetch(everything), inside);
        // p5 was filed in ml, so the uncategorized posts go from 2 to 3. The counts are read twice
        // because a repeated read is the one that a kept value would answer.
        EXPECT_EQ(db->sidebarCounts().uncategorized, countsBefore.uncategorized + 1);
        EXPECT_EQ(db->sidebarCounts().uncategorized, countsBefore.uncategorized + 1);
    }   // rolled back
    EXPECT_EQ(db->fetch(everything), before);
    EXPECT_EQ(db->sidebarCounts(), countsBefore);
}

TEST_F(DatabaseQueries, TheWholeListIsCountedByTheSidebarCountsWhileTheyHold)
{
    // The statements that count posts in the file, as the trace reports them.
    int fileCounts = 0;
    // SQLite calls this when a statement starts to run on db's connection and passes the prepared
    // statement as the third argument. The fresh connections opened below are not traced, so their
    // reads leave the number alone.
    sqlite3_trace_v2(
        db->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) -> int {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            // Only the first 29 characters are compared, the whole length of the literal, so a
            // count with a condition after the table name is included.
            if (sql && std::strncmp(sql, "SELECT COUNT(*) FROM bookmark", 29) == 0)
                ++*static_cast<int*>(context);
            return 0;
        },
        &fileCounts);
    const QString path = folder.filePath("library.sqlite");
    // A copy of p1 under a new id. With an id already stored the merge would leave the number of
    // posts as it was.
    Post newer = fixture[0];
    newer.id = "p7";
    const BookmarkQuery everything;
    const BookmarkQuery filed = with([](BookmarkQuery& q) { q.categoryIds = QStringList{"design", "ui"}; });
    struct Case {
        const char* name;
        std::function<void()> between;   // after the counts were read, before the list is counted
        bool fromCounts;                 // the whole list counted without a count of the file
    };
    // The cases build on each other: the library holds 6 posts, then 7, 6, 5 and finally none.
    const Case cases[] = {
        {"nothing written", [] {}, true},
        {"a new post", [&] { db->upsert({bookmark(newer)}); }, false},
        {"a post deleted", [&] { db->deleteBookmarks({"p4"}); }, false},
        {"another connection's write", [&] { Database(path).deleteBookmarks({"p2"}); }, false},
        {"every post erased", [&] { db->eraseAllBookmarks(); }, false},
    };
    // Inside a transaction nothing kept is used: the count sees the transaction's own writes.
    const qint64 outside = db->sidebarCounts().total;
    {
        // The sidebar counts read just above say 6. The count in here has to be 5, and 6 again
        // once the transaction has rolled back.
        Database::Transaction transaction(*db);
        db->run("DELETE FROM bookmark WHERE id = 'p1'");
        EXPECT_EQ(db->count(everything), outside - 1);
    }
    EXPECT_EQ(db->count(everything), outside);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the kept counts current before the case's write, so that a right count without a
        // statement on the file can only have come from them.
        db->sidebarCounts();
        c.between();
        const int before = fileCounts;
        const qint64 counted = db->count(everything);
        EXPECT_EQ(fileCounts - before, c.fromCounts ? 0 : 1);
        Database fresh(path);
        EXPECT_EQ(counted, fresh.count(everything));
        EXPECT_EQ(counted, fresh.sidebarCounts().total);
        // A list with a condition is counted in the file.
        const int beforeFiled = fileCounts;
        // Only the count made by db is traced, so a single statement is expected although two
        // connections count.
        EXPECT_EQ(db->count(filed), fresh.count(filed));
        EXPECT_EQ(fileCounts - beforeFiled, 1);
    }
    // Takes the callback off while fileCounts still exists. The connection is closed only after
    // the test body has returned and its locals are gone.
    sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
}

TEST_F(DatabaseQueries, TheCountsOfCategoriesAreTakenFromTheSidebarCountsWhileTheyHold)
{
    // Each query's count as the file gives it, and whether the sidebar counts give it.
    struct Case {
        const char* name;
        BookmarkQuery query;
        bool fromCounts;
    };
    // The sidebar counts know a post's category and nothing more, so they can answer only for
    // queries whose conditions are categories or the lack of one. Sort, limit and offset do not
    // change a count. An empty list is no condition, a category named twice counts once, so ml
    // with ml gives 1 at first and not 2, and a category without posts gives 0.
    const Case cases[] = {
        {"every post", BookmarkQuery(), true},
        {"an empty category list", with([](BookmarkQuery& q) { q.categoryIds = QStringList(); }), true},
        {"one category", with([](BookmarkQuery& q) { q.categoryIds = QStringList{"dev"}; }), true},
        {"a category and its subcategory", with([](BookmarkQuery& q) {
             q.categoryIds = QStringList{"design", "ui"};
         }),
         true},
        {"a category named twice", with([](BookmarkQuery& q) {
             q.categoryIds = QStringList{"ml", "ml"};
         }),
         true},
        {"a category without posts", with([](BookmarkQuery& q) { q.categoryIds = QStringList{"nowhere"}; }), true},
        {"no category", with([](BookmarkQuery& q) { q.uncategorizedOnly = true; }), true},
        {"no category, an empty category list", with([](BookmarkQuery& q) {
             q.uncategorizedOnly = true;
             q.categoryIds = QStringList();
         }),
         true},
        {"a category's page further down, oldest first", with([](BookmarkQuery& q) {
             q.categoryIds = QStringList{"design", "ui"};
             q.sort = SortOrder::oldest;
             q.limit = 1;
             q.offset = 1;
         }),
         true},
        {"no category and a category", with([](BookmarkQuery& q) {
             // No post can meet both conditions. The count is 0, but it is left to the file and
             // not worked out from the kept counts.
             q.uncategorizedOnly = true;
             q.categoryIds = QStringList{"design"};
         }),
         false},
        {"a category with a tab", with([](BookmarkQuery& q) {
             q.categoryIds = QStringList{"design", "ui"};
             q.mediaFilter = MediaFilter::video;
         }),
         false},
        {"a category with text", with([](BookmarkQuery& q) {
             q.categoryIds = QStringList{"design"};
             q.ftsQuery = "\"design\"*";
         }),
         false},
        {"a category with an author", with([](BookmarkQuery& q) {
             q.categoryIds = QStringList{"design"};
             q.authorHandle = "alice";
         }),
         false},
        {"a category with a language", with([](BookmarkQuery& q) {
             q.categoryIds = QStringList{"ui"};
             q.lang = "en";
         }),
         false},
        {"a category with dates", with([](BookmarkQuery& q) {
             q.categoryIds = QStringList{"design"};
             q.after = at(0);
         }),
         false},
        {"a board", with([](BookmarkQuery& q) { q.boardId = "board"; }), false},
    };
    const QString path = folder.filePath("library.sqlite");
    // A copy of p2, filed in ui. Merging it raises ui from 1 to 2, and design together with ui
    // from 2 to 3, which the counts carried over the merge must show.
    Post newer = fixture[1];
    newer.id = "p7";
    // Nothing is kept before the counts are read, nor after a write until they are read again, but
    // for a merge of new posts, which brings them up to date.
    for (const Case& c : cases)
        EXPECT_EQ(db->keptCount(c.query), std::nullopt) << c.name;
    struct Write {
        std::function<void()> write;
        bool carried;   // the counts kept from before it are brought up to date over it
    };
    // The first entry writes nothing. It shows that no counts are kept until they have been asked
    // for.
    const Write writes[] = {
        {[] {}, true},
        {[&] { db->upsert({bookmark(newer)}); }, true},
        {[&] { db->setCategory(QStringLiteral("p3"), QStringLiteral("ml")); }, false},
        {[&] { Database(path).deleteBookmarks({"p1"}); }, false},
    };
    // Runs the defining count on a connection of its own, so nothing kept by db can take part. No
    // count can be -1, so a statement that gives no row stands out.
    const auto inFile = [&](const BookmarkQuery& query) {
        Database fresh(path);
        const ListQueryStatement defining = ListQueryStatement::count(query);
        qint64 count = -1;
        fresh.forEachRow(defining.sql, defining.values,
                         [&](const Database::Statement& row) { count = Database::columnInt(row, 0).value_or(-1); });
        return count;
    };
    // False during the first round only: no sidebar counts have been read by then, so there is
    // nothing to carry even though that write is marked as carried.
    bool read = false;
    for (const Write& write : writes) {
        write.write();
        for (const Case& c : cases) {
            if (read && write.carried && c.fromCounts)
                EXPECT_EQ(db->keptCount(c.query), inFile(c.query)) << c.name;
            else
                EXPECT_EQ(db->keptCount(c.query), std::nullopt) << c.name;
        }
        // Must come after the checks above. Reading the counts makes them current again and would
        // hide whether the write had carried them or dropped them.
        db->sidebarCounts();
        read = true;
        for (const Case& c : cases) {
            const qint64 counted = inFile(c.query);
            if (c.fromCounts)
                EXPECT_EQ(db->keptCount(c.query), counted) << c.name;
            else
                EXPECT_EQ(db->keptCount(c.query), std::nullopt) << c.name;
            EXPECT_EQ(db->count(c.query), counted) << c.name;
        }
    }
    // Inside a transaction nothing kept is used.
    Database::Transaction transaction(*db);
    db->run("DELETE FROM bookmark WHERE id = 'p2'");
    // The counts read in the last round still include p2 in ui. Handing them out here would miss
    // the transaction's own delete.
    EXPECT_EQ(db->keptCount(with([](BookmarkQuery& q) { q.categoryIds = QStringList{"ui"}; })), std::nullopt);
}

TEST_F(DatabaseQueries, APageIsReadFromOneStateOfTheLibrary)
{
    // Another connection changes the library while the page is being read, right after its order was
    // read: every row of the page is still the one of the library as the page began.
    const QString path = folder.filePath("library.sqlite");
    struct Write {
        const char* name;
        const char* sql;
    };
    // In the recent order p3 is the fourth row and p5 the last, while the write happens at the
    // first lookup of a row. The changed post is therefore still to be read when its row changes
    // in the file.
    const Write writes[] = {
        {"a post of the page deleted", "DELETE FROM bookmark WHERE id = 'p3'"},
        {"a post of the page edited", "UPDATE bookmark SET text = 'edited', likes = 99 WHERE id = 'p5'"},
    };
    const BookmarkQuery everything;
    for (const Write& write : writes) {
        SCOPED_TRACE(write.name);
        const QList<Bookmark> before = Database(path).fetch(everything);
        // The default limit must not cut the page short, or the changed post might not be on it at
        // all.
        ASSERT_EQ(before.size(), db->sidebarCounts().total);
        // Reaches the callback through a plain pointer, because a lambda that is passed as a C
        // function pointer cannot capture anything.
        struct Context {
            QString path;
            const char* sql;
            bool written = false;
        } context{path, write.sql};
        sqlite3_trace_v2(
            db->handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* data, void* statement, void*) -> int {
                auto* context = static_cast<Context*>(data);
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                // The first post of the page looked up by its rowid.
                if (!context->written && sql && std::strstr(sql, "WHERE b.rowid = ?")) {
                    // Set before the write, so that the lookups of the page's other rows do not
                    // repeat it.
                    context->written = true;
                    Database(context->path).run(QString::fromUtf8(context->sql));
                }
                return 0;
            },
            &context);
        db->forgetKeptReads();   // read from the file, not the page kept from the last case
        const QList<Bookmark> page = db->fetch(everything);
        // Removed before the checks below: a failed ASSERT leaves the test at once, and the
        // callback would still point at a context that no longer exists.
        sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
        // If the store looked its rows up with other wording, the callback would never write and
        // the comparison below would hold without having tested anything.
        ASSERT_TRUE(context.written);
        EXPECT_EQ(page, before);
        // A transaction left open by the read would hold db to the old state of the library and
        // spoil the reads that follow.
        EXPECT_FALSE(db->inTransaction());
        // Read again, the page is the library as it is now.
        EXPECT_EQ(db->fetch(everything), Database(path).fetch(everything));
        EXPECT_NE(db->fetch(everything), before);
    }
}

TEST_F(DatabaseQueries, TheSidebarCountsOfAMergeOfNewPostsAreCarriedOverItOnlyWhenNothingElseWrote)
{
    // The walks of the category index that read the counts from the file, and the counts of the whole
    // list in the file, as the trace reports them.
    struct FileReads {
        int walks = 0;
        int counts = 0;
    } reads;
    sqlite3_trace_v2(
        db->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) -> int {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            auto* seen = static_cast<FileReads*>(context);
            if (sql && std::strncmp(sql, "SELECT category_id, COUNT(*) FROM bookmark GROUP BY", 51) == 0)
                ++seen->walks;
            else if (sql && std::strncmp(sql, "SELECT COUNT(*) FROM bookmark", 29) == 0)
                ++seen->counts;
            return 0;
        },
        &reads);
    const QString path = folder.filePath("library.sqlite");
    int serial = 0;
    // A post not stored yet, filed in `category` (none: nullptr).
    const auto fresh = [&serial](const char* category) {
        Post p = fixture[0];
        // The ids run n1, n2 and so on and never meet p1 to p6, so each call gives a post that is
        // new to the library. p only points into this array, which lives until bookmark() has
        // copied the id.
        const QByteArray id = "n" + QByteArray::number(++serial);
        p.id = id.constData();
        p.category = category;
        return bookmark(p);
    };
    // Gives a fixture post again under its own id with other text, so that a merge meets a row
    // already stored, which must not be counted a second time.
    const auto known = [](const char* id, const char* text) {
        for (const Post& p : fixture)
            if (QByteArray(p.id) == id) {
                Bookmark b = bookmark(p);
                b.text = text;
                return b;
            }
        return Bookmark();
    };
    // The enrichment's final write of `id`, filing it in `category` over the filing read before
    // (none given: written whatever the stored filing).
    const auto enriched = [&](const char* id, const std::optional<QString>& category,
                              const std::optional<Database::Filing>& filedAs = std::nullopt) {
        db->saveEnrichment(id, std::nullopt, category, 0.8, {}, std::nullopt, EnrichmentStatus::done,
                           category ? std::optional<QString>(QStringLiteral("ai")) : std::nullopt, {},
                           QStringLiteral("fm"), filedAs);
    };
    struct Case {
        const char* name;
        std::function<void()> before;   // after the counts were read, before the merge
        std::function<void()> merge;
        bool carried;                    // the next counts come without a walk of the file
        const char* trigger = nullptr;   // made before the counts are read
    };
    // Carried means that the kept counts were adjusted by the write's own changes. In the first
    // case four new posts add 2 to design, 1 to ml, 1 to the uncategorized and 4 to the total. The
    // loop compares the result with the file, so a wrong adjustment fails just as a needless walk
    // does. The cases share one library, each starting from what the earlier ones left.
    const Case cases[] = {
        {"new posts, filed and not", [] {},
         [&] {
             db->upsert({fresh("design"), fresh(nullptr), fresh("design"), fresh("ml")});
         },
         true},
        {"a new post and a known one", [] {},
         [&] {
             // Only the post in ui may add to the counts. p3 is stored already and has no category
             // on either side.
             db->upsert({known("p3", "Neue Notizen"), fresh("ui")});
         },
         true},
        {"a post sent twice", [] {},
         [&] {
             // The same id twice in one merge has to raise dev by one, not by two.
             Bookmark twice = fresh("dev");
             db->upsert({twice, twice});
         },
         true},
        {"batches together", [] {},
         [&] {
             db->upsertBatches({{fresh(nullptr)}, {fresh("dev"), fresh("ml")}});
         },
         true},
        {"a batch that fails", [] {},
         [&] {
             // Nothing is caught here, so upsertBatches must not throw when a batch fails.
             // Whatever has been stored by then, the next counts are to come from the file.
             db->upsertBatches({{fresh("dev")}, {fresh("no such category")}});
         },
         false},
        {"a merge that fails halfway", [] {},
         [&] {
             // Unlike upsertBatches, a plain upsert may throw on the missing category. The
             // exception stops here so that the loop can go on to check the counts after the
             // failure.
             try {
                 db->upsert({fresh("ui"), fresh("no such category"), fresh(nullptr)});
             } catch (const DatabaseError&) {
             }
         },
         false},
        {"the enrichment's writes beside the filing before",
         [&] {
             // These writes change other fields of stored posts and never the category, so the
             // kept counts stay right and can still be carried over the merge that follows.
             db->updateStatus("p1", EnrichmentStatus::processing);
             db->updateMedia("p3", {media("photo")});
             const float print[] = {0.5f, 0.25f};
             db->setFeaturePrint("p2", print, 0.5f);
             db->setEmbedding("p4", print);
             db->setPivot("p3", "Notes on the draft");
             db->setTranscript("p2", "A player in Qt");
         },
         [&] { db->upsert({fresh("dev")}); }, true},
        // The enrichment's final write moves its post from one count to another.
        {"the enrichment's filing of a post without a category", [] {},
         [&] {
             // The filing handed in is empty and p6 is stored without a category, so the two agree
             // and the post goes from the uncategorized to ml with the total unchanged.
             enriched("p6", QStringLiteral("ml"), Database::Filing{std::nullopt, std::nullopt});
         },
         true},
        {"the enrichment's filing into another category", [] {}, [&] { enriched("p1", QStringLiteral("dev")); }, true},
        {"the enrichment's filing into none", [] {}, [&] { enriched("p4", std::nullopt); }, true},
        {"the enrichment's filing into a category that is gone", [] {},
         [&] { enriched("p5", QStringLiteral("no such category")); }, true},
        {"the enrichment's filing of a post filed by hand meanwhile", [] {},
         [&] {
             // p2 is stored in ui, so the empty filing handed in is not what the file holds.
             // Whether or not the write files the post anew, the carried counts must agree with
             // the file.
             enriched("p2", QStringLiteral("ml"), Database::Filing{std::nullopt, std::nullopt});
         },
         true},
        {"the enrichment's write of a post that is gone", [] {}, [&] { enriched("gone", QStringLiteral("ml")); }, true},
        {"the enrichment's filing after another connection's write", [&] { Database(path).deleteBookmarks({"p1"}); },
         [&] { enriched("p3", QStringLiteral("ui")); }, false},
        {"another connection's write before", [&] { Database(path).deleteBookmarks({"p2"}); },
         [&] { db->upsert({fresh("design")}); }, false},
        {"this connection's write before", [&] { db->deleteBookmarks({"p4"}); }, [&] { db->upsert({fresh("design")}); },
         false},
        {"a trigger of the file that writes rows", [] {}, [&] { db->upsert({fresh("design")}); }, false,
         "CREATE TRIGGER writes_too AFTER INSERT ON bookmark BEGIN UPDATE bookmark SET category_id = NULL "
         "WHERE id = (SELECT id FROM bookmark WHERE category_id IS NOT NULL ORDER BY id LIMIT 1); END"},
        {"a trigger of the connection that writes rows", [] {}, [&] { db->upsert({fresh(nullptr)}); }, false,
         "CREATE TEMP TRIGGER writes_too AFTER INSERT ON main.bookmark BEGIN UPDATE bookmark SET category_id = 'ml' "
         "WHERE id = (SELECT id FROM bookmark WHERE category_id IS NULL ORDER BY id LIMIT 1); END"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each trigger refiles a stored post when a new one is inserted. A post merged into design
        // then adds one there while another post loses its category, so adding up the merged posts
        // alone would give wrong counts. The trigger is made before the counts are read, so that
        // its creation is not itself the write that makes them out of date.
        if (c.trigger)
            db->execRaw(c.trigger);
        db->sidebarCounts();
        c.before();
        c.merge();
        // Taken after the merge, so that statements run by the merge itself are not mistaken for
        // reads made by sidebarCounts.
        const FileReads before = reads;
        const SidebarCounts counts = db->sidebarCounts();
        EXPECT_EQ(reads.walks - before.walks, c.carried ? 0 : 1);
        EXPECT_EQ(counts, Database(path).sidebarCounts());
        // Beside the counts the whole list is their total; counted alone it is counted in the file
        // unless the counts were read there.
        EXPECT_EQ(db->count(BookmarkQuery(), counts), counts.total);
        EXPECT_EQ(reads.counts - before.counts, 0);
        EXPECT_EQ(db->count(BookmarkQuery()), counts.total);
        EXPECT_EQ(reads.counts - before.counts, c.carried ? 1 : 0);
        // Counted after the checks on the trace, since this count may run a statement of its own.
        const BookmarkQuery filed = with([](BookmarkQuery& q) { q.categoryIds = QStringList{"design"}; });
        EXPECT_EQ(db->count(filed, counts), Database(path).count(filed));
        // Without this the trigger would go on changing rows in the cases that follow.
        db->execRaw("DROP TRIGGER IF EXISTS writes_too");
    }
    sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
}

// design comes once from p1 and twice from p4, ui once each from p1, p2 and p3. At 3 each, the
// text decides and design goes first. The ui on p6 is a vision label and does not count.
TEST_F(DatabaseQueries, TagCountsMostUsedFirstThenByText)
{
    // "design" twice on p4 counts twice; vision labels are not tags.
    const QList<TagCount> expected{{"design", 3}, {"ui", 3}, {"video", 1}};
    EXPECT_EQ(db->tagCounts(), expected);

    // A post whose stored list is not JSON adds nothing and does not empty the list.
    db->execRaw("UPDATE bookmark SET tags_json = 'not json' WHERE id = 'p4'");
    // Without the two entries of p4, design falls from 3 to 1 and ui takes the lead.
    EXPECT_EQ(db->tagCounts(), (QList<TagCount>{{"ui", 3}, {"design", 1}, {"video", 1}}));
}

namespace {

// A larger library whose dates and likes never tie, so every order is fully defined: the store's
// statements must give exactly what the list's defining statements (ListQueryStatement::fetch and
// ::count) give, on either side of the number of matches where the text condition changes form.
class DatabaseQueryEquivalence : public ::testing::Test {
protected:
    // 1300 is 2 * 2 * 5 * 5 * 13 and shares no factor with the multipliers 7919 and 104729 used
    // below, so both remainders run through 0 to 1299 without a repeat. Another number of posts
    // must keep this, or dates or likes would tie.
    static constexpr int posts = 1300;

    void SetUp() override
    {
        db = std::make_unique<Database>(folder.filePath("library.sqlite"));
        // design comes first, so it is stored by the time ui names it as its parent. Wrapping the
        // id in a QByteArray makes the test compare text; between two char pointers it would
        // compare addresses.
        for (const char* id : {"design", "ui", "dev"})
            db->saveCategory(Category{id, id, "folder", "#111111", false, 0,
                                      QByteArray(id) == "ui" ? std::optional<QString>("design") : std::nullopt});
        QList<Bookmark> list;
        for (int i = 0; i < posts; ++i) {
            Bookmark b;
            b.id = QStringLiteral("id%1").arg(i, 5, 10, QLatin1Char('0'));
            b.url = "https://x.example/" + b.id;
            const int order = (i * 7919) % posts;   // a permutation of 0..posts-1
            // common stands in 1170 posts and rare in the 14 whose number is a multiple of 97, so
            // one search matches most of the library and the other hardly any of it. Zero to four
            // times filler gives the phrase search something to find and varies the length of the
            // texts.
            QStringList words{i % 10 == 9 ? "other" : "common"};
            if (i % 97 == 0)
                words.append("rare");
            for (int k = 0; k < i % 5; ++k)
                words.append("filler");
            b.text = words.join(' ');
            b.lang = i % 4 == 0 ? "de" : "en";
            // Creation offsets are multiples of ten and capture offsets end in five, so the posts
            // placed by their capture time, one in six, cannot tie with those placed by creation.
            b.capturedAt = at(10 * order + 5);
            if (i % 6 != 0)
                b.createdAt = at(10 * order);
            b.likes = (i * 104729) % posts;
            b.author.handle = QStringList{"Ann", "ann", "bo", "cy", "Dee"}[i % 5];
            b.author.name = b.author.handle;
            if (i % 3 == 0)
                b.media.append(media("photo"));
            if (i % 5 == 1)
                b.media.append(media("video"));
            if (i % 4 == 2)
                b.links.append(LinkItem{});
            // The list has four entries, so a remainder of 4 must be kept out; those 260 posts
            // stay uncategorized. ui stands twice in the list and gets 520 posts, design and dev
            // get 260 each.
            if (i % 5 != 4)
                b.categoryId = QStringList{"design", "ui", "dev", "ui"}[i % 5];
            list.append(b);
        }
        db->upsert(list);
        db->createBoard(Board{"board", "Board", std::nullopt, at(0)});
        QStringList members;
        for (int i = 0; i < posts; i += 7)
            members.append(QStringLiteral("id%1").arg(i, 5, 10, QLatin1Char('0')));
        db->addToBoard("board", members);
    }

    // Runs the defining statement directly on the connection, past fetch and the pages it keeps.
    // The id is its first column.
    QStringList referenceIds(const BookmarkQuery& q)
    {
        const ListQueryStatement statement = ListQueryStatement::fetch(q);
        QStringList ids;
        db->forEachRow(statement.sql, statement.values,
                       [&](const Database::Statement& row) { ids.append(Database::columnText(row, 0).value_or("")); });
        return ids;
    }

    // The count to compare with, also read past the store's own count. -1 stands for a statement
    // that gave no row.
    qint64 referenceCount(const BookmarkQuery& q)
    {
        const ListQueryStatement statement = ListQueryStatement::count(q);
        qint64 n = -1;
        db->forEachRow(statement.sql, statement.values,
                       [&](const Database::Statement& row) { n = Database::columnInt(row, 0).value_or(-1); });
        return n;
    }

    QStringList idsOf(const QList<Bookmark>& page)
    {
        QStringList ids;
        for (const Bookmark& b : page)
            ids.append(b.id);
        return ids;
    }

    TempFolder folder;
    std::unique_ptr<Database> db;
};

}   // namespace

// Crosses the texts with the conditions and the sort orders. The texts run from none through
// frequent and rare words to one that matches nothing, so that both forms of the text condition
// meet the other filters.
TEST_F(DatabaseQueryEquivalence, StoreStatementsMatchTheDefiningStatements)
{
    const std::optional<QString> texts[] = {std::nullopt, "\"common\"*", "\"rare\"*", "\"common filler\"",
                                            "\"nomatch\"*"};
    const std::function<void(BookmarkQuery&)> conditions[] = {
        [](BookmarkQuery&) {},
        [](BookmarkQuery& q) {
            q.categoryIds = QStringList{"design", "ui"};
        },
        [](BookmarkQuery& q) { q.authorHandle = "ANN"; },
        [](BookmarkQuery& q) { q.mediaFilter = MediaFilter::image; },
        [](BookmarkQuery& q) { q.mediaFilter = MediaFilter::video; },
        [](BookmarkQuery& q) { q.mediaFilter = MediaFilter::anyMedia; },
        [](BookmarkQuery& q) { q.mediaFilter = MediaFilter::link; },
        [](BookmarkQuery& q) { q.mediaFilter = MediaFilter::textOnly; },
        [](BookmarkQuery& q) {
            // Takes 400 posts, those whose order is 500 to 899: 10 * 500 lies on the lower bound
            // and is included, 10 * 900 lies on the upper bound and is not.
            q.after = at(5000);
            q.before = at(9000);
        },
        [](BookmarkQuery& q) { q.boardId = "board"; },
        [](BookmarkQuery& q) {
            // 260 posts have no category. 65 of them are in German, which leaves 195.
            q.uncategorizedOnly = true;
            q.lang = "en";
        },
    };
    for (const auto& text : texts) {
        for (std::size_t c = 0; c < std::size(conditions); ++c) {
            for (SortOrder sort : allSortOrders) {
                BookmarkQuery q;
                q.ftsQuery = text;
                conditions[c](q);
                q.sort = sort;
                const std::string name = text.value_or("(no text)").toStdString() + " / condition " + std::to_string(c)
                    + " / " + toString(sort).toStdString();
                const qint64 expectedCount = referenceCount(q);
                EXPECT_EQ(db->count(q), expectedCount) << name;
                if (sort == SortOrder::relevance && text) {
                    // Equal ranks come in no defined order: compare what is listed.
                    q.limit = posts;
                    // The limit covers the whole library, so both lists hold all matches, and
                    // sorting them by id leaves only the order out of the comparison.
                    QStringList mine = idsOf(db->fetch(q));
                    QStringList reference = referenceIds(q);
                    mine.sort();
                    reference.sort();
                    EXPECT_EQ(mine, reference) << name;
                    continue;
                }
                // A first page, a shorter one right after it, and one that runs past the end:
                // without any condition offset 1250 has 50 rows left for a limit of 150. With
                // fewer matches than that the page must be empty.
                for (const auto& [limit, offset] : {std::pair{150, 0}, std::pair{40, 150}, std::pair{150, 1250}}) {
                    q.limit = limit;
                    q.offset = offset;
                    EXPECT_EQ(idsOf(db->fetch(q)), referenceIds(q)) << name << " / offset " << offset;
                }
            }
        }
    }
}

TEST_F(DatabaseQueryEquivalence, BothFormsOfTheTextConditionGiveTheSamePage)
{
    using TextCondition = ListQueryStatement::TextCondition;
    // Here each form is asked for by name and not chosen by the number of matches. With the author
    // ann, common matches 520 posts and rare only 6, so both forms are tried on a long list and on
    // a short one.
    for (const char* text : {"\"common\"*", "\"rare\"*"}) {
        for (SortOrder sort : {SortOrder::recent, SortOrder::oldest, SortOrder::popular}) {
            BookmarkQuery q;
            q.ftsQuery = text;
            q.sort = sort;
            q.authorHandle = "ann";
            QList<QStringList> pages;
            for (TextCondition form : {TextCondition::drivenByMatches, TextCondition::checkedAgainstMatches}) {
                const ListQueryStatement page = ListQueryStatement::pageRowids(q, form);
                // These statements give rowids and not post ids. The two forms can be compared
                // with each other row by row, but with the defining statement only by length.
                pages.append(db->queryTexts(page.sql, page.values));
                const ListQueryStatement count = ListQueryStatement::fastCount(q, form);
                EXPECT_EQ(db->queryTexts(count.sql, count.values), QStringList{QString::number(referenceCount(q))});
            }
            EXPECT_EQ(pages[0], pages[1]) << text;
            EXPECT_EQ(pages[0].size(), referenceIds(q).size()) << text;
        }
    }
}

TEST_F(DatabaseQueryEquivalence, TagCountsMatchGroupingInSql)
{
    // Lists in every form json_each reads: escapes, white space, numbers, booleans, nulls, nesting.
    const char* lists[] = {
        R"(["ui","design"])",        R"( [ "ui" , "say \"hi\"" ] )",
        R"(["caf\u00e9","café"])",   R"([1, 1.0, "1", true])",
        R"([null, ["x"], {"a":1}])", R"([])",
        R"(["Zed","zed","ui"])",     R"(["\t\n","ui"])",
    };
    for (int i = 0; i < posts; ++i) {
        db->run(
            "UPDATE bookmark SET tags_json = ? WHERE id = ?",
            {QString::fromUtf8(lists[i % std::size(lists)]), QStringLiteral("id%1").arg(i, 5, 10, QLatin1Char('0'))});
    }
    QList<TagCount> reference;
    // SQL sets the rules to match. The numbers 1 and 1.0 and the value true are equal and fall
    // into one group, while the text "1" has a group of its own. A JSON null arrives as an SQL
    // NULL, which has no text and is left out.
    db->forEachRow("SELECT je.value, COUNT(*) FROM bookmark b, json_each(b.tags_json) je\n"
                   "GROUP BY je.value ORDER BY COUNT(*) DESC, je.value",
                   {}, [&](const Database::Statement& row) {
                       if (const auto tag = Database::columnText(row, 0))
                           reference.append(TagCount{*tag, Database::columnInt(row, 1).value_or(0)});
                   });
    // The lists give eleven tags besides null, the two kinds of 1, the nested array and the object
    // among them. If one of these forms were lost, the comparison below would prove less than it
    // seems to.
    ASSERT_GT(reference.size(), 10);
    EXPECT_EQ(db->tagCounts(), reference);
}

// The library list's reads on generated libraries: one reload (a page of 150, the count and the
// sidebar counts, as the list runs them) for each kind of query, the three reads on their own, and
// the tag list.
#include "Database/Database.h"
#include "Database/SearchQueryParser.h"
#include "Models/Bookmark.h"
#include "support/LibraryGenerator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

using namespace tallowpin;

namespace {

// Times the store's reads on libraries built on first use and shared by each benchmark of the same
// size. Registration happens during static initialisation and only stores names and callables, so
// a filtered run generates just the library sizes it needs. When a benchmark runs, it gets its
// library, turns its case into a query through the search field's own parser, and then times the
// store calls alone. Nothing writes to a library once library() has returned it, so the benchmarks
// can share one open connection and run in any order.
struct Library {
    // Declared before db because members are destroyed in reverse order: the database closes
    // first, then its folder is deleted.
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/tlp-bench-XXXXXX")};
    std::unique_ptr<Database> db;
    QList<Category> categories;
};

// The generated library of `posts` enriched posts, with three subcategories under "design" holding
// half of its posts. TALLOWPIN_BENCH_LIBRARIES names a folder where the files are kept and reused.
Library& library(int posts)
{
    // Google Benchmark may call a benchmark function several times while it settles the iteration
    // count; the map makes each call after the first a lookup.
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto& slot = libraries[posts];
    if (slot)
        return *slot;
    slot = std::make_unique<Library>();
    const QString keep = qEnvironmentVariable("TALLOWPIN_BENCH_LIBRARIES");
    const QString path = keep.isEmpty() ? slot->folder.filePath(QStringLiteral("library.sqlite"))
                                        : QDir(keep).filePath(QStringLiteral("queries-%1.sqlite").arg(posts));
    // Asked before the Database opens the path, since opening can create the file and a new
    // library would then pass for a kept one.
    const bool exists = !keep.isEmpty() && QFile::exists(path);
    slot->db = std::make_unique<Database>(path);
    Database& db = *slot->db;
    if (!exists) {
        QElapsedTimer clock;
        clock.start();
        bench::LibraryGenerator(7).fill(db, posts);
        // The rate covers fill() alone, for example 10000 posts in 2 s print 5000 posts/s. It goes
        // to stderr to stay out of the results on stdout.
        std::fprintf(stderr, "generated and stored %d posts at %.0f posts/s\n", posts,
                     posts / (double(clock.nsecsElapsed()) / 1e9));
        for (int k = 0; k < 3; ++k) {
            db.saveCategory(Category{QStringLiteral("design-%1").arg(k), QStringLiteral("Design %1").arg(k), "folder",
                                     "#9CA3AF", false, k, QStringLiteral("design")});
        }
        // Even rowids leave "design" and the remainder by 3 picks the subcategory: 4 goes to
        // design-1, 6 to design-0, 8 to design-2, while 9 stays. The parentheses matter, as ||
        // binds tighter than % in SQLite.
        db.execRaw(QStringLiteral("UPDATE bookmark SET category_id = 'design-' || (rowid % 3) "
                                  "WHERE category_id = 'design' AND rowid % 2 = 0"));
        // Moves what the generation left in the write-ahead log into the main file, so the timed
        // reads don't have to look through a long log.
        db.execRaw(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    // Read after the subcategories are saved, so that the parser is given them too.
    slot->categories = db.categories();
    // TALLOWPIN_BENCH_WITHOUT_QUERY_INDEXES measures the reads with only the file's own indexes. The
    // store makes the others again when it next opens the file.
    // TALLOWPIN_BENCH_WITHOUT_INDEXES drops the indexes it names (separated by commas) in the same way.
    QStringList dropped = qEnvironmentVariable("TALLOWPIN_BENCH_WITHOUT_INDEXES").split(u',', Qt::SkipEmptyParts);
    // Takes precedence over the list of names: when both variables are set, every query index
    // goes.
    if (qEnvironmentVariableIsSet("TALLOWPIN_BENCH_WITHOUT_QUERY_INDEXES"))
        dropped = Database::queryIndexNames();
    // An index name can't be a bound parameter, so only names the store itself lists reach the
    // SQL. Others are skipped silently, and spaces after a comma are not trimmed.
    for (const QString& name : dropped) {
        if (Database::queryIndexNames().contains(name))
            db.execRaw(QStringLiteral("DROP INDEX IF EXISTS ") + name);
    }
    return *slot;
}

struct Case {
    const char* name;
    const char* text;   // the search field
    SortOrder sort;
};

// Every kind of query in every order, and two content tabs.
const Case cases[] = {
    {"none/recent", "", SortOrder::recent},
    {"none/oldest", "", SortOrder::oldest},
    {"none/popular", "", SortOrder::popular},
    {"none/relevance", "", SortOrder::relevance},
    {"rare/recent", "author_2950", SortOrder::recent},
    {"rare/oldest", "author_2950", SortOrder::oldest},
    {"rare/popular", "author_2950", SortOrder::popular},
    {"rare/relevance", "author_2950", SortOrder::relevance},
    {"common/recent", "design", SortOrder::recent},
    {"common/oldest", "design", SortOrder::oldest},
    {"common/popular", "design", SortOrder::popular},
    {"common/relevance", "design", SortOrder::relevance},
    {"from/recent", "from:AUTHOR_3", SortOrder::recent},
    {"from/oldest", "from:AUTHOR_3", SortOrder::oldest},
    {"from/popular", "from:AUTHOR_3", SortOrder::popular},
    {"from/relevance", "from:AUTHOR_3", SortOrder::relevance},
    {"category/recent", "in:design", SortOrder::recent},
    {"category/oldest", "in:design", SortOrder::oldest},
    {"category/popular", "in:design", SortOrder::popular},
    {"category/relevance", "in:design", SortOrder::relevance},
    {"video/recent", "has:video", SortOrder::recent},
    {"photo+common/recent", "has:photo design", SortOrder::recent},
};

// The sort and limit are set after parsing because parse() returns a whole new query.
BookmarkQuery queryOf(const Library& lib, const Case& c)
{
    BookmarkQuery query = SearchQueryParser::parse(QString::fromUtf8(c.text), {lib.categories});
    query.sort = c.sort;
    query.limit = 150;
    return query;
}

void reload(benchmark::State& state, int posts, const Case& c)
{
    // Fetched outside the timed loop, so generating the library never counts.
    Library& lib = library(posts);
    const BookmarkQuery query = queryOf(lib, c);
    qint64 matching = 0;
    qsizetype page = 0;
    for (auto _ : state) {
        const QList<Bookmark> rows = lib.db->fetch(query);
        matching = lib.db->count(query);
        // With no write between iterations the store can answer this from counts it kept, as it
        // does for the list; BenchScale calls forgetKeptReads() to time the read from the file.
        const SidebarCounts counts = lib.db->sidebarCounts();
        page = rows.size();
        benchmark::DoNotOptimize(counts);
    }
    state.counters["page"] = double(page);
    state.counters["matching"] = double(matching);
}

void fetchOnly(benchmark::State& state, int posts, const Case& c)
{
    Library& lib = library(posts);
    const BookmarkQuery query = queryOf(lib, c);
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.db->fetch(query));
}

void countOnly(benchmark::State& state, int posts, const Case& c)
{
    Library& lib = library(posts);
    const BookmarkQuery query = queryOf(lib, c);
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.db->count(query));
}

void sidebarCounts(benchmark::State& state, int posts)
{
    Library& lib = library(posts);
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.db->sidebarCounts());
}

void tagCounts(benchmark::State& state, int posts)
{
    Library& lib = library(posts);
    qsizetype n = 0;
    for (auto _ : state)
        n = lib.db->tagCounts().size();
    state.counters["tags"] = double(n);
}

template <typename F>
void add(const QString& name, F run)
{
    // The temporary UTF-8 bytes live until the end of this statement, which is enough because the
    // library copies the name.
    benchmark::RegisterBenchmark(name.toUtf8().constData(), run)->Unit(benchmark::kMillisecond);
}

// The bool exists only so that its initialiser runs before main(). It registers 68 benchmarks per
// size: 22 cases for each of Reload, Fetch and Count, plus the two without a case.
const bool registered = [] {
    for (int posts : {10000, 100000}) {
        // The lambdas run long after this loop, so posts is captured by value; c may be a
        // reference because it names an element of the static array.
        for (const Case& c : cases)
            add(QStringLiteral("Reload/%1/%2").arg(QLatin1String(c.name)).arg(posts),
                [posts, &c](benchmark::State& s) { reload(s, posts, c); });
        for (const Case& c : cases) {
            add(QStringLiteral("Fetch/%1/%2").arg(QLatin1String(c.name)).arg(posts),
                [posts, &c](benchmark::State& s) { fetchOnly(s, posts, c); });
            add(QStringLiteral("Count/%1/%2").arg(QLatin1String(c.name)).arg(posts),
                [posts, &c](benchmark::State& s) { countOnly(s, posts, c); });
        }
        add(QStringLiteral("SidebarCounts/%1").arg(posts), [posts](benchmark::State& s) { sidebarCounts(s, posts); });
        add(QStringLiteral("TagCounts/%1").arg(posts), [posts](benchmark::State& s) { tagCounts(s, posts); });
    }
    return true;
}();

}   // namespace

BENCHMARK_MAIN();

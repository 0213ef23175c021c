#include "Database/Database.h"
#include "Database/ListQueryStatement.h"
#include "Database/SearchQueryParser.h"
#include "Models/Bookmark.h"
#include "Models/Exemplar.h"
#include "RawFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace tallowpin;
using tallowpin::test::RawFile;
using tallowpin::test::TempFolder;

namespace {

QStringList queryIndexesIn(const QString& path)
{
    RawFile raw(path);
    QStringList names = raw.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT IN "
                                 "('idx_bookmark_category', 'idx_bookmark_date', 'idx_bookmark_handle', "
                                 "'idx_bookmark_status') AND sql IS NOT NULL");
    names.sort();
    return names;
}

QString planOf(Database& db, const ListQueryStatement& statement)
{
    QStringList steps;
    db.forEachRow("EXPLAIN QUERY PLAN " + statement.sql, statement.values,
                  [&](const Database::Statement& row) { steps.append(Database::columnText(row, 3).value_or("")); });
    return steps.join(" | ");
}

}   // namespace

TEST(DatabaseQueryIndexes, MadeInAFileAtTheCurrentVersionOnly)
{
    TempFolder folder;
    QStringList expected = Database::queryIndexNames();
    expected.sort();

    {
        Database fresh(folder.filePath("fresh.sqlite"));
    }
    EXPECT_EQ(queryIndexesIn(folder.filePath("fresh.sqlite")), expected);
    // Opening again keeps them as they are.
    {
        Database again(folder.filePath("fresh.sqlite"));
    }
    EXPECT_EQ(queryIndexesIn(folder.filePath("fresh.sqlite")), expected);

    // A file of a later version opens untouched.
    {
        RawFile raw(folder.filePath("later.sqlite"));
        raw.exec("CREATE TABLE bookmark (id TEXT PRIMARY KEY, created_at REAL, captured_at REAL, likes INTEGER, "
                 "author_handle TEXT, category_id TEXT, has_image INTEGER, has_video INTEGER, has_link INTEGER); "
                 "PRAGMA user_version = 11;");
    }
    {
        Database later(folder.filePath("later.sqlite"));
    }
    EXPECT_TRUE(queryIndexesIn(folder.filePath("later.sqlite")).isEmpty());
    EXPECT_EQ(RawFile(folder.filePath("later.sqlite")).userVersion(), 11);
}

TEST(DatabaseQueryIndexes, TheListsStatementsUseThem)
{
    TempFolder folder;
    Database db(folder.filePath("library.sqlite"));
    const auto query = [](const char* text, SortOrder sort) {
        const SearchQueryParser::ParseContext context{
            {Category{"design", "Design", "folder", "#000000", false, 0, {}}}};
        BookmarkQuery q = SearchQueryParser::parse(text, context);
        q.sort = sort;
        return q;
    };
    using TextCondition = ListQueryStatement::TextCondition;
    struct Case {
        const char* text;
        SortOrder sort;
        bool count;
        TextCondition form;
        const char* plan;
    };
    const Case cases[] = {
        {"", SortOrder::recent, false, TextCondition::match, "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"", SortOrder::oldest, false, TextCondition::match, "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"", SortOrder::popular, false, TextCondition::match, "SCAN b USING COVERING INDEX idx_bookmark_likes"},
        {"from:ann", SortOrder::recent, false, TextCondition::match, "USING INDEX idx_bookmark_handle_nocase"},
        {"from:ann", SortOrder::recent, true, TextCondition::match, "USING COVERING INDEX idx_bookmark_handle_nocase"},
        {"in:design", SortOrder::popular, false, TextCondition::match,
         "USING COVERING INDEX idx_bookmark_category_sort"},
        {"has:video", SortOrder::recent, true, TextCondition::match, "USING COVERING INDEX idx_bookmark_media"},
        {"has:photo", SortOrder::recent, true, TextCondition::match, "USING COVERING INDEX idx_bookmark_media"},
        // A page of a content tab walks the date order and checks each post.
        {"has:photo", SortOrder::recent, false, TextCondition::match, "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"has:text", SortOrder::oldest, false, TextCondition::match, "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"has:photo word", SortOrder::recent, false, TextCondition::checkedAgainstMatches,
         "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"after:2024-01-01", SortOrder::recent, true, TextCondition::match,
         "USING INDEX idx_bookmark_sort_date (<expr>>?)"},
        {"word", SortOrder::recent, false, TextCondition::checkedAgainstMatches,
         "SCAN b USING INDEX idx_bookmark_sort_date"},
        {"word", SortOrder::recent, false, TextCondition::drivenByMatches, "USING INTEGER PRIMARY KEY (rowid=?)"},
    };
    for (const Case& c : cases) {
        const BookmarkQuery q = query(c.text, c.sort);
        const ListQueryStatement statement =
            c.count ? ListQueryStatement::fastCount(q, c.form) : ListQueryStatement::pageRowids(q, c.form);
        const QString plan = planOf(db, statement);
        EXPECT_TRUE(plan.contains(QLatin1String(c.plan)))
            << c.text << " / " << toString(c.sort).toStdString() << ": " << plan.toStdString();
        // Where the index gives the order, nothing is sorted.
        if (QByteArray(c.plan).startsWith("SCAN b USING")) {
            EXPECT_FALSE(plan.contains("TEMP B-TREE")) << plan.toStdString();
        }
    }
}

namespace {

// The statements `read` runs on `db`, as prepared.
template <typename F>
QStringList statementsRunBy(Database& db, F&& read)
{
    QStringList statements;
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) {
            static_cast<QStringList*>(context)->append(
                QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))));
            return 0;
        },
        &statements);
    read();
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    return statements;
}

QString planOf(Database& db, const QString& sql)
{
    QStringList steps;
    db.forEachRow("EXPLAIN QUERY PLAN " + sql, {},
                  [&](const Database::Statement& row) { steps.append(Database::columnText(row, 3).value_or("")); });
    return steps.join(" | ");
}

// Everything the learning and curation reads return on one library, in their order.
struct LearningReads {
    std::vector<Database::EmbeddingCandidate> embeddings, embeddingsInTwo, embeddingsAll;
    std::vector<Database::FeaturePrintCandidate> prints, printsInOne;
    std::vector<Learning::Exemplar> exemplars;
    std::vector<Database::ManualExample> examples;
    std::vector<Database::PivotCandidate> pivots;
    bool operator==(const LearningReads&) const = default;

    static LearningReads of(Database& db)
    {
        LearningReads r;
        r.embeddings = db.imageEmbeddings(std::nullopt, 40);
        r.embeddingsInTwo = db.imageEmbeddings(QStringList{"c1", "c2"}, 25);
        r.embeddingsAll = db.imageEmbeddings(QStringList{}, 1000);
        r.prints = db.featurePrints(std::nullopt, 40);
        r.printsInOne = db.featurePrints(QStringList{"c3"}, 15);
        r.exemplars = db.manualExemplars(30);
        r.examples = db.recentManualExamples(30);
        r.pivots = db.bookmarksNeedingPivot(30);
        return r;
    }
};

// 400 posts stored in an order unrelated to their capture times, a few of which are shared.
void fillLearningLibrary(Database& db, bool sharedTimes)
{
    for (int c = 0; c < 4; ++c)
        db.run("INSERT INTO category (id, name) VALUES (?, ?)",
               {QStringLiteral("c%1").arg(c), QStringLiteral("C%1").arg(c)});
    const QByteArray vector("\x00\x00\x80\x3F\x00\x00\x00\x40", 8);
    for (int i = 0; i < 400; ++i) {
        const int k = (i * 149) % 400;   // a permutation of 0..399
        const double captured = sharedTimes ? 1.7e9 + (k / 3) * 1.0 : 1.7e9 + k * 1.0 + 0.001 * (i % 7);
        const int category = k % 5;   // 4 means none
        const Database::SQLValue none = Database::SQLValue::null();
        db.run("INSERT INTO bookmark (id, url, captured_at, text, ocr_text, lang, has_image, has_video, category_id, "
               "category_source, embedding, feature_print, image_luma, pivot_text) "
               "VALUES (?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {QStringLiteral("p%1").arg(i), captured,
                k % 4 == 0 ? QStringLiteral("") : QStringLiteral("text %1").arg(k), QStringLiteral("ocr %1").arg(k),
                k % 3 == 0 ? QStringLiteral("en") : QStringLiteral("ja"), qint64(k % 2), qint64(k % 7 == 0),
                category == 4 ? none : Database::SQLValue(QStringLiteral("c%1").arg(category)),
                category == 4 ? none : Database::SQLValue(k % 3 == 1 ? QStringLiteral("manual") : QStringLiteral("ai")),
                k % 5 == 2 ? none : Database::SQLValue::blob(vector.left(4 + (k % 2) * 4)),
                k % 6 == 1 ? none : Database::SQLValue::blob(vector),
                k % 4 == 1 ? none : Database::SQLValue(0.25 * (k % 4)),
                k % 9 == 0 ? Database::SQLValue(QStringLiteral("")) : none});
    }
}

}   // namespace

TEST(DatabaseQueryIndexes, TheLearningReadsWalkTheCaptureIndex)
{
    TempFolder folder;
    Database db(folder.filePath("library.sqlite"));
    fillLearningLibrary(db, false);
    const QStringList statements = statementsRunBy(db, [&] { LearningReads::of(db); });
    int ordered = 0;
    for (const QString& sql : statements) {
        if (!sql.contains("ORDER BY captured_at DESC"))
            continue;
        ++ordered;
        const QString plan = planOf(db, sql);
        if (sql.contains("category_id IN")) {
            // A few categories' posts are read from the category index and sorted: a small category
            // would otherwise mean a walk through most of the library.
            EXPECT_TRUE(plan.contains("USING INDEX idx_bookmark_category (category_id=?)"))
                << sql.toStdString() << ": " << plan.toStdString();
        } else {
            // The reads of manual filings and of the pivot queue walk partial indexes of only their
            // rows; the others the whole capture index.
            const char* index = sql.contains("category_source = 'manual'") ? "idx_bookmark_manual"
                : sql.contains("pivot_text IS NULL")                       ? "idx_bookmark_pivot_pending"
                                                                           : "idx_bookmark_captured";
            EXPECT_TRUE(plan.contains(QStringLiteral("SCAN bookmark USING INDEX ") + index))
                << sql.toStdString() << ": " << plan.toStdString();
            EXPECT_FALSE(plan.contains("TEMP B-TREE")) << sql.toStdString() << ": " << plan.toStdString();
        }
    }
    EXPECT_EQ(ordered, 8);
}

TEST(DatabaseQueryIndexes, TheLearningReadsGiveTheSameRowsInTheSameOrder)
{
    for (const bool sharedTimes : {false, true}) {
        TempFolder folder;
        Database db(folder.filePath("library.sqlite"));
        fillLearningLibrary(db, sharedTimes);
        const LearningReads indexed = LearningReads::of(db);
        // The same reads with the file's own indexes only.
        for (const QString& name : Database::queryIndexNames())
            db.execRaw("DROP INDEX " + name);
        const LearningReads scanned = LearningReads::of(db);
        EXPECT_FALSE(indexed.embeddings.empty());
        EXPECT_FALSE(indexed.embeddingsInTwo.empty());
        EXPECT_FALSE(indexed.prints.empty());
        EXPECT_FALSE(indexed.printsInOne.empty());
        EXPECT_FALSE(indexed.exemplars.empty());
        EXPECT_FALSE(indexed.examples.empty());
        EXPECT_FALSE(indexed.pivots.empty());
        EXPECT_TRUE(indexed == scanned) << (sharedTimes ? "shared capture times" : "distinct capture times");
    }
}

TEST(DatabaseQueryIndexes, AnAuthorsManualFilingsAreCountedFromTheirOwnIndex)
{
    TempFolder folder;
    Database db(folder.filePath("library.sqlite"));
    for (const char* c : {"c1", "c2"})
        db.run("INSERT INTO category (id, name) VALUES (?, ?)", {QString::fromLatin1(c), QString::fromLatin1(c)});
    // Ann's posts in every state of filing, and one of Bob's filed by hand.
    const struct {
        const char* handle;
        const char* category;
        const char* source;
    } rows[] = {
        {"ann", "c1", "manual"},    {"ANN", "c1", "manual"},   {"ann", "c2", "manual"}, {"ann", "c2", "ai"},
        {"ann", nullptr, "manual"}, {"ann", nullptr, nullptr}, {"bob", "c1", "manual"},
    };
    int n = 0;
    for (const auto& r : rows) {
        const Database::SQLValue none = Database::SQLValue::null();
        db.run("INSERT INTO bookmark (id, url, captured_at, text, author_handle, category_id, category_source) "
               "VALUES (?, '', ?, 'x', ?, ?, ?)",
               {QStringLiteral("p%1").arg(n), 1.7e9 + n, QString::fromLatin1(r.handle),
                r.category ? Database::SQLValue(QString::fromLatin1(r.category)) : none,
                r.source ? Database::SQLValue(QString::fromLatin1(r.source)) : none});
        ++n;
    }
    const QStringList statements = statementsRunBy(db, [&] { db.authorAffinity("Ann"); });
    ASSERT_EQ(statements.size(), 1);
    const QString plan = planOf(db, QString(statements.first()).replace("?", "'ann'"));
    EXPECT_TRUE(plan.contains("INDEX idx_bookmark_manual_author")) << plan.toStdString();
    EXPECT_FALSE(plan.contains("TEMP B-TREE")) << plan.toStdString();

    const auto counts = db.authorAffinity("Ann");
    for (const QString& name : Database::queryIndexNames())
        db.execRaw("DROP INDEX " + name);
    EXPECT_EQ(db.authorAffinity("Ann"), counts);
    EXPECT_EQ(counts.size(), 2);
    EXPECT_EQ(counts.value("c1"), 2);
    EXPECT_EQ(counts.value("c2"), 1);
}

// The transcript backfill's read of the videos still without a transcript, which runs each time the
// pipeline's queue runs dry, walks an index of only those posts, and gives the posts the walk of the
// whole capture index gave, in the same order (equal capture times included).
TEST(DatabaseQueryIndexes, TheVideosWithoutATranscriptAreReadFromTheirOwnIndex)
{
    TempFolder folder;
    Database db(folder.filePath("library.sqlite"));
    // 120 posts stored in an order unrelated to their capture times, many of which are shared: videos
    // without a transcript, with an empty one (none was heard) or with words, and posts without video
    // in each of these states.
    for (int i = 0; i < 120; ++i) {
        const int k = (i * 53) % 120;   // a permutation of 0..119
        const Database::SQLValue none = Database::SQLValue::null();
        const Database::SQLValue transcript = k % 3 == 0 ? none
            : k % 3 == 1                                 ? Database::SQLValue(QStringLiteral(""))
                                                         : Database::SQLValue(QStringLiteral("words"));
        db.run("INSERT INTO bookmark (id, url, text, captured_at, has_video, transcript) VALUES (?, '', 'x', ?, ?, ?)",
               {QStringLiteral("p%1").arg(i), 1.7e9 + (k / 4) * 60.0, qint64(k % 2), transcript});
    }

    const QStringList statements = statementsRunBy(db, [&] { db.idsWithoutTranscript(); });
    ASSERT_EQ(statements.size(), 1);
    const QString plan = planOf(db, statements.first());
    EXPECT_TRUE(plan.contains("SCAN bookmark USING INDEX idx_bookmark_transcript_pending")) << plan.toStdString();
    EXPECT_FALSE(plan.contains("TEMP B-TREE")) << plan.toStdString();

    // A transcript written leaves the read; a video that gains none yet stays.
    const QStringList pending = db.idsWithoutTranscript();
    ASSERT_EQ(pending.size(), 20);
    db.setTranscript(pending.at(3), QStringLiteral("heard"));
    db.setTranscript(pending.at(7), QString());
    const QStringList after = db.idsWithoutTranscript();
    QStringList expected = pending;
    expected.removeAt(7);
    expected.removeAt(3);
    EXPECT_EQ(after, expected);

    for (const QString& name : Database::queryIndexNames())
        db.execRaw("DROP INDEX " + name);
    EXPECT_EQ(db.idsWithoutTranscript(), after);
}

// The vision catch-up's read of its candidates, which runs after each time the pipeline's queue runs
// dry, walks an index of only those posts and gives the posts, in the order, that the walk of every
// finished post and a sort gave: newest capture first, equal capture times in the order stored.
TEST(DatabaseQueryIndexes, TheVisionCatchUpsCandidatesAreReadFromTheirOwnIndex)
{
    TempFolder folder;
    Database db(folder.filePath("library.sqlite"));
    db.run("INSERT INTO category (id, name) VALUES ('c', 'c')");
    // Every mix of the read's conditions, stored in an order unrelated to the capture times, which
    // groups of posts share.
    const QList<Database::SQLValue> decisions{Database::SQLValue::null(), QStringLiteral("fm"),
                                              QStringLiteral("fm+knn"), QStringLiteral("author")};
    const QList<Database::SQLValue> sources{Database::SQLValue::null(), QStringLiteral("ai"), QStringLiteral("manual"),
                                            QStringLiteral("learned")};
    const QStringList statuses{"done", "pending", "processing", "failed"};
    struct Row {
        QString id;
        double captured;
        bool candidate;
    };
    QList<Row> rows;
    const int mixes = 4 * 4 * 4 * 3;
    for (int i = 0; i < 2 * mixes; ++i) {
        const int k = (i * 97) % (2 * mixes);   // a permutation: each mix twice
        const int mix = k % mixes;
        const int decision = mix % 4;
        const int source = (mix / 4) % 4;
        const int status = (mix / 16) % 4;
        const int media = (mix / 64) % 3;   // none, an image, a video
        const double captured = 1.7e9 + double(k % 5) * 60.0;
        const QString id = QStringLiteral("p%1").arg(i);
        db.run("INSERT INTO bookmark (id, url, text, captured_at, has_image, has_video, decided_by, category_id, "
               "category_source, status) VALUES (?, '', 'x', ?, ?, ?, ?, ?, ?, ?)",
               {id, captured, qint64(media == 1), qint64(media == 2), decisions.at(decision),
                source == 0 ? Database::SQLValue::null() : Database::SQLValue(QStringLiteral("c")), sources.at(source),
                statuses.at(status)});
        rows.append({id, captured, decision == 1 && source != 2 && status == 0 && media != 0});
    }
    const auto expected = [&rows] {
        QList<Row> candidates;
        for (const Row& row : rows)
            if (row.candidate)
                candidates.append(row);
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Row& a, const Row& b) { return a.captured > b.captured; });
        QStringList ids;
        for (const Row& row : candidates)
            ids.append(row.id);
        return ids;
    };

    const QStringList statements = statementsRunBy(db, [&] { db.visionCatchupIds(); });
    ASSERT_EQ(statements.size(), 1);
    const QString plan = planOf(db, statements.first());
    EXPECT_TRUE(plan.contains("bookmark USING INDEX idx_bookmark_vision_catchup")) << plan.toStdString();
    EXPECT_FALSE(plan.contains("TEMP B-TREE")) << plan.toStdString();

    const QStringList candidates = db.visionCatchupIds();
    ASSERT_EQ(candidates.size(), 12);
    EXPECT_EQ(candidates, expected());

    // Revised (waiting again), filed by hand, decided otherwise: each leaves the read; a post that
    // becomes one joins it in its place.
    const auto row = [&rows](const QString& id) -> Row& {
        return *std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == id; });
    };
    db.updateStatus(candidates.at(0), EnrichmentStatus::pending);
    row(candidates.at(0)).candidate = false;
    db.setCategory(candidates.at(4), QStringLiteral("c"));
    row(candidates.at(4)).candidate = false;
    db.run("UPDATE bookmark SET decided_by = 'fm+knn' WHERE id = ?", {candidates.at(8)});
    row(candidates.at(8)).candidate = false;
    const QString joining = [&] {
        for (const Row& r : rows)
            if (!r.candidate && !candidates.contains(r.id))
                return r.id;
        return QString();
    }();
    db.run("UPDATE bookmark SET decided_by = 'fm', category_source = 'ai', status = 'done', has_image = 1 "
           "WHERE id = ?",
           {joining});
    row(joining).candidate = true;
    const QStringList after = db.visionCatchupIds();
    EXPECT_EQ(after, expected());
    EXPECT_EQ(after.size(), 10);

    for (const QString& name : Database::queryIndexNames())
        db.execRaw("DROP INDEX " + name);
    EXPECT_EQ(db.visionCatchupIds(), after);
}

namespace {

// 600 posts over three categories, stored in an order unrelated to their dates, with many equal
// keys: dates shared by groups of posts (some only through the capture time), equal likes, a few
// handles and languages.
void fillListLibrary(Database& db)
{
    for (const char* c : {"c1", "c2", "c3"})
        db.run("INSERT INTO category (id, name) VALUES (?, ?)", {QString::fromLatin1(c), QString::fromLatin1(c)});
    for (int i = 0; i < 600; ++i) {
        const int k = (i * 241) % 600;   // a permutation of 0..599
        const Database::SQLValue none = Database::SQLValue::null();
        // A third of the posts have no date of their own and sort by their capture time, which
        // equals the dates of others.
        const double date = 1.7e9 + (k / 7) * 60.0;
        const Database::SQLValue created = k % 3 == 0 ? none : Database::SQLValue(date);
        const double captured = k % 3 == 0 ? date : 1.7e9 + (k % 11) * 60.0;
        const int category = k % 4;   // 3 means none
        db.run("INSERT INTO bookmark (id, url, text, created_at, captured_at, likes, author_handle, lang, has_image, "
               "category_id) VALUES (?, '', 'x', ?, ?, ?, ?, ?, ?, ?)",
               {QStringLiteral("p%1").arg(i), created, captured, qint64(k % 5),
                k % 2 ? QStringLiteral("ann") : QStringLiteral("bob"),
                k % 3 == 1 ? QStringLiteral("en") : QStringLiteral("ja"), qint64((k / 4) % 2),
                category == 3 ? none : Database::SQLValue(QStringLiteral("c%1").arg(category + 1))});
    }
}

// Every page of `query`, in order, as the list pages through them.
QStringList allPages(Database& db, BookmarkQuery query)
{
    QStringList ids;
    query.limit = 45;
    for (query.offset = 0;; query.offset += query.limit) {
        db.forgetKeptReads();
        const QList<Bookmark> page = db.fetch(query);
        for (const Bookmark& post : page)
            ids.append(post.id);
        if (page.size() < query.limit)
            return ids;
    }
}

}   // namespace

// The newest posts of one category are walked from an index in their order; every other read keeps
// the plan it had without that index, so posts with equal keys keep coming in the same order.
TEST(DatabaseQueryIndexes, ACategorysNewestPostsComeInTheSameOrderFromTheirIndex)
{
    TempFolder folder;
    Database db(folder.filePath("library.sqlite"));
    fillListLibrary(db);

    BookmarkQuery newest;
    newest.categoryIds = QStringList{"c2"};
    newest.limit = 150;
    BookmarkQuery newestPhotos = newest;
    newestPhotos.mediaFilter = MediaFilter::image;
    for (const BookmarkQuery& q : {newest, newestPhotos}) {
        const QString plan = planOf(db, ListQueryStatement::pageRowids(q, ListQueryStatement::TextCondition::match));
        EXPECT_TRUE(plan.contains("USING INDEX idx_bookmark_category_recent (category_id=?)")
                    || plan.contains("USING COVERING INDEX idx_bookmark_category_recent (category_id=?)"))
            << plan.toStdString();
        EXPECT_FALSE(plan.contains("TEMP B-TREE")) << plan.toStdString();
    }

    struct Shape {
        const char* name;
        std::function<void(BookmarkQuery&)> set;
    };
    const Shape shapes[] = {
        {"one category", [](BookmarkQuery& q) { q.categoryIds = QStringList{"c2"}; }},
        {"two categories",
         [](BookmarkQuery& q) {
             q.categoryIds = QStringList{"c1", "c3"};
         }},
        {"a category's photos",
         [](BookmarkQuery& q) {
             q.categoryIds = QStringList{"c1"};
             q.mediaFilter = MediaFilter::image;
         }},
        {"a category's text posts",
         [](BookmarkQuery& q) {
             q.categoryIds = QStringList{"c1"};
             q.mediaFilter = MediaFilter::textOnly;
         }},
        {"a category and an author",
         [](BookmarkQuery& q) {
             q.categoryIds = QStringList{"c2"};
             q.authorHandle = "ANN";
         }},
        {"a category and a language",
         [](BookmarkQuery& q) {
             q.categoryIds = QStringList{"c3"};
             q.lang = "en";
         }},
        {"a category after a date",
         [](BookmarkQuery& q) {
             q.categoryIds = QStringList{"c2"};
             q.after = QDateTime::fromSecsSinceEpoch(qint64(1.7e9) + 30 * 60);
         }},
        {"a category before a date",
         [](BookmarkQuery& q) {
             q.categoryIds = QStringList{"c1"};
             q.before = QDateTime::fromSecsSinceEpoch(qint64(1.7e9) + 50 * 60);
         }},
        {"the whole library", [](BookmarkQuery&) {}},
        {"uncategorized", [](BookmarkQuery& q) { q.uncategorizedOnly = true; }},
    };
    const SortOrder sorts[] = {SortOrder::recent, SortOrder::oldest, SortOrder::popular, SortOrder::relevance};
    std::vector<QStringList> indexed;
    for (const Shape& shape : shapes) {
        for (const SortOrder sort : sorts) {
            BookmarkQuery q;
            shape.set(q);
            q.sort = sort;
            indexed.push_back(allPages(db, q));
        }
    }
    // The same reads as they ran before the index was there.
    db.execRaw("DROP INDEX idx_bookmark_category_recent");
    const QString without =
        planOf(db, ListQueryStatement::pageRowids(newest, ListQueryStatement::TextCondition::match));
    EXPECT_TRUE(without.contains("USING COVERING INDEX idx_bookmark_category_sort (category_id=?)"))
        << without.toStdString();
    std::size_t next = 0;
    for (const Shape& shape : shapes) {
        for (const SortOrder sort : sorts) {
            BookmarkQuery q;
            shape.set(q);
            q.sort = sort;
            const QStringList& before = indexed[next++];
            EXPECT_FALSE(before.isEmpty()) << shape.name;
            EXPECT_EQ(before, allPages(db, q)) << shape.name << " / " << toString(sort).toStdString();
        }
    }
}

/*
 * Compares the SQL text and the bound values that ListQueryStatement builds from a BookmarkQuery,
 * without running any of the statements. The pieces come first, the WHERE clause and then the
 * table source and the order, and after them the whole statements for counting, fetching and
 * paging by rowid. Placeholders are positional, so the order of the values is checked as strictly
 * as the text. Rewording a clause means changing the expected strings here too.
 */
#include "Database/ListQueryStatement.h"

#include <gtest/gtest.h>

using namespace tallowpin;
using Values = Database::Values;

namespace {

// Serves only the failure message of BuildWhere. Doubles get three decimals, which keeps them
// apart from integers: 1700000000.25 prints as 1700000000.250, an integer 120 as 120. A value that
// is neither text, integer nor double prints as NULL.
std::string describe(const Values& values)
{
    QStringList parts;
    for (const Database::SQLValue& v : values) {
        if (const QString* t = v.asText())
            parts.append(QLatin1Char('\'') + *t + QLatin1Char('\''));
        else if (const qint64* i = v.asInt())
            parts.append(QString::number(*i));
        else if (const double* d = v.asDouble())
            parts.append(QString::number(*d, 'f', 3));
        else
            parts.append(QStringLiteral("NULL"));
    }
    return parts.join(QStringLiteral(", ")).toStdString();
}

// Lets a table row hold a changed query as a single expression. Fields that the lambda does not
// touch keep the defaults of BookmarkQuery.
template <typename F>
BookmarkQuery with(F change)
{
    BookmarkQuery q;
    change(q);
    return q;
}

// Takes seconds since the epoch, the unit in which the dates are bound, so at(100) is expected
// back as 100.0.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

}   // namespace

TEST(ListQueryStatement, BuildWhere)
{
    struct Case {
        BookmarkQuery query;
        QString where;
        // Only what the query itself adds, in the order of the placeholders in `where`.
        Values values;
    };
    // The empty query gives 1=1, so the text can follow WHERE without a special case. Media
    // filters are written as literals and bind nothing. The dates form a half-open range, `after`
    // included and `before` excluded, and are bound as seconds with a fraction: 1700000000250 ms
    // becomes 1700000000.25.
    const Case cases[] = {
        {BookmarkQuery(), "1=1", {}},
        {with([](BookmarkQuery& q) { q.boardId = "b1"; }),
         "b.id IN (SELECT bookmark_id FROM board_item WHERE board_id = ?)",
         {"b1"}},
        {with([](BookmarkQuery& q) { q.ftsQuery = "\"ui\"*"; }), "bookmark_fts MATCH ?", {"\"ui\"*"}},
        {with([](BookmarkQuery& q) {
             // Each id gets its own placeholder and its own value, so three ids make (?,?,?).
             q.categoryIds = QStringList{"a", "b", "c"};
         }),
         "b.category_id IN (?,?,?)",
         {"a", "b", "c"}},
        // An empty list adds nothing (it does not mean "without a category").
        {with([](BookmarkQuery& q) { q.categoryIds = QStringList(); }), "1=1", {}},
        {with([](BookmarkQuery& q) {
             q.categoryIds = QStringList{"a"};
             // Neither category filter replaces the other. They are joined by AND, and as NULL
             // never satisfies IN, the pair selects no row.
             q.uncategorizedOnly = true;
         }),
         "b.category_id IN (?) AND b.category_id IS NULL",
         {"a"}},
        {with([](BookmarkQuery& q) { q.authorHandle = "Alice"; }), "b.author_handle = ? COLLATE NOCASE", {"Alice"}},
        {with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::image; }), "b.has_image = 1", {}},
        {with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::video; }), "b.has_video = 1", {}},
        {with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::anyMedia; }),
         "(b.has_image = 1 OR b.has_video = 1)",
         {}},
        {with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::link; }), "b.has_link = 1", {}},
        {with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::textOnly; }),
         "b.has_image = 0 AND b.has_video = 0",
         {}},
        {with([](BookmarkQuery& q) { q.after = at(1700000000); }),
         "COALESCE(b.created_at, b.captured_at) >= ?",
         {1700000000.0}},
        {with([](BookmarkQuery& q) { q.before = QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC); }),
         "COALESCE(b.created_at, b.captured_at) < ?",
         {1700000000.25}},
        {with([](BookmarkQuery& q) { q.lang = "de"; }), "b.lang = ?", {"de"}},
        // Every clause at once, in its fixed order, whatever order the fields were set in.
        {with([](BookmarkQuery& q) {
             // The fields are set from the last clause back to the first. The eight values must
             // still follow the placeholders: board, search text, two categories, author, two
             // dates, language.
             q.lang = "en";
             q.before = at(200);
             q.after = at(100);
             q.mediaFilter = MediaFilter::textOnly;
             q.authorHandle = "bob";
             q.uncategorizedOnly = true;
             q.categoryIds = QStringList{"x", "y"};
             q.ftsQuery = "\"kit\"*";
             q.boardId = "board";
             // Sort, limit and offset belong to other parts of the statement and must leave no
             // trace in the clause or its values.
             q.sort = SortOrder::popular;
             q.limit = 5;
             q.offset = 10;
         }),
         "b.id IN (SELECT bookmark_id FROM board_item WHERE board_id = ?) AND bookmark_fts MATCH ? AND "
         "b.category_id IN (?,?) AND b.category_id IS NULL AND b.author_handle = ? COLLATE NOCASE AND "
         "b.has_image = 0 AND b.has_video = 0 AND COALESCE(b.created_at, b.captured_at) >= ? AND "
         "COALESCE(b.created_at, b.captured_at) < ? AND b.lang = ?",
         {"board", "\"kit\"*", "x", "y", "bob", 100.0, 200.0, "en"}},
    };
    for (const Case& c : cases) {
        Values values{"kept"};   // values are appended to what is there
        EXPECT_EQ(ListQueryStatement::buildWhere(c.query, values), c.where);
        Values expected{"kept"};
        // A builder that cleared the list would lose "kept" and fail here, even with the right
        // text.
        expected.insert(expected.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(values, expected) << c.where.toStdString() << " -> " << describe(values);
    }
}

TEST(ListQueryStatement, SourceAndOrder)
{
    const QString date = "COALESCE(b.created_at, b.captured_at)";
    // FTS5's bm25 gives better matches lower numbers, so the best come first in ascending order,
    // without DESC.
    const QString rank = "bm25(bookmark_fts, 0.0, 10.0, 6.0, 4.0, 5.0, 6.0, 7.0, 3.0)";
    struct Case {
        SortOrder sort;
        bool text;
        QString order;
    };
    // Relevance without a search text falls back to newest first, because bm25 works only with a
    // full-text match.
    const Case cases[] = {
        {SortOrder::recent, false, date + " DESC"}, {SortOrder::recent, true, date + " DESC"},
        {SortOrder::oldest, false, date + " ASC"},  {SortOrder::popular, true, "b.likes DESC"},
        {SortOrder::relevance, true, rank},         {SortOrder::relevance, false, date + " DESC"},
    };
    for (const Case& c : cases) {
        BookmarkQuery q;
        q.sort = c.sort;
        if (c.text)
            q.ftsQuery = "\"a\"*";
        EXPECT_EQ(ListQueryStatement::orderBy(q), c.order) << toString(c.sort).toStdString();
        // The join follows the search text, not the sort: `recent` with a text still joins
        // bookmark_fts, though it orders by date.
        EXPECT_EQ(ListQueryStatement::source(q),
                  c.text ? "FROM bookmark b JOIN bookmark_fts f ON f.id = b.id" : "FROM bookmark b");
    }
}

TEST(ListQueryStatement, CountIgnoresOrderAndSlice)
{
    const BookmarkQuery q = with([](BookmarkQuery& q) {
        q.ftsQuery = "\"a\"*";
        q.lang = "en";
        q.sort = SortOrder::relevance;
        // A count returns one row, which an offset of 9 would skip, so neither number may reach
        // the statement.
        q.limit = 3;
        q.offset = 9;
    });
    const ListQueryStatement count = ListQueryStatement::count(q);
    EXPECT_EQ(count.sql,
              "SELECT COUNT(*) FROM bookmark b JOIN bookmark_fts f ON f.id = b.id WHERE bookmark_fts MATCH ? "
              "AND b.lang = ?");
    EXPECT_EQ(count.values, (Values{"\"a\"*", "en"}));
    EXPECT_EQ(ListQueryStatement::count(BookmarkQuery()).sql, "SELECT COUNT(*) FROM bookmark b WHERE 1=1");
}

TEST(ListQueryStatement, FetchReadsTheFullRowFromThePostsTable)
{
    const ListQueryStatement page = ListQueryStatement::fetch(BookmarkQuery());
    EXPECT_TRUE(page.sql.startsWith("SELECT b.id, b.url, b.text, b.lang, b.created_at, b.captured_at, b.author_id, "));
    EXPECT_TRUE(page.sql.endsWith(", b.decided_by, b.transcript FROM bookmark b WHERE 1=1 ORDER BY "
                                  "COALESCE(b.created_at, b.captured_at) DESC LIMIT ? OFFSET ?"))
        << page.sql.toStdString();
    // Counts the columns by their prefix, so adding a column to the list or removing one changes
    // this number.
    EXPECT_EQ(ListQueryStatement::columnList().count(QStringLiteral("b.")), 31);
    // Only limit and offset are bound.
    EXPECT_EQ(page.values, (Values{qint64(120), qint64(0)}));

    BookmarkQuery q;
    q.boardId = "b";
    q.limit = 150;
    q.offset = 300;
    // Limit and offset are the last placeholders, so their values come after those of the WHERE
    // clause.
    EXPECT_EQ(ListQueryStatement::fetch(q).values, (Values{"b", qint64(150), qint64(300)}));
}

TEST(ListQueryStatement, StoreFormsKeepTheClauseOrderAndValues)
{
    using TextCondition = ListQueryStatement::TextCondition;
    BookmarkQuery q;
    q.ftsQuery = "\"kit\"*";
    q.mediaFilter = MediaFilter::textOnly;
    q.lang = "en";
    // In SQLite a unary plus keeps a term from using an index. On b.rowid it turns the matches
    // into a check on rows reached in another way.
    const ListQueryStatement checked = ListQueryStatement::pageRowids(q, TextCondition::checkedAgainstMatches);
    EXPECT_EQ(checked.sql,
              "SELECT b.rowid FROM bookmark b WHERE +b.rowid IN (SELECT rowid FROM bookmark_fts WHERE "
              "bookmark_fts MATCH ?) AND +b.has_image = 0 AND +b.has_video = 0 AND b.lang = ? ORDER BY "
              "COALESCE(b.created_at, b.captured_at) DESC LIMIT ? OFFSET ?");
    EXPECT_EQ(checked.values, (Values{"\"kit\"*", "en", qint64(120), qint64(0)}));
    // Without the plus, SQLite may go from the matching rowids straight to their bookmark rows.
    EXPECT_TRUE(ListQueryStatement::pageRowids(q, TextCondition::drivenByMatches)
                    .sql.contains("WHERE b.rowid IN (SELECT rowid FROM bookmark_fts"));

    // Ranked pages start from the full-text table; a count of the text alone reads only that table.
    q.sort = SortOrder::relevance;
    // The rank needs MATCH on the full-text table itself, not inside a subquery. The join to
    // bookmark is there for the media and language filters.
    EXPECT_TRUE(ListQueryStatement::pageRowids(q, TextCondition::drivenByMatches)
                    .sql.startsWith("SELECT f.rowid FROM bookmark_fts f JOIN bookmark b ON b.rowid = f.rowid WHERE "
                                    "bookmark_fts MATCH ? AND +b.has_image = 0"));
    BookmarkQuery text;
    text.ftsQuery = "\"kit\"*";
    text.sort = SortOrder::relevance;
    EXPECT_EQ(ListQueryStatement::pageRowids(text, TextCondition::match).sql,
              "SELECT f.rowid FROM bookmark_fts f WHERE bookmark_fts MATCH ? ORDER BY "
              "bm25(bookmark_fts, 0.0, 10.0, 6.0, 4.0, 5.0, 6.0, 7.0, 3.0) LIMIT ? OFFSET ?");
    // The query still asks for relevance, but a count has nothing to order, so no bm25 appears.
    EXPECT_EQ(ListQueryStatement::fastCount(text, TextCondition::match).sql,
              "SELECT COUNT(*) FROM bookmark_fts WHERE bookmark_fts MATCH ?");
}

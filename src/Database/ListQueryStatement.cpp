/*
 * Turns a list query into SQL text and the values to bind, without touching a connection. The
 * conditions are written in one place, and the page and count statements wrap them with their own
 * table source, order and slice. Placeholders are positional, so values are gathered in the order
 * their question marks appear, with limit and offset last. The quicker variants read the full-text
 * matches by rowid instead of joining on the post id, and page reads there yield rowids whose full
 * rows are fetched one at a time.
 */
#include "Database/ListQueryStatement.h"

#include <QStringList>

namespace tallowpin {

namespace {

// A post without a creation date counts by its capture time. The date filters and the sort share
// this expression, so a post is filtered by the same date it is ordered by.
const QString postDate = QStringLiteral("COALESCE(b.created_at, b.captured_at)");
const QString matchedRowids = QStringLiteral("(SELECT rowid FROM bookmark_fts WHERE bookmark_fts MATCH ?)");
// bm25 takes its weights by column position, so a change to the full-text table's columns must be
// repeated here. The leading 0.0 keeps matches in the first column from adding to the score.
// Better matches get lower values, which is why the ascending default order puts them first.
const QString rank = QStringLiteral("bm25(bookmark_fts, 0.0, 10.0, 6.0, 4.0, 5.0, 6.0, 7.0, 3.0)");

// A page of one category's newest posts, with no condition besides the content tab's (checked on
// each post): the one read the category's date index serves (`idx_bookmark_category_recent`).
bool newestOfOneCategory(const BookmarkQuery& query)
{
    // Relevance without a text falls back to newest first in orderBy, so it qualifies here too.
    const bool newest = query.sort == SortOrder::recent || (query.sort == SortOrder::relevance && !query.ftsQuery);
    return newest && query.categoryIds && query.categoryIds->size() == 1 && !query.boardId && !query.ftsQuery
        && !query.uncategorizedOnly && !query.authorHandle && !query.after && !query.before && !query.lang;
}

double secondsSince1970(const QDateTime& date)
{
    // Dividing as a double keeps the fraction: 1500 ms becomes 1.5, not 1.
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

}   // namespace

// Each branch appends its clause and its value together, because the n-th question mark takes the
// n-th value. A board and a language give "b.id IN (...) AND b.lang = ?" with the board id first,
// then the language. Moving a clause without its value would bind the wrong one.
QString ListQueryStatement::buildWhere(const BookmarkQuery& query, Database::Values& values, TextCondition text,
                                       MediaCondition media)
{
    QStringList clauses;
    // A subquery instead of a join, so a post is listed once however many item rows name it.
    if (query.boardId) {
        clauses.append(QStringLiteral("b.id IN (SELECT bookmark_id FROM board_item WHERE board_id = ?)"));
        values.push_back(*query.boardId);
    }
    if (query.ftsQuery) {
        switch (text) {
        case TextCondition::match:
            clauses.append(QStringLiteral("bookmark_fts MATCH ?"));
            break;
        case TextCondition::drivenByMatches:
            clauses.append(QStringLiteral("b.rowid IN ") + matchedRowids);
            break;
        // The unary "+" keeps the planner from looking the matches up one by one.
        case TextCondition::checkedAgainstMatches:
            clauses.append(QStringLiteral("+b.rowid IN ") + matchedRowids);
            break;
        }
        // The three forms above each hold exactly one placeholder, so one value serves whichever
        // was chosen.
        values.push_back(*query.ftsQuery);
    }
    // An empty list sets no condition rather than matching nothing. Two ids give "b.category_id IN
    // (?,?)".
    if (query.categoryIds && !query.categoryIds->isEmpty()) {
        QStringList marks;
        for (const QString& id : *query.categoryIds) {
            marks.append(QStringLiteral("?"));
            values.push_back(id);
        }
        clauses.append(QStringLiteral("b.category_id IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'));
    }
    if (query.uncategorizedOnly)
        clauses.append(QStringLiteral("b.category_id IS NULL"));
    if (query.authorHandle) {
        // NOCASE folds ASCII letters only.
        clauses.append(QStringLiteral("b.author_handle = ? COLLATE NOCASE"));
        values.push_back(*query.authorHandle);
    }
    if (query.mediaFilter) {
        // "+" leaves the value as it is but keeps the column from choosing an index.
        const QString c = media == MediaCondition::checkedPerRow ? QStringLiteral("+b.") : QStringLiteral("b.");
        switch (*query.mediaFilter) {
        case MediaFilter::image:
            clauses.append(c + QStringLiteral("has_image = 1"));
            break;
        case MediaFilter::video:
            clauses.append(c + QStringLiteral("has_video = 1"));
            break;
        case MediaFilter::anyMedia:
            // The parentheses are needed: the clauses are joined by AND, which binds tighter than
            // OR, so without them a post with video would pass whatever the conditions after it
            // say.
            clauses.append(QStringLiteral("(") + c + QStringLiteral("has_image = 1 OR ") + c
                           + QStringLiteral("has_video = 1)"));
            break;
        case MediaFilter::link:
            clauses.append(c + QStringLiteral("has_link = 1"));
            break;
        case MediaFilter::textOnly:
            // Links are not looked at, so a post with a link but no image or video still counts as
            // text only.
            clauses.append(c + QStringLiteral("has_image = 0 AND ") + c + QStringLiteral("has_video = 0"));
            break;
        }
    }
    // The range includes its start and excludes its end, so a post dated exactly on the border of
    // two adjoining ranges falls into the later one alone.
    if (query.after) {
        clauses.append(postDate + QStringLiteral(" >= ?"));
        values.push_back(secondsSince1970(*query.after));
    }
    if (query.before) {
        clauses.append(postDate + QStringLiteral(" < ?"));
        values.push_back(secondsSince1970(*query.before));
    }
    if (query.lang) {
        clauses.append(QStringLiteral("b.lang = ?"));
        values.push_back(*query.lang);
    }
    // The result is never empty, so callers can put it after WHERE and append further AND
    // conditions.
    return clauses.isEmpty() ? QStringLiteral("1=1") : clauses.join(QStringLiteral(" AND "));
}

QString ListQueryStatement::source(const BookmarkQuery& query)
{
    return query.ftsQuery ? QStringLiteral("FROM bookmark b JOIN bookmark_fts f ON f.id = b.id")
                          : QStringLiteral("FROM bookmark b");
}

QString ListQueryStatement::orderBy(const BookmarkQuery& query)
{
    switch (query.sort) {
    case SortOrder::recent:
        break;
    case SortOrder::oldest:
        return postDate + QStringLiteral(" ASC");
    case SortOrder::popular:
        return QStringLiteral("b.likes DESC");
    case SortOrder::relevance:
        if (query.ftsQuery)
            return rank;
        break;
    }
    return postDate + QStringLiteral(" DESC");
}

QString ListQueryStatement::columnList()
{
    static const QString list = [] {
        QStringList columns;
        // The prefix is needed because the full-text table has columns of the same names, such as
        // id, which would be ambiguous in the join. Splitting relies on a comma and a space
        // between the names.
        for (const QString& name : Database::bookmarkColumns().split(QStringLiteral(", ")))
            columns.append(QStringLiteral("b.") + name.trimmed());
        return columns.join(QStringLiteral(", "));
    }();
    return list;
}

ListQueryStatement ListQueryStatement::fetch(const BookmarkQuery& query)
{
    ListQueryStatement statement;
    const QString where = buildWhere(query, statement.values);
    statement.sql = QStringLiteral("SELECT ") + columnList() + QLatin1Char(' ') + source(query)
        + QStringLiteral(" WHERE ") + where + QStringLiteral(" ORDER BY ") + orderBy(query)
        + QStringLiteral(" LIMIT ? OFFSET ?");
    statement.values.emplace_back(qint64(query.limit));
    statement.values.emplace_back(qint64(query.offset));
    return statement;
}

ListQueryStatement ListQueryStatement::count(const BookmarkQuery& query)
{
    ListQueryStatement statement;
    const QString where = buildWhere(query, statement.values);
    statement.sql = QStringLiteral("SELECT COUNT(*) ") + source(query) + QStringLiteral(" WHERE ") + where;
    return statement;
}

bool ListQueryStatement::hasConditionsBesidesText(const BookmarkQuery& query)
{
    // A condition added to buildWhere must be added here as well. Otherwise pageRowids and
    // fastCount take their text-only shortcut and silently drop it.
    return query.boardId || (query.categoryIds && !query.categoryIds->isEmpty()) || query.uncategorizedOnly
        || query.authorHandle || query.mediaFilter || query.after || query.before || query.lang;
}

ListQueryStatement ListQueryStatement::pageRowids(const BookmarkQuery& query, TextCondition text)
{
    ListQueryStatement statement;
    if (query.ftsQuery && query.sort == SortOrder::relevance) {
        // The rank exists only on the full-text table, so the matches lead.
        if (hasConditionsBesidesText(query)) {
            const QString where =
                buildWhere(query, statement.values, TextCondition::match, MediaCondition::checkedPerRow);
            statement.sql =
                QStringLiteral("SELECT f.rowid FROM bookmark_fts f JOIN bookmark b ON b.rowid = f.rowid WHERE ")
                + where;
        } else {
            // With the text as sole condition the posts table is not read at all, which relies on
            // each full-text row belonging to a post.
            statement.values.push_back(*query.ftsQuery);
            statement.sql = QStringLiteral("SELECT f.rowid FROM bookmark_fts f WHERE bookmark_fts MATCH ?");
        }
    } else {
        // The plain match form needs the full-text table in FROM, which this statement lacks, so
        // it is replaced by the rowid subquery.
        const QString where =
            buildWhere(query, statement.values, text == TextCondition::match ? TextCondition::drivenByMatches : text,
                       MediaCondition::checkedPerRow);
        statement.sql = QStringLiteral("SELECT b.rowid FROM bookmark b WHERE ") + where;
        // The category's date index is partial on a condition every post meets, which only this
        // read states: so the planner takes it here alone, and every other read keeps its plan and
        // with it the order in which posts of equal keys come.
        if (newestOfOneCategory(query))
            statement.sql += QStringLiteral(" AND b.likes IS NOT NULL");
    }
    // Rank is chosen under the same test as the first branch above, so it never appears where the
    // full-text table is absent.
    statement.sql += QStringLiteral(" ORDER BY ") + orderBy(query) + QStringLiteral(" LIMIT ? OFFSET ?");
    statement.values.emplace_back(qint64(query.limit));
    statement.values.emplace_back(qint64(query.offset));
    return statement;
}

ListQueryStatement ListQueryStatement::fastCount(const BookmarkQuery& query, TextCondition text)
{
    if (!query.ftsQuery)
        return count(query);
    ListQueryStatement statement;
    if (!hasConditionsBesidesText(query)) {
        statement.values.push_back(*query.ftsQuery);
        statement.sql = QStringLiteral("SELECT COUNT(*) FROM bookmark_fts WHERE bookmark_fts MATCH ?");
        return statement;
    }
    // The media condition keeps its indexed form here, since a count has no order to take from
    // another index.
    const QString where =
        buildWhere(query, statement.values, text == TextCondition::match ? TextCondition::drivenByMatches : text);
    statement.sql = QStringLiteral("SELECT COUNT(*) FROM bookmark b WHERE ") + where;
    return statement;
}

QString ListQueryStatement::rowByRowid()
{
    return QStringLiteral("SELECT ") + columnList() + QStringLiteral(" FROM bookmark b WHERE b.rowid = ?");
}

ListQueryStatement ListQueryStatement::matchProbe(const BookmarkQuery& query, int limit)
{
    ListQueryStatement statement;
    // The limit sits in the inner query so that reading stops there: 5000 matches with a limit of
    // 1000 count as 1000. A result equal to the limit therefore means at least that many.
    statement.sql =
        QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM bookmark_fts WHERE bookmark_fts MATCH ? LIMIT ?)");
    statement.values.reserve(2);
    statement.values.push_back(query.ftsQuery ? *query.ftsQuery : QString());
    statement.values.emplace_back(qint64(limit));
    return statement;
}

}   // namespace tallowpin

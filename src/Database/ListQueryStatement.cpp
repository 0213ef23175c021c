#include "Database/ListQueryStatement.h"

#include <QStringList>

namespace tallowpin {

namespace {

const QString postDate = QStringLiteral("COALESCE(b.created_at, b.captured_at)");

double secondsSince1970(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

QString ListQueryStatement::buildWhere(const BookmarkQuery& query, Database::Values& values)
{
    QStringList clauses;
    if (query.boardId) {
        clauses.append(QStringLiteral("b.id IN (SELECT bookmark_id FROM board_item WHERE board_id = ?)"));
        values.push_back(*query.boardId);
    }
    if (query.ftsQuery) {
        clauses.append(QStringLiteral("bookmark_fts MATCH ?"));
        values.push_back(*query.ftsQuery);
    }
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
        clauses.append(QStringLiteral("b.author_handle = ? COLLATE NOCASE"));
        values.push_back(*query.authorHandle);
    }
    if (query.mediaFilter) {
        switch (*query.mediaFilter) {
        case MediaFilter::image: clauses.append(QStringLiteral("b.has_image = 1")); break;
        case MediaFilter::video: clauses.append(QStringLiteral("b.has_video = 1")); break;
        case MediaFilter::anyMedia: clauses.append(QStringLiteral("(b.has_image = 1 OR b.has_video = 1)")); break;
        case MediaFilter::link: clauses.append(QStringLiteral("b.has_link = 1")); break;
        case MediaFilter::textOnly: clauses.append(QStringLiteral("b.has_image = 0 AND b.has_video = 0")); break;
        }
    }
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
    case SortOrder::recent: break;
    case SortOrder::oldest: return postDate + QStringLiteral(" ASC");
    case SortOrder::popular: return QStringLiteral("b.likes DESC");
    case SortOrder::relevance:
        if (query.ftsQuery)
            return QStringLiteral("bm25(bookmark_fts, 0.0, 10.0, 6.0, 4.0, 5.0, 6.0, 7.0, 3.0)");
        break;
    }
    return postDate + QStringLiteral(" DESC");
}

ListQueryStatement ListQueryStatement::count(const BookmarkQuery& query)
{
    ListQueryStatement statement;
    const QString where = buildWhere(query, statement.values);
    statement.sql = QStringLiteral("SELECT COUNT(*) ") + source(query) + QStringLiteral(" WHERE ") + where;
    return statement;
}

} // namespace tallowpin

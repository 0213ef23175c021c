#include "Database/Database.h"

#include "Database/ListQueryStatement.h"
#include "Models/Bookmark.h"

namespace tallowpin {

QList<Bookmark> Database::fetch(const BookmarkQuery& query)
{
    const ListQueryStatement statement = ListQueryStatement::fetch(query);
    QList<Bookmark> page;
    forEachRow(statement.sql, statement.values, [&](const Statement& row) { page.append(readBookmark(row, 0)); });
    return page;
}

qint64 Database::count(const BookmarkQuery& query)
{
    const ListQueryStatement statement = ListQueryStatement::count(query);
    qint64 matching = 0;
    forEachRow(statement.sql, statement.values, [&](const Statement& row) { matching = columnInt(row, 0).value_or(0); });
    return matching;
}

SidebarCounts Database::sidebarCounts()
{
    SidebarCounts counts;
    forEachRow(QStringLiteral("SELECT COUNT(*) FROM bookmark"), {},
               [&](const Statement& row) { counts.total = columnInt(row, 0).value_or(0); });
    forEachRow(QStringLiteral("SELECT category_id, COUNT(*) FROM bookmark GROUP BY category_id"), {},
               [&](const Statement& row) {
                   const qint64 n = columnInt(row, 1).value_or(0);
                   if (const std::optional<QString> id = columnText(row, 0))
                       counts.perCategory.insert(*id, n);
                   else
                       counts.uncategorized = n;
               });
    return counts;
}

QList<TagCount> Database::tagCounts()
{
    QList<TagCount> tags;
    // A stored list that is not JSON counts as empty: json_each would fail the whole read on it.
    forEachRow(QStringLiteral("SELECT je.value, COUNT(*) FROM bookmark b,\n"
                              "json_each(CASE WHEN json_valid(b.tags_json) THEN b.tags_json ELSE '[]' END) je\n"
                              "GROUP BY je.value ORDER BY COUNT(*) DESC, je.value"),
               {}, [&](const Statement& row) {
                   if (std::optional<QString> tag = columnText(row, 0))
                       tags.append(TagCount{std::move(*tag), columnInt(row, 1).value_or(0)});
               });
    return tags;
}

} // namespace tallowpin

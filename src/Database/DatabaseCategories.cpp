/*
 * Keeps the category table: fills it with defaults when it is empty, writes and lists categories,
 * and removes one without losing what hangs from it. Seeding goes through the same upsert as user
 * edits, so both store a category the same way. Deletion unfiles the posts, moves the children up
 * a level, then drops the row, and hands back the ids of the unfiled posts.
 */
#include "Database/Database.h"

#include "Models/Category.h"

#include <limits>

namespace tallowpin {

namespace {

// Narrows by saturating. A stored 3000000000 becomes 2147483647, where a plain cast would wrap it
// to -1294967296 and turn a last place in the order into a first one.
int clampedInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}   // namespace

void Database::seedDefaultCategoriesIfNeeded()
{
    // Only a count that was actually read as 0 seeds: a failed count must not write the defaults over
    // categories the user has edited.
    std::optional<qint64> count;
    forEachRow(QStringLiteral("SELECT COUNT(*) FROM category"), {},
               [&](const Statement& row) { count = columnInt(row, 0); });
    if (!count || *count != 0)
        return;
    for (const Category& category : Category::defaults())
        saveCategory(category);
}

void Database::saveCategory(const Category& category)
{
    // An upsert on the id, so saving twice leaves one row. is_default is missing from the update
    // list on purpose of the statement: an existing row keeps the flag it was inserted with,
    // whatever category.isDefault says now.
    run(QStringLiteral("INSERT INTO category (id, name, symbol, color, is_default, sort_order, parent_id)\n"
                       "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
                       "ON CONFLICT(id) DO UPDATE SET name = excluded.name, symbol = excluded.symbol,\n"
                       "    color = excluded.color, sort_order = excluded.sort_order,\n"
                       "    parent_id = excluded.parent_id"),
        {category.id, category.name, category.symbol, category.colorHex, qint64(category.isDefault ? 1 : 0),
         qint64(category.sortOrder), category.parentId ? SQLValue(*category.parentId) : SQLValue()});
}

QStringList Database::deleteCategory(const QString& id)
{
    // One transaction: cut off between its statements, the delete would leave the category and its
    // children in place with its posts already unfiled.
    Transaction transaction(*this);
    // Must be read before the update below, which clears the category_id this query selects by.
    const QStringList filed = queryTexts(QStringLiteral("SELECT id FROM bookmark WHERE category_id = ?"), {id});
    run(QStringLiteral("UPDATE bookmark SET category_id = NULL, category_source = NULL,\n"
                       "    ai_confidence = NULL, status = 'pending' WHERE category_id = ?"),
        {id});
    // Children take over the parent of the deleted category: with A > B > C, deleting B leaves A >
    // C. Under a top-level category the subquery gives NULL and the children become top-level. It
    // has to run while the row still exists.
    run(QStringLiteral("UPDATE category SET parent_id = (SELECT parent_id FROM category WHERE id = ?)\n"
                       "WHERE parent_id = ?"),
        {id, id});
    run(QStringLiteral("DELETE FROM category WHERE id = ?"), {id});
    transaction.commit();
    return filed;
}

QList<Category> Database::categories()
{
    QList<Category> list;
    forEachRow(QStringLiteral("SELECT id, name, symbol, color, is_default, sort_order, parent_id FROM category "
                              "ORDER BY sort_order, name"),
               {}, [&](const Statement& row) {
                   Category c;
                   c.id = columnText(row, 0).value_or(QString());
                   c.name = columnText(row, 1).value_or(QString());
                   c.symbol = columnText(row, 2).value_or(QStringLiteral("folder"));
                   c.colorHex = columnText(row, 3).value_or(QStringLiteral("#9CA3AF"));
                   // Only a stored 1 counts; NULL compares unequal and reads as false.
                   c.isDefault = columnInt(row, 4) == qint64(1);
                   c.sortOrder = clampedInt(columnInt(row, 5).value_or(0));
                   c.parentId = columnText(row, 6);
                   list.append(std::move(c));
               });
    return list;
}

}   // namespace tallowpin

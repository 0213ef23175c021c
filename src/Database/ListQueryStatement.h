#pragma once

#include "Database/Database.h"
#include "Models/BookmarkQuery.h"

#include <QString>

namespace tallowpin {

// The statements of the library list for one BookmarkQuery: its conditions with their bound values,
// the rows it reads from and its order. Built without a connection.
struct ListQueryStatement {
    QString sql;
    Database::Values values;

    bool operator==(const ListQueryStatement&) const = default;

    // The conditions joined by " AND " ("1=1" when there are none); their values are appended to
    // `values` in the same order.
    static QString buildWhere(const BookmarkQuery& query, Database::Values& values);
    // The posts alone, or joined with the full-text table when the query has a text condition.
    static QString source(const BookmarkQuery& query);
    static QString orderBy(const BookmarkQuery& query);
    // The number of matching posts, regardless of order and slice.
    static ListQueryStatement count(const BookmarkQuery& query);
};

} // namespace tallowpin

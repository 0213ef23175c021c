#pragma once

#include "Database/Database.h"
#include "Models/BookmarkQuery.h"

#include <QString>

namespace tallowpin {

// The statements of the library list for one BookmarkQuery, built without a connection.
//
// `fetch` and `count` are the list's defining statements: the conditions in their fixed order, the
// posts joined with the full-text table on the post id when there is a text condition, the order of
// the sort. The store runs equivalent statements that are quicker on a large library (`pageRowids`,
// `fastCount`); they rely on the store's invariant that each post's full-text row has the post's rowid,
// and they return the same posts in the same order.
struct ListQueryStatement {
    QString sql;
    Database::Values values;

    bool operator==(const ListQueryStatement&) const = default;

    // How the text condition is written.
    enum class TextCondition {
        match,                   // "bookmark_fts MATCH ?" on the joined full-text table
        drivenByMatches,         // the posts whose rowid is among the matches: read the matches, then sort
        checkedAgainstMatches,   // the same set, but only checked, so an index can give the order
    };

    // How the media condition is written.
    enum class MediaCondition {
        indexed,         // as it stands: the media index may find the posts (what a count wants)
        checkedPerRow,   // checked on each post, so that a page takes its order from the order's index
    };

    // The conditions joined by " AND " ("1=1" when there are none); their values are appended to
    // `values` in the same order.
    static QString buildWhere(const BookmarkQuery& query, Database::Values& values,
                              TextCondition text = TextCondition::match,
                              MediaCondition media = MediaCondition::indexed);
    // The posts alone, or joined with the full-text table when the query has a text condition.
    static QString source(const BookmarkQuery& query);
    static QString orderBy(const BookmarkQuery& query);
    // The full post row, each column taken from the posts table ("b.id, b.url, ...").
    static QString columnList();
    // Whether the query has a condition other than its text (an empty category list is none).
    static bool hasConditionsBesidesText(const BookmarkQuery& query);

    // One page: the conditions' values, then limit and offset.
    static ListQueryStatement fetch(const BookmarkQuery& query);
    // The number of matching posts, regardless of order and slice.
    static ListQueryStatement count(const BookmarkQuery& query);

    // The rowids of the posts of `fetch`'s page, in its order. For a text query the text condition is
    // written as `text` says (ranked queries read the full-text table first whatever it says).
    static ListQueryStatement pageRowids(const BookmarkQuery& query, TextCondition text);
    // The number of `count`, the text condition written as `text` says; a query with only a text
    // condition counts the matches alone.
    static ListQueryStatement fastCount(const BookmarkQuery& query, TextCondition text);
    // The full row of the post with one rowid (bound by the caller).
    static QString rowByRowid();
    // Up to `limit` matches of the text, to choose how the text condition is written.
    static ListQueryStatement matchProbe(const BookmarkQuery& query, int limit);
};

}   // namespace tallowpin

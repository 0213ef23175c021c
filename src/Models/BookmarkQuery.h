#pragma once

#include "Models/MediaFilter.h"
#include "Models/SortOrder.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tallowpin {

// Which posts make up a page of the library list, in which order, and which slice. A post's date is its
// creation date, or its capture date when it has none.
struct BookmarkQuery {
    std::optional<QString> boardId;           // only posts on this board
    std::optional<QString> ftsQuery;          // full-text MATCH expression; absent: no text condition
    std::optional<QString> authorHandle;      // equal handle, ignoring ASCII case
    std::optional<QStringList> categoryIds;   // filed under one of these (an empty list adds no condition)
    bool uncategorizedOnly = false;           // only posts without a category
    std::optional<MediaFilter> mediaFilter;
    std::optional<QDateTime> after;    // date at or after it
    std::optional<QDateTime> before;   // date strictly before it
    std::optional<QString> lang;       // stored language code equals it
    SortOrder sort = SortOrder::recent;
    int limit = 120;
    int offset = 0;

    bool operator==(const BookmarkQuery&) const = default;
};

}   // namespace tallowpin

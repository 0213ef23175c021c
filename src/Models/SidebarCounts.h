#pragma once

#include <QHash>
#include <QString>

namespace tallowpin {

// Post counts of the sidebar. Counts are direct: a category's entry leaves out its subcategories' posts.
struct SidebarCounts {
    qint64 total = 0;                     // every post
    qint64 uncategorized = 0;             // posts without a category
    QHash<QString, qint64> perCategory;   // category id -> posts filed directly in it

    bool operator==(const SidebarCounts&) const = default;
};

}   // namespace tallowpin

#pragma once

#include "Models/Bookmark.h"
#include "Models/BookmarkQuery.h"
#include "Models/SidebarCounts.h"

#include <QList>
#include <QtGlobal>

#include <optional>

namespace tallowpin {

// What a connection can tell of the library's state between two of its reads: the rows it has
// inserted, changed or deleted itself (full-text rows and board items included), its schema, and
// the commits of other connections to the file. Two equal marks mean that no read can give another
// answer now than it gave then.
struct LibraryMark {
    qint64 changes = 0;         // sqlite3_total_changes64 of the connection
    qint64 schemaVersion = 0;   // PRAGMA schema_version
    qint64 dataVersion = 0;     // PRAGMA data_version: other connections' commits

    bool operator==(const LibraryMark&) const = default;
};

// The last list page and the last sidebar counts a connection read, each with the mark of the library
// it was read from. The visible list asks for the same page again while it is on its way (each row
// near the end that comes into view asks), and a reload asks for the counts on every switch of the
// sidebar; an answer is given again only while the mark is unchanged.
struct KeptReads {
    struct Page {
        BookmarkQuery query;
        LibraryMark mark;
        QList<Bookmark> rows;
    };
    struct Counts {
        LibraryMark mark;
        SidebarCounts counts;
        // False for counts brought up to date over a merge (see Database::CountsCarry) instead of
        // read at this mark.
        bool read = true;
    };

    std::optional<Page> page;
    std::optional<Counts> counts;
};

}   // namespace tallowpin

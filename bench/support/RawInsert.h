#pragma once

#include "Database/Database.h"
#include "Models/Bookmark.h"

#include <QList>

namespace tallowpin::bench {

// The floor a merge is measured against: new posts written with plain SQLite into the library's own
// schema, one transaction per batch, one INSERT per post and one per full-text row, no read first.
class RawInsert {
public:
    explicit RawInsert(Database& db);

    void insert(const QList<Bookmark>& batch);

private:
    Database& db_;
    Database::Statement post_;
    Database::Statement fullText_;
};

}   // namespace tallowpin::bench

#pragma once

#include "Database/Database.h"
#include "Models/Bookmark.h"

#include <optional>

namespace tallowpin {

// The row reader and writer of whole posts for the length of one store call. Its statements are
// prepared on first use and reused for every post of the call, then finalized with the writer.
class BookmarkWriter {
public:
    explicit BookmarkWriter(Database& database) : db_(database) {}

    // The stored post, absent when there is no row. A read step that fails with an error throws
    // stepFailed, so that a failed read is never taken for a new post.
    std::optional<Bookmark> fetchStored(const QString& id);
    // Insert-or-update of the full row (keeping captured_at, decided_by, transcript and the vectors),
    // then the full-text row.
    void write(const Bookmark& bookmark);
    // Replaces the full-text row of the post stored at `rowid`.
    void refreshFTS(const Bookmark& bookmark, qint64 rowid);
    // Replaces the full-text row of the stored post; nothing when it is not stored.
    void refreshFTS(const Bookmark& bookmark);

    // The 32 values of the row writer, in the order of its column list.
    static Database::Values rowValues(const Bookmark& bookmark);

private:
    Database::Statement& statement(Database::Statement& slot, const QString& sql);

    Database& db_;
    Database::Statement fetch_;
    Database::Statement upsert_;
    Database::Statement rowid_;
    Database::Statement ftsDelete_;
    Database::Statement ftsInsert_;
};

} // namespace tallowpin

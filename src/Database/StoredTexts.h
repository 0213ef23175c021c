#pragma once

#include "Database/Database.h"
#include "Models/Bookmark.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace tallowpin {

// The stored texts of posts by rowid, for the reads that take a long text cut (Database::TextRead::cut):
// its size and its beginning are read through an incremental blob handle, so that the text is never
// loaded whole. A statement that selects the column loads it whole, and a text of hundreds of MiB
// takes seconds so, in one block that long. One for a read, within its transaction, closed with it.
class StoredTexts {
public:
    explicit StoredTexts(Database& db) : db_(db) {}
    StoredTexts(const StoredTexts&) = delete;
    StoredTexts& operator=(const StoredTexts&) = delete;
    ~StoredTexts() { close(); }

    // Steps the post at `rowid`: `whole` (Database::bookmarkColumns() by rowid, bound here) for a text
    // up to Bookmark::cutTextAbove bytes, else the same row with an empty text, then the text's
    // beginning. The step's result code; `out` holds the post on SQLITE_ROW.
    int step(Database::Statement& whole, qint64 rowid, Bookmark& out)
    {
        const std::optional<qint64> bytes = size(rowid);
        if (!bytes || *bytes <= Bookmark::cutTextAbove) {
            Database::bind(whole, {rowid});
            const int rc = whole.step();
            if (rc == SQLITE_ROW)
                out = Database::readBookmark(whole);
            whole.reset();
            return rc;
        }
        static const QString withoutText = [] {
            QStringList columns = Database::bookmarkColumns().split(QStringLiteral(", "));
            columns[2] = QStringLiteral("'' AS text");
            return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
                + QStringLiteral(" FROM bookmark WHERE rowid = ?");
        }();
        Database::Statement rest = db_.prepare(withoutText);
        Database::bind(rest, {rowid});
        const int rc = rest.step();
        if (rc != SQLITE_ROW)
            return rc;
        std::optional<QString> text = beginning();
        if (!text)
            return SQLITE_ERROR;
        out = Database::readBookmark(rest);
        out.text = std::move(*text);
        out.textCut = true;
        return rc;
    }

    // The beginning of a text of `available` bytes of UTF-8: its first Bookmark::cutTextKeeps bytes,
    // ended before a character that would not fit whole (the byte after them tells).
    static QString beginning(const char* utf8, qsizetype available)
    {
        qsizetype end = std::min(available, Bookmark::cutTextKeeps);
        while (end > 0 && end < available && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        return QString::fromUtf8(utf8, end);
    }

private:
    // The size in bytes of the text of the post at `rowid`; absent when there is no such post or it
    // cannot be told so.
    std::optional<qint64> size(qint64 rowid)
    {
        // A handle that fails to move to another row is of no use any more.
        if (blob_ && sqlite3_blob_reopen(blob_, rowid) != SQLITE_OK)
            close();
        if (!blob_ && sqlite3_blob_open(db_.handle(), "main", "bookmark", "text", rowid, 0, &blob_) != SQLITE_OK) {
            close();
            return std::nullopt;
        }
        return sqlite3_blob_bytes(blob_);
    }

    // The beginning of the text size() last told of; absent when the read fails.
    std::optional<QString> beginning()
    {
        if (!blob_)
            return std::nullopt;
        const qsizetype available = std::min<qsizetype>(sqlite3_blob_bytes(blob_), Bookmark::cutTextKeeps + 1);
        QByteArray bytes(available, Qt::Uninitialized);
        if (sqlite3_blob_read(blob_, bytes.data(), int(available), 0) != SQLITE_OK)
            return std::nullopt;
        return beginning(bytes.constData(), available);
    }

    void close()
    {
        if (blob_)
            sqlite3_blob_close(blob_);
        blob_ = nullptr;
    }

    Database& db_;
    sqlite3_blob* blob_ = nullptr;
};

}   // namespace tallowpin

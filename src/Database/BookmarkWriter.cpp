#include "Database/BookmarkWriter.h"

#include <sqlite3.h>

namespace tallowpin {

namespace {

double seconds(const QDateTime& date)
{
    return date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

Database::SQLValue seconds(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid())
        return nullptr;
    return seconds(*date);
}

const QString& upsertStatement()
{
    static const QString sql = [] {
        const QStringList columns = {
            "id", "url", "text", "lang", "created_at", "captured_at", "author_id", "author_name", "author_handle",
            "author_avatar", "media_json", "links_json", "quoted_json", "likes", "reposts", "replies", "views",
            "has_image", "has_video", "has_link", "category_id", "ai_confidence", "tags_json", "summary", "ocr_text",
            "note", "status", "category_source", "translated_text", "translated_lang", "vision_json", "pivot_text",
        };
        QStringList placeholders;
        QStringList assignments;
        for (const QString& column : columns) {
            placeholders << QStringLiteral("?");
            if (column != QLatin1String("id") && column != QLatin1String("captured_at"))
                assignments << column + QStringLiteral(" = excluded.") + column;
        }
        return QStringLiteral("INSERT INTO bookmark (") + columns.join(QStringLiteral(", ")) + QStringLiteral(")\n")
            + QStringLiteral("VALUES (") + placeholders.join(QStringLiteral(", ")) + QStringLiteral(")\n")
            + QStringLiteral("ON CONFLICT(id) DO UPDATE SET ") + assignments.join(QStringLiteral(", "))
            + QStringLiteral("\nRETURNING rowid");
    }();
    return sql;
}

} // namespace

Database::Statement& BookmarkWriter::statement(Database::Statement& slot, const QString& sql)
{
    if (!slot)
        slot = db_.prepare(sql);
    return slot;
}

std::optional<Bookmark> BookmarkWriter::fetchStored(const QString& id)
{
    static const QString sql =
        QStringLiteral("SELECT ") + Database::bookmarkColumns() + QStringLiteral(" FROM bookmark WHERE id = ?");
    Database::Statement& st = statement(fetch_, sql);
    Database::bind(st, {id});
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        Bookmark stored = Database::readBookmark(st);
        st.reset();
        return stored;
    }
    if (rc == SQLITE_DONE) {
        st.reset();
        return std::nullopt;
    }
    const QString message = db_.errorMessage();
    st.reset();
    throw DatabaseError::stepFailed(message);
}

Database::Values BookmarkWriter::rowValues(const Bookmark& b)
{
    return Database::Values{
        b.id,
        b.url,
        b.text,
        b.lang,
        seconds(b.createdAt),
        seconds(b.capturedAt),
        b.author.id,
        b.author.name,
        b.author.handle,
        b.author.avatar,
        Database::encodeJSON(b.media),
        Database::encodeJSON(b.links),
        b.quoted ? Database::SQLValue(Database::encodeJSON(*b.quoted)) : Database::SQLValue(nullptr),
        b.likes,
        b.reposts,
        b.replies,
        b.views,
        b.hasImage() ? 1 : 0,
        b.hasVideo() ? 1 : 0,
        b.links.isEmpty() ? 0 : 1,
        b.categoryId,
        b.aiConfidence,
        Database::encodeJSON(b.tags),
        b.summary,
        b.ocrText,
        b.note,
        toString(b.status),
        b.categorySource,
        b.translatedText,
        b.translatedLang,
        Database::encodeJSON(b.visionLabels),
        b.pivotText,
    };
}

void BookmarkWriter::write(const Bookmark& bookmark)
{
    Database::Statement& st = statement(upsert_, upsertStatement());
    Database::bind(st, rowValues(bookmark));
    const int rc = st.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const QString message = db_.errorMessage();
        st.reset();
        throw DatabaseError::stepFailed(message);
    }
    const qint64 rowid = rc == SQLITE_ROW ? sqlite3_column_int64(st.handle(), 0) : 0;
    st.reset();
    if (rc == SQLITE_ROW)
        refreshFTS(bookmark, rowid);
    else
        refreshFTS(bookmark);
}

void BookmarkWriter::refreshFTS(const Bookmark& bookmark, qint64 rowid)
{
    Database::Statement& remove = statement(ftsDelete_, QStringLiteral("DELETE FROM bookmark_fts WHERE rowid = ?"));
    Database::bind(remove, {rowid});
    db_.stepWriteAndReset(remove);

    const Database::FullTextRow row = Database::fullTextRow(bookmark);
    Database::Statement& insert = statement(
        ftsInsert_, QStringLiteral("INSERT INTO bookmark_fts (rowid, id, text, ocr, author, handle, tags, summary, links)\n"
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    Database::bind(insert, {rowid, row.id, row.text, row.ocr, row.author, row.handle, row.tags, row.summary, row.links});
    db_.stepWriteAndReset(insert);
}

void BookmarkWriter::refreshFTS(const Bookmark& bookmark)
{
    Database::Statement& st = statement(rowid_, QStringLiteral("SELECT rowid FROM bookmark WHERE id = ?"));
    Database::bind(st, {bookmark.id});
    std::optional<qint64> rowid;
    if (st.next())
        rowid = sqlite3_column_int64(st.handle(), 0);
    st.reset();
    if (rowid)
        refreshFTS(bookmark, *rowid);
}

} // namespace tallowpin

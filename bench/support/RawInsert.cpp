/*
 * Writes batches of posts through two statements prepared once in the constructor and reused for
 * every row, so both tables must exist by then and the database must outlive the object. Within a
 * batch, each post's row goes in first and its full-text row follows under the same rowid.
 */
#include "support/RawInsert.h"

#include "Database/BookmarkWriter.h"

#include <sqlite3.h>

namespace tallowpin::bench {

namespace {

QString postInsert()
{
    // The order here has to match BookmarkWriter::rowValues, since the values are bound by
    // position.
    const QString columns = QStringLiteral(
        "id, url, text, lang, created_at, captured_at, author_id, author_name, author_handle, author_avatar, "
        "media_json, links_json, quoted_json, likes, reposts, replies, views, has_image, has_video, has_link, "
        "category_id, ai_confidence, tags_json, summary, ocr_text, note, status, category_source, "
        "translated_text, translated_lang, vision_json, pivot_text");
    // One placeholder per column: 31 with a comma and a last one without make 32. A new column
    // needs the repeat count raised too.
    return QStringLiteral("INSERT INTO bookmark (") + columns + QStringLiteral(") VALUES (")
        + QStringLiteral("?, ").repeated(31) + QStringLiteral("?)");
}

}   // namespace

RawInsert::RawInsert(Database& db)
    : db_(db), post_(db.prepare(postInsert())),
      fullText_(db.prepare(QStringLiteral("INSERT INTO bookmark_fts (rowid, id, text, ocr, author, handle, tags, "
                                          "summary, links) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")))
{
    // Plain SQLite: the commit that fills the log copies it back itself, as SQLite does by default.
    sqlite3_wal_autocheckpoint(db.handle(), Database::logCheckpointPages);
}

void RawInsert::insert(const QList<Bookmark>& batch)
{
    sqlite3_exec(db_.handle(), "BEGIN", nullptr, nullptr, nullptr);
    for (const Bookmark& post : batch) {
        Database::bind(post_, BookmarkWriter::rowValues(post));
        db_.stepWriteAndReset(post_);
        const Database::FullTextRow row = Database::fullTextRow(post);
        // The rowid is read before the full-text insert runs, as that insert would replace it as
        // the connection's last one.
        Database::bind(fullText_,
                       {qint64(sqlite3_last_insert_rowid(db_.handle())), row.id, row.text, row.ocr, row.author,
                        row.handle, row.tags, row.summary, row.links});
        db_.stepWriteAndReset(fullText_);
    }
    sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

}   // namespace tallowpin::bench

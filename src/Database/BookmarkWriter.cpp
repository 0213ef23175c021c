#include "Database/BookmarkWriter.h"

#include "Platform/HeapPages.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>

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

// The writer's columns, in the order of rowValues().
const QStringList& writtenColumns()
{
    static const QStringList columns = {
        "id",
        "url",
        "text",
        "lang",
        "created_at",
        "captured_at",
        "author_id",
        "author_name",
        "author_handle",
        "author_avatar",
        "media_json",
        "links_json",
        "quoted_json",
        "likes",
        "reposts",
        "replies",
        "views",
        "has_image",
        "has_video",
        "has_link",
        "category_id",
        "ai_confidence",
        "tags_json",
        "summary",
        "ocr_text",
        "note",
        "status",
        "category_source",
        "translated_text",
        "translated_lang",
        "vision_json",
        "pivot_text",
    };
    return columns;
}

// The merge read: the full read list, then the written columns it lacks, then the rowid.
const QString& storedPostStatement()
{
    static const QString sql = QStringLiteral("SELECT ") + Database::bookmarkColumns()
        + QStringLiteral(", has_image, has_video, has_link, rowid FROM bookmark WHERE id = ?");
    return sql;
}

// Position in storedPostStatement() of each written column.
constexpr int storedPosition[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                    16, 31, 32, 33, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

Database::SQLValue rawValue(const Database::Statement& st, int index)
{
    sqlite3_stmt* h = st.handle();
    switch (sqlite3_column_type(h, index)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(h, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(h, index);
    case SQLITE_TEXT:
        return *Database::columnText(st, index);
    case SQLITE_BLOB:
        return Database::columnBlob(st, index).value_or(QByteArray());
    default:
        return nullptr;
    }
}

// The bytes a text is bound as: its UTF-8 up to its first NUL character, as Database::bind binds it.
QByteArray boundText(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (const qsizetype nul = utf8.indexOf('\0'); nul >= 0)
        utf8.truncate(nul);
    // The encoding takes room for the worst case (three bytes a character): a long text's bytes keep
    // only their own size.
    if (utf8.size() >= (qsizetype(1) << 20))
        utf8.squeeze();
    return utf8;
}

// Text is bound up to its first NUL character: compare it in that form.
bool sameWritten(const Database::SQLValue& stored, const Database::SQLValue& written)
{
    if (stored == written)
        return true;
    const QString* a = stored.asText();
    const QString* b = written.asText();
    if (!a || !b || !b->contains(QChar(0)))
        return false;
    return *a == b->left(b->indexOf(QChar(0)));
}

// A plain INSERT: the caller has just read that the post is not stored, inside the same
// transaction. It has no RETURNING clause, which would make SQLite keep a statement journal (spilled
// to a temporary file) for every row; the new rowid comes from sqlite3_last_insert_rowid instead.
const QString& insertStatement()
{
    static const QString sql = [] {
        const QStringList& columns = writtenColumns();
        QStringList placeholders;
        for (qsizetype i = 0; i < columns.size(); ++i)
            placeholders << QStringLiteral("?");
        return QStringLiteral("INSERT INTO bookmark (") + columns.join(QStringLiteral(", ")) + QStringLiteral(")\n")
            + QStringLiteral("VALUES (") + placeholders.join(QStringLiteral(", ")) + QStringLiteral(")");
    }();
    return sql;
}

// A post read with its text cut (Bookmark::textCut) holds only the beginning of its text: writing it
// as a whole row or indexing it would lose the rest.
void refuseCutText(const Bookmark& bookmark)
{
    if (bookmark.textCut)
        throw DatabaseError::stepFailed(QStringLiteral("a post read with its text cut is not written whole"));
}

}   // namespace

Database::Statement& BookmarkWriter::statement(Database::Statement& slot, const QString& sql)
{
    if (!slot)
        slot = db_.prepare(sql);
    else
        slot.reset();   // ready to bind, also after a call that failed halfway through
    return slot;
}

std::optional<BookmarkWriter::StoredPost> BookmarkWriter::fetchStored(const QString& id)
{
    Database::Statement& st = statement(st_.fetch, storedPostStatement());
    Database::bind(st, {id});
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        StoredPost stored;
        stored.bookmark = Database::readBookmark(st);
        stored.rowid = sqlite3_column_int64(st.handle(), 34);
        stored.columns.reserve(32);
        for (int position : storedPosition) {
            // The post's text is read once: the record holds the very string the column gives.
            if (position == 2 && sqlite3_column_type(st.handle(), position) == SQLITE_TEXT)
                stored.columns.push_back(stored.bookmark.text);
            else
                stored.columns.push_back(rawValue(st, position));
        }
        st.reset();
        return stored;
    }
    if (rc == SQLITE_DONE) {
        st.reset();
        return std::nullopt;
    }
    const QString message = db_.errorMessage();
    st.reset();
    throw DatabaseError::stepFailed(message, rc);
}

bool BookmarkWriter::update(const StoredPost& stored, const Bookmark& updated)
{
    refuseCutText(updated);
    const Database::Values values = rowValues(updated);
    quint32 changed = 0;
    Database::Values bound;
    // id is the key and captured_at keeps the time of the first insert.
    for (int i = 0; i < 32; ++i) {
        if (i == 0 || i == 5 || sameWritten(stored.columns[size_t(i)], values[size_t(i)]))
            continue;
        changed |= 1u << i;
        bound.push_back(values[size_t(i)]);
    }
    if (changed) {
        auto found = st_.updates.find(changed);
        if (found == st_.updates.end()) {
            // Kept statements stay few: the sets of changed columns a session meets are a handful.
            if (st_.updates.size() >= 64)
                st_.updates.clear();
            QStringList assignments;
            for (int i = 0; i < 32; ++i)
                if (changed & (1u << i))
                    assignments << writtenColumns()[i] + QStringLiteral(" = ?");
            found =
                st_.updates
                    .emplace(changed,
                             db_.prepare(QStringLiteral("UPDATE bookmark SET ") + assignments.join(QStringLiteral(", "))
                                         + QStringLiteral(" WHERE rowid = ?")))
                    .first;
        }
        bound.push_back(stored.rowid);
        QByteArray text;   // bound without a copy until the reset below
        const int textParameter = (changed & (1u << 2)) ? std::popcount(changed & 0b11u) + 1 : 0;
        bindRow(found->second, std::move(bound), textParameter, updated.text, text);
        db_.stepWriteAndReset(found->second);
    }
    refreshFTS(updated, stored.rowid);
    static const qsizetype categoryColumn = writtenColumns().indexOf(QStringLiteral("category_id"));
    return (changed & (1u << categoryColumn)) != 0;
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

QByteArray BookmarkWriter::textBytes(const QString& text)
{
    if (text.size() < longText)
        return boundText(text);
    if (!(text.isSharedWith(encodedText_) && text.constData() == encodedText_.constData()
          && text.size() == encodedText_.size())) {
        encodedText_ = text;
        encodedBytes_ = boundText(text);
    }
    return encodedBytes_;
}

QByteArray BookmarkWriter::bytesLettingGoOf(QString& text)
{
    if (!text.isDetached()) {
        QByteArray bytes = boundText(text);
        text = QString();
        return bytes;
    }
    constexpr qsizetype part = qsizetype(4) << 20;   // characters
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const qsizetype end = nul >= 0 ? nul : text.size();
    QByteArray bytes;
    bytes.reserve(3 * end);
    const QChar* const characters = text.constData();
    qsizetype letGo = 0;
    for (qsizetype at = 0; at < end;) {
        qsizetype next = std::min(end, at + part);
        // A part never ends between the two halves of a pair, so that the parts' bytes joined are the
        // whole text's.
        if (next < end && characters[next - 1].isHighSurrogate())
            ++next;
        bytes.append(QStringView(characters + at, next - at).toUtf8());
        HeapPages::discard(characters + letGo, (next - letGo) * qsizetype(sizeof(QChar)));
        // Only whole pages go: the one where this part ends goes with the next.
        letGo = std::max<qsizetype>(0, next - 4096);
        at = next;
    }
    text = QString();
    bytes.squeeze();
    return bytes;
}

void BookmarkWriter::forgetEncodedText()
{
    encodedText_ = QString();
    encodedBytes_ = QByteArray();
}

BookmarkWriter::BoundFullTextRow BookmarkWriter::bound(const Database::FullTextRow& row, const QByteArray* textBytes)
{
    return {boundText(row.id),      textBytes ? *textBytes : this->textBytes(row.text),
            boundText(row.ocr),     boundText(row.author),
            boundText(row.handle),  boundText(row.tags),
            boundText(row.summary), boundText(row.links)};
}

void BookmarkWriter::bindRow(Database::Statement& st, Database::Values values, int textParameter, const QString& text,
                             QByteArray& bytes)
{
    // The text goes in as the bytes its full-text row can take again (see textBytes); the other
    // values as Database::bind binds them.
    if (textParameter > 0)
        values[size_t(textParameter - 1)] = nullptr;
    Database::bind(st, values);
    if (textParameter > 0) {
        bytes = textBytes(text);
        sqlite3_bind_text(st.handle(), textParameter, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
    }
}

void BookmarkWriter::insert(const Bookmark& bookmark)
{
    insertRow(bookmark, nullptr);
}

void BookmarkWriter::insertLettingGoOfText(Bookmark& bookmark)
{
    insertRow(bookmark, bookmark.text.size() >= longText ? &bookmark.text : nullptr);
}

void BookmarkWriter::insertRow(const Bookmark& bookmark, QString* letGoOf)
{
    refuseCutText(bookmark);
    Database::Statement& st = statement(st_.insert, insertStatement());
    QByteArray text;   // bound without a copy until the reset below
    std::optional<PendingRow> kept;
    if (!letGoOf) {
        bindRow(st, rowValues(bookmark), 3, bookmark.text, text);
    } else {
        // The full-text row while the text is still here. Its text is the very string when nothing
        // was cleaned from it: that string is then encoded in place of itself (see bytesLettingGoOf),
        // the row's bytes and the full-text row's the same; a cleaned text is encoded by itself.
        Database::Values values = rowValues(bookmark);
        values[2] = nullptr;
        kept.emplace();
        kept->row = Database::fullTextRow(bookmark);
        kept->inserted = true;
        const bool same =
            kept->row.text.constData() == letGoOf->constData() && kept->row.text.size() == letGoOf->size();
        if (!same)
            kept->textBytes = textBytes(kept->row.text);
        kept->row.text = QString();
        forgetEncodedText();
        text = bytesLettingGoOf(*letGoOf);
        if (same)
            kept->textBytes = text;
        Database::bind(st, values);
        sqlite3_bind_text(st.handle(), 3, text.constData(), int(text.size()), SQLITE_STATIC);
    }
    const int rc = st.step();
    if (rc != SQLITE_DONE) {
        const QString message = db_.errorMessage();
        st.reset();
        throw DatabaseError::stepFailed(message, rc);
    }
    st.reset();
    const qint64 rowid = sqlite3_last_insert_rowid(db_.handle());
    if (!kept) {
        fullText(rowid, bookmark, true);
        return;
    }
    kept->rowid = rowid;
    if (deferFullText_) {
        pending_.push_back(std::move(*kept));
        return;
    }
    writeFullTextRow(rowid, kept->row, &*kept->textBytes);
    db_.releaseFullTextBindings();
}

void BookmarkWriter::write(const Bookmark& bookmark)
{
    if (const std::optional<StoredPost> stored = fetchStored(bookmark.id))
        update(*stored, bookmark);
    else
        insert(bookmark);
}

void BookmarkWriter::refreshFTS(const Bookmark& bookmark, qint64 rowid)
{
    fullText(rowid, bookmark, false);
}

void BookmarkWriter::fullText(qint64 rowid, const Bookmark& bookmark, bool inserted)
{
    refuseCutText(bookmark);
    if (deferFullText_) {
        pending_.push_back(PendingRow{rowid, Database::fullTextRow(bookmark), inserted});
        return;
    }
    writeFullTextRow(rowid, Database::fullTextRow(bookmark));
    forgetEncodedText();
    db_.releaseFullTextBindings();
}

void BookmarkWriter::insertFTS(const Bookmark& bookmark, qint64 rowid)
{
    refuseCutText(bookmark);
    insertFullTextRow(rowid, Database::fullTextRow(bookmark));
}

void BookmarkWriter::writeFullTextRow(qint64 rowid, const Database::FullTextRow& row, const QByteArray* textBytes)
{
    const BoundFullTextRow bytes = bound(row, textBytes);
    // Rewriting an index row costs two tokenisations and index updates; a fresh capture of a known
    // post usually brings the very same texts, so compare with what is stored first.
    Database::Statement& read = statement(
        st_.ftsRead,
        QStringLiteral("SELECT id, text, ocr, author, handle, tags, summary, links FROM bookmark_fts WHERE rowid = ?"));
    Database::bind(read, {rowid});
    bool exists = false;
    bool same = false;
    if (read.next()) {
        exists = true;
        same = true;
        sqlite3_stmt* h = read.handle();
        for (int i = 0; i < 8 && same; ++i) {
            // A NULL column (never written by us) can never match.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(h, i));
            const qsizetype length = sqlite3_column_bytes(h, i);
            same = text && length == bytes[size_t(i)].size()
                && std::memcmp(text, bytes[size_t(i)].constData(), size_t(length)) == 0;
        }
    }
    read.reset();
    if (exists && same)
        return;

    if (exists) {
        Database::Statement& remove =
            statement(st_.ftsDelete, QStringLiteral("DELETE FROM bookmark_fts WHERE rowid = ?"));
        Database::bind(remove, {rowid});
        db_.stepWriteAndReset(remove);
    }
    insertFullTextRow(rowid, bytes);
}

void BookmarkWriter::insertFullTextRow(qint64 rowid, const Database::FullTextRow& row, const QByteArray* textBytes)
{
    insertFullTextRow(rowid, bound(row, textBytes));
}

void BookmarkWriter::insertFullTextRow(qint64 rowid, const BoundFullTextRow& bytes)
{
    Database::Statement& insert = statement(
        st_.ftsInsert,
        QStringLiteral("INSERT INTO bookmark_fts (rowid, id, text, ocr, author, handle, tags, summary, links)\n"
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    if (bytes[1].size() >= longText)
        db_.longFullTextBound_ = true;
    // Bound without a copy: the bytes outlive the step, and the reset after it clears the bindings.
    sqlite3_stmt* h = insert.handle();
    sqlite3_bind_int64(h, 1, rowid);
    for (int i = 0; i < 8; ++i)
        sqlite3_bind_text(h, i + 2, bytes[size_t(i)].constData(), int(bytes[size_t(i)].size()), SQLITE_STATIC);
    db_.stepWriteAndReset(insert);
}

void BookmarkWriter::flushFullText()
{
    std::vector<PendingRow> rows;
    rows.swap(pending_);
    // A post written twice in one batch keeps only its last row.
    std::unordered_map<qint64, size_t> last;
    for (size_t i = 0; i < rows.size(); ++i)
        last[rows[i].rowid] = i;
    // The rows of the posts just inserted go in without a look at the table each, once one read over
    // their rowids has found none there (a row is left behind only in an index that does not match
    // its posts); the others are compared with what is stored, as always.
    std::optional<qint64> low;
    std::optional<qint64> high;
    for (const PendingRow& pending : rows) {
        if (!pending.inserted)
            continue;
        low = std::min(low.value_or(pending.rowid), pending.rowid);
        high = std::max(high.value_or(pending.rowid), pending.rowid);
    }
    bool noneStored = false;
    if (low) {
        Database::Statement& range = statement(
            st_.ftsRange, QStringLiteral("SELECT rowid FROM bookmark_fts WHERE rowid BETWEEN ? AND ? LIMIT 1"));
        Database::bind(range, {*low, *high});
        const int rc = range.step();
        range.reset();
        noneStored = rc == SQLITE_DONE;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (last[rows[i].rowid] != i)
            continue;
        const QByteArray* textBytes = rows[i].textBytes ? &*rows[i].textBytes : nullptr;
        if (rows[i].inserted && noneStored)
            insertFullTextRow(rows[i].rowid, rows[i].row, textBytes);
        else
            writeFullTextRow(rows[i].rowid, rows[i].row, textBytes);
        // The bytes of a long text go as soon as its row is in.
        rows[i] = PendingRow();
    }
    forgetEncodedText();
}

std::optional<qint64> BookmarkWriter::storedRowid(const QString& id)
{
    Database::Statement& st = statement(st_.rowid, QStringLiteral("SELECT rowid FROM bookmark WHERE id = ?"));
    Database::bind(st, {id});
    std::optional<qint64> rowid;
    if (st.next())
        rowid = sqlite3_column_int64(st.handle(), 0);
    st.reset();
    return rowid;
}

bool BookmarkWriter::refreshFTSBesideText(const Bookmark& bookmark)
{
    const std::optional<qint64> rowid = storedRowid(bookmark.id);
    if (!rowid)
        return true;

    const Database::FullTextRow row = Database::fullTextRow(bookmark);
    const std::array<QByteArray, 7> bytes = {boundText(row.id),     boundText(row.ocr),  boundText(row.author),
                                             boundText(row.handle), boundText(row.tags), boundText(row.summary),
                                             boundText(row.links)};
    // The text column is neither read nor compared.
    Database::Statement read = db_.prepare(
        QStringLiteral("SELECT id, ocr, author, handle, tags, summary, links FROM bookmark_fts WHERE rowid = ?"));
    Database::bind(read, {*rowid});
    if (!read.next())
        return false;
    bool same = true;
    sqlite3_stmt* h = read.handle();
    for (int i = 0; i < 7 && same; ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(h, i));
        const qsizetype length = sqlite3_column_bytes(h, i);
        same = text && length == bytes[size_t(i)].size()
            && std::memcmp(text, bytes[size_t(i)].constData(), size_t(length)) == 0;
    }
    read.finalize();
    if (same)
        return true;

    // The table takes the stored text over into the new row itself; its own statements then hold it
    // until they are bound again.
    Database::Statement update =
        db_.prepare(QStringLiteral("UPDATE bookmark_fts SET id = ?, ocr = ?, author = ?, handle = ?, tags = ?, summary "
                                   "= ?, links = ? WHERE rowid = ?"));
    for (int i = 0; i < 7; ++i)
        sqlite3_bind_text(update.handle(), i + 1, bytes[size_t(i)].constData(), int(bytes[size_t(i)].size()),
                          SQLITE_STATIC);
    sqlite3_bind_int64(update.handle(), 8, *rowid);
    db_.longFullTextBound_ = true;
    db_.stepWriteAndReset(update);
    update.finalize();
    db_.releaseFullTextBindings();
    return true;
}

void BookmarkWriter::refreshFTS(const Bookmark& bookmark)
{
    const std::optional<qint64> rowid = storedRowid(bookmark.id);
    if (rowid)
        refreshFTS(bookmark, *rowid);
}

}   // namespace tallowpin

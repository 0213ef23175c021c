#include "Database/BookmarkWriter.h"
#include "Database/VisionCatchupCondition.h"
#include "Database/Database.h"
#include "Database/LogCheckpointer.h"
#include "Database/SharedTexts.h"
#include "Database/StoredTexts.h"
#include "Models/Bookmark.h"
#include "Platform/HeapPages.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace tallowpin {

namespace {

// Stored seconds since 1970 as a UTC date, to the millisecond.
QDateTime dateFromSeconds(double seconds)
{
    // Far beyond any real date, and out of range for the conversion below.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
        seconds = 0;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
}

// The texts joined by `separator`. A lone text is the same string, not a copy, and a join is made
// once at its final size: a post's text can be hundreds of MiB.
QString joined(const QStringList& parts, QChar separator)
{
    if (parts.size() == 1)
        return parts.front();
    return parts.join(separator);
}

QString joinPresent(std::initializer_list<const PackedText*> parts, QChar separator)
{
    QStringList present;
    for (const auto* part : parts)
        if (*part)
            present << **part;
    return joined(present, separator);
}

// Hands the pages a whole-file read left in the connection's cache back to the heap once it is done.
class CachedPagesReleased {
public:
    explicit CachedPagesReleased(Database& db) : db_(db) {}
    CachedPagesReleased(const CachedPagesReleased&) = delete;
    CachedPagesReleased& operator=(const CachedPagesReleased&) = delete;
    ~CachedPagesReleased()
    {
        sqlite3_db_release_memory(db_.handle());
        // The pages are small blocks amid the store thread's heap, which the allocator keeps unless
        // asked to hand whole free pages back to the system.
        HeapPages::returnFreePages();
    }

private:
    Database& db_;
};

}   // namespace

const QString& Database::bookmarkColumns()
{
    static const QString columns = QStringLiteral(
        "id, url, text, lang, created_at, captured_at, author_id, author_name, author_handle, author_avatar, "
        "media_json, links_json, quoted_json, likes, reposts, replies, views, category_id, ai_confidence, tags_json, "
        "summary, ocr_text, note, status, category_source, translated_text, translated_lang, vision_json, pivot_text, "
        "decided_by, transcript");
    return columns;
}

Bookmark Database::readBookmark(const Statement& st, int prefix, TextRead textRead)
{
    auto text = [&](int i) { return columnText(st, prefix + i); };
    auto plain = [&](int i) { return columnText(st, prefix + i).value_or(QString()); };
    auto integer = [&](int i) { return qint64(sqlite3_column_int64(st.handle(), prefix + i)); };

    Bookmark b;
    b.id = plain(0);
    b.url = plain(1);
    if (textRead == TextRead::cut && sqlite3_column_bytes(st.handle(), prefix + 2) > Bookmark::cutTextAbove) {
        // The statement has loaded the text whole already: the reads that cut use StoredTexts, which
        // does not.
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), prefix + 2));
        b.text = StoredTexts::beginning(utf8, sqlite3_column_bytes(st.handle(), prefix + 2));
        b.textCut = true;
    } else {
        b.text = plain(2);
    }
    SharedTexts& shared = SharedTexts::ofThisThread();
    b.lang = shared.shared(text(3));
    if (auto created = columnDouble(st, prefix + 4))
        b.createdAt = dateFromSeconds(*created);
    b.capturedAt = dateFromSeconds(sqlite3_column_double(st.handle(), prefix + 5));
    b.author.id = shared.shared(text(6));
    b.author.name = shared.shared(plain(7));
    b.author.handle = shared.shared(plain(8));
    b.author.avatar = shared.shared(text(9));
    b.media = decodeJSON<QList<MediaItem>>(text(10)).value_or(QList<MediaItem>());
    for (MediaItem& item : b.media)
        item.type = shared.shared(item.type);
    b.links = decodeJSON<QList<LinkItem>>(text(11)).value_or(QList<LinkItem>());
    b.quoted = decodeJSON<QuotedTweet>(text(12));
    b.likes = integer(13);
    b.reposts = integer(14);
    b.replies = integer(15);
    b.views = columnInt(st, prefix + 16);
    b.categoryId = shared.shared(text(17));
    b.aiConfidence = columnDouble(st, prefix + 18);
    b.tags = decodeJSON<QStringList>(text(19)).value_or(QStringList());
    shared.shareEach(b.tags);
    b.summary = text(20);
    b.ocrText = text(21);
    b.note = text(22);
    b.status = enrichmentStatusFromString(plain(23)).value_or(EnrichmentStatus::pending);
    b.categorySource = shared.shared(text(24));
    b.translatedText = text(25);
    b.translatedLang = shared.shared(text(26));
    b.visionLabels = decodeJSON<QStringList>(text(27)).value_or(QStringList());
    shared.shareEach(b.visionLabels);
    b.pivotText = text(28);
    b.decidedBy = shared.shared(text(29));
    b.transcript = text(30);
    return b;
}

Database::FullTextRow Database::fullTextRow(const Bookmark& b)
{
    FullTextRow row;
    row.id = b.id;

    QStringList text{b.cleanText()};
    if (b.quoted && !b.quoted->text.isEmpty())
        text << b.quoted->text;
    if (b.note && !b.note->isEmpty())
        text << *b.note;
    row.text = joined(text, QLatin1Char('\n'));

    row.ocr = joinPresent({&b.ocrText, &b.transcript}, QLatin1Char('\n'));
    row.author = b.author.name;
    row.handle = b.author.handle;
    row.tags = (b.tags + b.visionLabels).join(QLatin1Char(' '));
    row.summary = b.summary.value_or(QString());

    // The short form of a link is never indexed.
    QStringList links;
    for (const LinkItem& link : b.links) {
        if (link.display)
            links << *link.display;
        if (link.expanded)
            links << *link.expanded;
    }
    for (const MediaItem& item : b.media)
        if (item.alt)
            links << *item.alt;
    row.links = links.join(QLatin1Char(' '));
    return row;
}

std::optional<Bookmark> Database::fetchOne(const QString& id, TextRead textRead)
{
    std::optional<Bookmark> found;
    if (textRead == TextRead::whole) {
        forEachRow(QStringLiteral("SELECT ") + bookmarkColumns() + QStringLiteral(" FROM bookmark WHERE id = ?"), {id},
                   [&](const Statement& row) {
                       if (!found)
                           found = readBookmark(row);
                   });
        return found;
    }
    const ReadTransaction snapshot(*this);
    std::optional<qint64> rowid;
    forEachRow(QStringLiteral("SELECT rowid FROM bookmark WHERE id = ?"), {id},
               [&](const Statement& row) { rowid = sqlite3_column_int64(row.handle(), 0); });
    if (!rowid)
        return found;
    StoredTexts texts(*this);
    Statement whole =
        prepare(QStringLiteral("SELECT ") + bookmarkColumns() + QStringLiteral(" FROM bookmark WHERE rowid = ?"));
    Bookmark post;
    if (texts.step(whole, *rowid, post) == SQLITE_ROW)
        found = std::move(post);
    return found;
}

std::optional<QString> Database::wholeText(const QString& id)
{
    std::optional<QString> found;
    forEachRow(QStringLiteral("SELECT text FROM bookmark WHERE id = ?"), {id}, [&](const Statement& row) {
        if (!found)
            found = columnText(row, 0).value_or(QString());
    });
    return found;
}

QStringList Database::allIds()
{
    return queryTexts(QStringLiteral("SELECT id FROM bookmark ORDER BY captured_at DESC"));
}

namespace {

// A post's stored capture time as SQLite orders it: NULL lowest, then numbers, then text or blob.
struct CaptureKey {
    int kind;   // 0 NULL, 1 number, 2 text or blob
    double number;
    QByteArray bytes;
};

CaptureKey captureKey(sqlite3_stmt* h, int column)
{
    switch (sqlite3_column_type(h, column)) {
    case SQLITE_NULL:
        return {0, 0, {}};
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return {1, sqlite3_column_double(h, column), {}};
    default:
        return {2, 0,
                QByteArray(static_cast<const char*>(sqlite3_column_blob(h, column)), sqlite3_column_bytes(h, column))};
    }
}

// The posts newest capture first, ties in the order given.
QList<Bookmark> inCaptureOrder(std::vector<Bookmark>& posts, const std::vector<CaptureKey>& keys)
{
    std::vector<size_t> order(posts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const CaptureKey& x = keys[a];
        const CaptureKey& y = keys[b];
        if (x.kind != y.kind)
            return x.kind > y.kind;
        if (x.kind == 1)
            return x.number > y.number;
        return x.bytes > y.bytes;
    });
    QList<Bookmark> all;
    all.reserve(qsizetype(posts.size()));
    for (size_t i : order)
        all.append(std::move(posts[i]));
    return all;
}

}   // namespace

QList<Bookmark> Database::allBookmarks(bool* complete)
{
    // Sorting whole rows of a large library spills SQLite's sort to disk, and reading the rows in
    // capture order jumps all over the file. Read them in file order and sort here instead, by the
    // stored capture time compared as SQLite compares it.
    std::vector<Bookmark> posts;
    std::vector<CaptureKey> keys;
    forEachRow(QStringLiteral("SELECT count(*) FROM bookmark"), {}, [&](const Statement& row) {
        posts.reserve(size_t(std::max<qint64>(0, sqlite3_column_int64(row.handle(), 0))));
        keys.reserve(posts.capacity());
    });
    Statement rows = prepare(QStringLiteral("SELECT ") + bookmarkColumns() + QStringLiteral(" FROM bookmark"));
    int rc = SQLITE_OK;
    while ((rc = rows.step()) == SQLITE_ROW) {
        posts.push_back(readBookmark(rows));
        keys.push_back(captureKey(rows.handle(), 5));
    }
    if (complete)
        *complete = rc == SQLITE_DONE;
    return inCaptureOrder(posts, keys);
}

Database::ReadableBookmarks Database::readableBookmarks()
{
    ReadableBookmarks read;
    bool complete = false;
    read.posts = allBookmarks(&complete);
    if (complete)
        return read;

    // The reading of the table stopped at a damaged page. Every post some part of the file still
    // names is looked for: the table read from both ends, each of its indexes and the full-text
    // table (whose rows carry the posts' rowids), each as far as it can be read.
    std::set<qint64> known;
    const auto collect = [&](const QString& sql) {
        try {
            forEachRow(sql, {}, [&](const Statement& row) { known.insert(sqlite3_column_int64(row.handle(), 0)); });
        } catch (const DatabaseError&) {
        }
    };
    collect(QStringLiteral("SELECT rowid FROM bookmark NOT INDEXED ORDER BY rowid"));
    collect(QStringLiteral("SELECT rowid FROM bookmark NOT INDEXED ORDER BY rowid DESC"));
    QStringList indexes;
    try {
        indexes =
            queryTexts(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'bookmark'"));
    } catch (const DatabaseError&) {
    }
    for (QString& index : indexes)
        collect(QStringLiteral("SELECT rowid FROM bookmark INDEXED BY \"%1\"")
                    .arg(index.replace(QLatin1Char('"'), QStringLiteral("\"\""))));
    collect(QStringLiteral("SELECT rowid FROM bookmark_fts"));

    // Then each post alone: one that reads is exported, one whose read fails is counted, and a rowid
    // that names no post (an index entry left behind) is neither.
    std::vector<Bookmark> posts;
    std::vector<CaptureKey> keys;
    Statement one =
        prepare(QStringLiteral("SELECT ") + bookmarkColumns() + QStringLiteral(" FROM bookmark WHERE rowid = ?"));
    for (const qint64 rowid : known) {
        bind(one, {rowid});
        const int rc = one.step();
        if (rc == SQLITE_ROW) {
            posts.push_back(readBookmark(one));
            keys.push_back(captureKey(one.handle(), 5));
        } else if (rc != SQLITE_DONE) {
            ++read.unreadable;
        }
        one.reset();
    }
    read.posts = inCaptureOrder(posts, keys);
    return read;
}

QStringList Database::pendingEnrichmentIds()
{
    return queryTexts(QStringLiteral("SELECT id FROM bookmark WHERE status IN ('pending', 'processing')\n"
                                     "ORDER BY captured_at DESC"));
}

std::vector<Database::MissingFeaturePrint> Database::missingFeaturePrints(qint64 afterRowid, int limit)
{
    std::vector<MissingFeaturePrint> out;
    forEachRow(QStringLiteral("SELECT rowid, id, media_json FROM bookmark\n"
                              "WHERE rowid > ? AND (has_image = 1 OR has_video = 1)\n"
                              "      AND (feature_print IS NULL OR image_luma IS NULL)\n"
                              "ORDER BY rowid LIMIT ?"),
               {afterRowid, qint64(limit)}, [&](const Statement& row) {
                   MissingFeaturePrint post;
                   post.rowid = sqlite3_column_int64(row.handle(), 0);
                   post.id = columnText(row, 1).value_or(QString());
                   post.media = decodeJSON<QList<MediaItem>>(columnText(row, 2)).value_or(QList<MediaItem>());
                   out.push_back(std::move(post));
               });
    return out;
}

QStringList Database::idsWithoutTranscript()
{
    return queryTexts(QStringLiteral("SELECT id FROM bookmark WHERE has_video = 1 AND transcript IS NULL\n"
                                     "ORDER BY captured_at DESC"));
}

const QString& visionCatchupCondition()
{
    static const QString condition = QStringLiteral("decided_by = 'fm' AND (has_image = 1 OR has_video = 1)\n"
                                                    "      AND category_source IS NOT 'manual' AND status = 'done'");
    return condition;
}

QStringList Database::visionCatchupIds()
{
    return queryTexts(QStringLiteral("SELECT id FROM bookmark\nWHERE ") + visionCatchupCondition()
                      + QStringLiteral("\nORDER BY captured_at DESC"));
}

QList<Bookmark> Database::bookmarksAfter(qint64& afterRowid, int limit)
{
    QList<Bookmark> posts;
    forEachRow(QStringLiteral("SELECT rowid, ") + bookmarkColumns()
                   + QStringLiteral(" FROM bookmark WHERE rowid > ? ORDER BY rowid LIMIT ?"),
               {afterRowid, qint64(limit)}, [&](const Statement& row) {
                   afterRowid = sqlite3_column_int64(row.handle(), 0);
                   posts.append(readBookmark(row, 1));
               });
    return posts;
}

void Database::deleteBookmarks(const QStringList& ids)
{
    if (ids.isEmpty())
        return;
    Statement remove = prepare(QStringLiteral("DELETE FROM bookmark WHERE id = ? RETURNING rowid"));
    Statement removeFullText = prepare(QStringLiteral("DELETE FROM bookmark_fts WHERE rowid = ?"));
    for (const QString& id : ids) {
        bind(remove, {id});
        const int rc = remove.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            const QString message = errorMessage();
            remove.reset();
            throw DatabaseError::stepFailed(message, rc);
        }
        const std::optional<qint64> rowid =
            rc == SQLITE_ROW ? std::optional<qint64>(sqlite3_column_int64(remove.handle(), 0)) : std::nullopt;
        remove.reset();
        if (rowid) {
            bind(removeFullText, {*rowid});
            stepWriteAndReset(removeFullText);
        }
    }
}

void Database::eraseAllBookmarks()
{
    run(QStringLiteral("DELETE FROM bookmark"));
    run(QStringLiteral("DELETE FROM bookmark_fts"));
}

void Database::refreshFTS(const Bookmark& bookmark)
{
    BookmarkWriter writer(*this);
    if (!bookmark.textCut) {
        writer.refreshFTS(bookmark);
        return;
    }
    if (!writer.refreshFTSBesideText(bookmark)) {
        // No full-text row to keep the text of: one made from the whole post.
        if (std::optional<Bookmark> whole = fetchOne(bookmark.id))
            writer.refreshFTS(*whole);
    }
}

// ---- Alignment of the full-text index ------------------------------------------------------------

QStringList Database::quickCheckProblems()
{
    // The check reads every page of the file once; what it leaves in the connection's page cache
    // (up to the cache's whole size) is of no use to the reads that follow.
    const CachedPagesReleased released(*this);
    QStringList problems;
    try {
        Statement statement = prepare(QStringLiteral("PRAGMA quick_check"));
        for (;;) {
            const int result = statement.step();
            if (result == SQLITE_DONE)
                break;
            if (result != SQLITE_ROW) {
                problems.append(errorMessage());
                break;
            }
            const QString line = columnText(statement, 0).value_or(QString());
            if (line != QLatin1String("ok"))
                problems.append(line);
        }
    } catch (const DatabaseError& error) {
        problems.append(error.description());
    }
    return problems;
}

QStringList Database::checkForDamage()
{
    // A copy of the log into the file under way ends first, and none begins while the file is read:
    // a damaged file is kept with the bytes it had when the check found the damage.
    if (checkpointer_)
        checkpointer_->hold();
    const QStringList problems = quickCheckProblems();
    if (!problems.isEmpty())
        keepAsFound();
    else if (checkpointer_)
        checkpointer_->release();
    return problems;
}

void Database::keepAsFound()
{
    if (keptAsFound_->exchange(true))
        return;
    sqlite3* db = db_.get();
    // No commit asks for a copy of the log any more (there are none), the copier's thread and its
    // connection go, and closing this last connection leaves the log as it is.
    sqlite3_wal_hook(db, nullptr, nullptr);
    checkpointer_.reset();
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // SQLite itself refuses every statement that would change the file, whichever code runs it.
    sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
}

QString Database::readOnlyText()
{
    return QStringLiteral("The library file is damaged and read-only until it is repaired");
}

bool Database::fullTextIndexIsAligned()
{
    // Both tables are read whole, once.
    const CachedPagesReleased released(*this);
    // A file whose full-text table went missing has no index at all: rebuilt like a misaligned one.
    if (queryTexts(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'bookmark_fts'"))
            .isEmpty())
        return false;
    // The posts' rowids and ids come from the small id index (in id order), sorted here by rowid;
    // the full-text rows come in rowid order. One pass then compares them.
    std::vector<std::pair<qint64, std::optional<QString>>> posts;
    forEachRow(QStringLiteral("SELECT rowid, id FROM bookmark"), {}, [&](const Statement& row) {
        posts.emplace_back(sqlite3_column_int64(row.handle(), 0), columnText(row, 1));
    });
    std::sort(posts.begin(), posts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    Statement rows = prepare(QStringLiteral("SELECT rowid, id FROM bookmark_fts ORDER BY rowid"));
    size_t next = 0;
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        if (next == posts.size() || sqlite3_column_int64(rows.handle(), 0) != posts[next].first
            || columnText(rows, 1) != posts[next].second)
            return false;
        ++next;
    }
    return rc == SQLITE_DONE && next == posts.size();
}

void Database::rebuildFullTextIndex()
{
    Transaction transaction(*this);
    execRaw(QStringLiteral("DROP TABLE IF EXISTS bookmark_fts"));
    execRaw(fullTextTableStatement());
    {
        BookmarkWriter writer(*this);
        Statement posts =
            prepare(QStringLiteral("SELECT rowid, ") + bookmarkColumns() + QStringLiteral(" FROM bookmark"));
        for (;;) {
            const int rc = posts.step();
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throw DatabaseError::stepFailed(errorMessage(), rc);
            writer.insertFTS(readBookmark(posts, 1), sqlite3_column_int64(posts.handle(), 0));
        }
        posts.finalize();
    }
    transaction.commit();
}

void Database::alignFullTextIndex()
{
    if (!fullTextIndexIsAligned())
        rebuildFullTextIndex();
}

}   // namespace tallowpin

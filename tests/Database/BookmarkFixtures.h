#pragma once

#include "Database/Database.h"
#include "Models/Bookmark.h"
#include "RawFile.h"
#include "support/TestRecords.h"

#include <QDateTime>

#include <sqlite3.h>

#include <cstring>

namespace tallowpin::test {

inline QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

inline MediaItem media(const QString& type, const QString& url, std::optional<QString> alt = std::nullopt)
{
    MediaItem m = mediaItem(type, url);
    m.alt = std::move(alt);
    return m;
}

// The category that fullBookmark() files its posts in.
inline void seedCategory(Database& db)
{
    db.run("INSERT OR IGNORE INTO category (id, name) VALUES ('design', 'Design')");
}

// A post with every stored field set (filed in "design": call seedCategory first).
inline Bookmark fullBookmark(const QString& id, qint64 capturedSeconds = 1700000000)
{
    Bookmark b;
    b.id = id;
    b.url = QStringLiteral("https://x.com/someone/status/") + id;
    b.text = QStringLiteral("Post %1 about typography https://t.co/abc123").arg(id);
    b.lang = QStringLiteral("en");
    b.createdAt = QDateTime::fromMSecsSinceEpoch(1690000000123, Qt::UTC);
    b.capturedAt = at(capturedSeconds);
    b.author = Author{QStringLiteral("42"), QStringLiteral("Some One"), QStringLiteral("someone"),
                      QStringLiteral("https://pbs/avatar.jpg")};
    b.media = {
        MediaItem{"photo", "https://pbs/1.jpg", std::nullopt, 1200, 800, QStringLiteral("a red chair"), std::nullopt}};
    b.links = {LinkItem{QStringLiteral("https://t.co/l1"), QStringLiteral("https://example.com/article"),
                        QStringLiteral("example.com/article")}};
    b.quoted = QuotedTweet{"7", "https://x.com/q/status/7", "quoted words",
                           Author{std::nullopt, "Q", "q", std::nullopt}, std::nullopt};
    b.likes = 10;
    b.reposts = 2;
    b.replies = 1;
    b.views = 1000;
    b.categoryId = QStringLiteral("design");
    b.aiConfidence = 0.75;
    b.tags = {QStringLiteral("type"), QStringLiteral("fonts")};
    b.summary = QStringLiteral("A post about type.");
    b.ocrText = QStringLiteral("TEXT IN IMAGE");
    b.note = QStringLiteral("my note");
    b.status = EnrichmentStatus::done;
    b.categorySource = QStringLiteral("ai");
    b.translatedText = QStringLiteral("Beitrag");
    b.translatedLang = QStringLiteral("de");
    b.visionLabels = {QStringLiteral("chair"), QStringLiteral("furniture")};
    b.pivotText = QStringLiteral("pivot english");
    return b;
}

// A fresh post as the ingest mapping makes it: nothing learned yet.
inline Bookmark incomingBookmark(const QString& id, qint64 capturedSeconds = 1700000000)
{
    return PostBuilder(id)
        .by(QStringLiteral("someone"), QStringLiteral("Some One"))
        .text(QStringLiteral("Incoming %1").arg(id))
        .capturedAt(at(capturedSeconds));
}

// "ok" when both SQLite's and the full-text index's own checks pass.
inline QString integrity(RawFile& raw)
{
    const QString sqlite = raw.value("PRAGMA integrity_check");
    try {
        raw.exec("INSERT INTO bookmark_fts(bookmark_fts) VALUES('integrity-check')");
    } catch (const std::exception& e) {
        return QStringLiteral("fts: ") + QString::fromUtf8(e.what());
    }
    return sqlite;
}

// rowid|id of every post and of every full-text row, in rowid order.
inline QStringList postRowids(RawFile& raw)
{
    return raw.rows("SELECT rowid, id FROM bookmark ORDER BY rowid");
}
inline QStringList fullTextRowids(RawFile& raw)
{
    return raw.rows("SELECT rowid, id FROM bookmark_fts ORDER BY rowid");
}

// Whether a statement of the connection is running whose bound text begins with `prefix` and holds
// `part` (for progress handlers that interrupt one statement).
inline bool statementRunning(sqlite3* handle, const char* prefix, const char* part)
{
    for (sqlite3_stmt* st = sqlite3_next_stmt(handle, nullptr); st; st = sqlite3_next_stmt(handle, st)) {
        if (!sqlite3_stmt_busy(st))
            continue;
        char* sql = sqlite3_expanded_sql(st);
        const bool hit = sql && std::strncmp(sql, prefix, std::strlen(prefix)) == 0 && std::strstr(sql, part);
        sqlite3_free(sql);
        if (hit)
            return true;
    }
    return false;
}

}   // namespace tallowpin::test

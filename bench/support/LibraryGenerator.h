#pragma once

#include "Models/Bookmark.h"

#include <QList>
#include <QStringList>

#include <random>

namespace tallowpin {
class Database;
}

namespace tallowpin::bench {

// Synthetic but realistic libraries for benchmarks: post texts of social-network lengths (mostly
// short, some long), trailing short links, photos, videos and GIFs with sizes and alt texts, links,
// quoted posts, a few thousand authors of uneven activity, counters, and optionally what the
// enrichment leaves behind (filing, tags, summary, recognised text, labels, status done).
//
// Deterministic: the same seed gives the same posts in the same order. Ids are unique within one
// generator and distinct between generators whose seeds differ below 1000. Capture times increase
// from post to post.
class LibraryGenerator {
public:
    explicit LibraryGenerator(quint64 seed = 1);

    // Posts as the browser extension delivers them: pending, nothing learned yet.
    QList<Bookmark> bookmarks(int count);
    Bookmark bookmark();

    // Posts as they stand after enrichment: filed into one of categoryIds() (or `categories`),
    // tagged, summarised, status done.
    QList<Bookmark> enrichedBookmarks(int count);
    Bookmark enrichedBookmark();

    // A fresh capture of a stored post: same id, url and author, new counters, as the extension
    // sends it again (text and media may be missing, as they sometimes are).
    Bookmark recapture(const Bookmark& stored);

    // The category ids the enriched posts use, and a store call that creates them.
    static const QStringList& categoryIds();
    static void seedCategories(Database& db);

    // Fills `db` with `count` enriched posts through upsert, in batches; returns their ids in order.
    QStringList fill(Database& db, int count, int batchSize = 1000);

private:
    int uniform(int low, int high);   // inclusive
    bool chance(double p);
    QString words(int minChars, int maxChars);
    QString textOfPostLength();
    Author author();
    QList<MediaItem> media(const QString& postId);
    QList<LinkItem> links();

    std::mt19937_64 rng_;
    quint64 seed_;
    qint64 counter_ = 0;
    qint64 clockMs_ = 1'600'000'000'000;
};

}   // namespace tallowpin::bench

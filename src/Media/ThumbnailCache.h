#pragma once

#include "Media/Thumbnail.h"

#include <QHash>
#include <QString>

#include <list>
#include <mutex>
#include <optional>

namespace tallowpin {

// Least-recently-used cache of decoded thumbnails, bounded both by its number of entries and by the
// bytes of their pixels. Safe to use from any number of threads at once.
class ThumbnailCache {
public:
    ThumbnailCache(int maxEntries, qint64 maxBytes);

    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // The cached thumbnail for the key, which becomes the most recently used one.
    std::optional<Thumbnail> find(const QString& key);
    // Stores the thumbnail (replacing one under the same key) and evicts the least recently used
    // entries until both limits hold again. A thumbnail larger than the byte limit is not kept.
    void insert(const QString& key, const Thumbnail& thumbnail);
    void clear();

    int count() const;
    qint64 bytes() const;
    int maxEntries() const { return maxEntries_; }
    qint64 maxBytes() const { return maxBytes_; }

    static qint64 costOf(const Thumbnail& thumbnail);

private:
    struct Entry {
        QString key;
        Thumbnail thumbnail;
        qint64 cost = 0;
    };
    using Order = std::list<Entry>;

    // Moves the least recently used entries into `gone` until both limits hold again.
    void evictLocked(Order& gone);

    const int maxEntries_;
    const qint64 maxBytes_;
    mutable std::mutex mutex_;
    Order order_;   // most recently used first
    QHash<QString, Order::iterator> index_;
    qint64 bytes_ = 0;
};

}   // namespace tallowpin

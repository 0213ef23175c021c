#include "Media/ThumbnailCache.h"

#include <algorithm>
#include <iterator>

namespace tallowpin {

ThumbnailCache::ThumbnailCache(int maxEntries, qint64 maxBytes)
    : maxEntries_(std::max(0, maxEntries)), maxBytes_(std::max<qint64>(0, maxBytes))
{}

qint64 ThumbnailCache::costOf(const Thumbnail& thumbnail)
{
    // A few bytes for the entry itself, so that empty images still count against the limit.
    return std::max<qint64>(thumbnail.image.sizeInBytes(), 0) + 64;
}

std::optional<Thumbnail> ThumbnailCache::find(const QString& key)
{
    std::lock_guard lock(mutex_);
    const auto it = index_.constFind(key);
    if (it == index_.constEnd())
        return std::nullopt;
    order_.splice(order_.begin(), order_, it.value());
    return order_.front().thumbnail;
}

void ThumbnailCache::insert(const QString& key, const Thumbnail& thumbnail)
{
    const qint64 cost = costOf(thumbnail);
    // The entries that go are let go of after the lock: the last copy of a large image gives its
    // pages back to the system, which the other threads (the painting one among them) need not wait for.
    Order gone;
    std::lock_guard lock(mutex_);
    if (const auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it.value()->cost;
        gone.splice(gone.end(), order_, it.value());
        index_.erase(it);
    }
    if (cost > maxBytes_ || maxEntries_ == 0)
        return;
    order_.push_front(Entry{key, thumbnail, cost});
    index_.insert(key, order_.begin());
    bytes_ += cost;
    evictLocked(gone);
}

void ThumbnailCache::evictLocked(Order& gone)
{
    while (!order_.empty() && (int(order_.size()) > maxEntries_ || bytes_ > maxBytes_)) {
        const Entry& last = order_.back();
        bytes_ -= last.cost;
        index_.remove(last.key);
        gone.splice(gone.begin(), order_, std::prev(order_.end()));
    }
}

void ThumbnailCache::clear()
{
    Order gone;
    std::lock_guard lock(mutex_);
    gone.swap(order_);
    index_.clear();
    bytes_ = 0;
}

int ThumbnailCache::count() const
{
    std::lock_guard lock(mutex_);
    return int(order_.size());
}

qint64 ThumbnailCache::bytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

}   // namespace tallowpin

/*
 * Answers image requests from the media store's cache and starts a load on a miss. A load is
 * entered in pending_, tries the local file on decoders_, falls back to the remote address, and
 * ends in finish(), which records the outcome and emits loaded(). The asker then calls image()
 * again and reads the cache, or the one image held in unkept_. None of this state has a lock, so
 * calls belong on the loader's own thread.
 */
#include "Media/ThumbnailLoader.h"

#include "Media/MediaDownloader.h"
#include "Media/MediaStore.h"
#include "Platform/Delivery.h"
#include "Platform/HeapPages.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace tallowpin {

ThumbnailLoader::ThumbnailLoader(MediaStore& store, QObject* parent) : QObject(parent), store_(store)
{
    settled_.setSingleShot(true);
    settled_.setInterval(settleMs);
    connect(&settled_, &QTimer::timeout, this, [this] {
        if (pending_.isEmpty())
            QThreadPool::globalInstance()->start([] { HeapPages::returnFreePages(); });
    });
}

ThumbnailLoader::~ThumbnailLoader()
{
    // Running decodes hold a raw pointer to the store, so they must end here, and the store has to
    // outlive the loader.
    decoders_.clear();
    decoders_.waitForDone();
}

QString ThumbnailLoader::key(const QString& localPath, const QString& remoteURL)
{
    return localPath + QLatin1Char('\n') + remoteURL;
}

// 100 points at ratio 3 give 150, which the store doubles to 300 pixels. A zero, negative or
// non-finite ratio counts as 2, which leaves maxPixel unchanged.
double ThumbnailLoader::storePoints(const Request& request)
{
    const double ratio =
        std::isfinite(request.devicePixelRatio) && request.devicePixelRatio > 0 ? request.devicePixelRatio : 2.0;
    return request.maxPixel * ratio / 2;
}

// The size is truncated, so 100 and 100.5 points at ratio 2 share one load. The "+r" keeps a
// failure without remote access from blocking a later request that allows it.
QString ThumbnailLoader::loadKey(const Request& request)
{
    return key(request) + QLatin1Char('#') + QString::number(qint64(std::trunc(storePoints(request))))
        + (request.allowRemote ? QStringLiteral("+r") : QString());
}

std::optional<QImage> ThumbnailLoader::cached(const Request& request) const
{
    const double points = storePoints(request);
    if (!request.localPath.isEmpty()) {
        if (auto found = store_.cachedThumbnail(request.localPath, points))
            return found->image;
    }
    if (request.allowRemote && !request.remoteURL.isEmpty()) {
        if (auto found = store_.cachedRemoteThumbnail(request.remoteURL, points))
            return found->image;
    }
    return std::nullopt;
}

QImage ThumbnailLoader::image(const Request& request)
{
    if (request.localPath.isEmpty() && request.remoteURL.isEmpty())
        return QImage();
    if (std::optional<QImage> found = cached(request))
        return *found;
    const QString id = loadKey(request);
    // An image the cache did not keep (larger than its whole budget) is handed to the first asker.
    if (unkept_ && unkept_->first == id) {
        const QImage handed = std::move(unkept_->second);
        unkept_.reset();
        return handed;
    }
    if (!pending_.contains(id) && !failed_.contains(id))
        start(request, id);
    return QImage();
}

QImage ThumbnailLoader::decoded(const Request& request) const
{
    if (request.localPath.isEmpty() && request.remoteURL.isEmpty())
        return QImage();
    return cached(request).value_or(QImage());
}

bool ThumbnailLoader::hasFailed(const Request& request) const
{
    return failed_.contains(loadKey(request));
}

void ThumbnailLoader::clearFailures()
{
    failed_.clear();
}

// An author without an avatar gets a request with neither path nor address, for which image()
// starts nothing.
ThumbnailLoader::Request ThumbnailLoader::avatarRequest(const Author& author, double size) const
{
    Request request;
    request.maxPixel = size;
    if (!author.avatar || author.avatar->isEmpty())
        return request;
    const QString large = MediaStore::largeAvatarURL(*author.avatar);
    const QUrl local = store_.localAvatarURL(author.handle, large);
    if (local.isLocalFile())
        request.localPath = local.toLocalFile();
    request.remoteURL = large;
    return request;
}

QImage ThumbnailLoader::avatar(const Author& author, double size)
{
    return image(avatarRequest(author, size));
}

void ThumbnailLoader::start(const Request& request, const QString& id)
{
    settled_.stop();
    // Entered before startRemote(), which finishes at once when it refuses the address: loaded()
    // then goes out before image() returns, and finish() has to find the id to remove.
    pending_.insert(id);
    if (request.localPath.isEmpty()) {
        startRemote(request, id);
        return;
    }
    MediaStore* store = &store_;
    const QString path = request.localPath;
    const double maxPixel = storePoints(request);
    // The job captures the store and copies of its inputs, not the loader, as it runs on another
    // thread. Looking in the cache again after the decode tells whether the image was kept; only
    // an unkept one travels back.
    QFuture<Decoded> decoded = QtConcurrent::run(&decoders_, [store, path, maxPixel] {
        const std::optional<Thumbnail> thumbnail = store->thumbnail(path, maxPixel);
        return Decoded{thumbnail.has_value(),
                       thumbnail && !store->cachedThumbnail(path, maxPixel) ? thumbnail->image : QImage()};
    });
    // A local file that gave nothing is not a failure yet: the id stays pending while the remote
    // address is tried.
    after(this, decoded).next([this, request, id](const Decoded& result) {
        if (result.found)
            finish(id, key(request), true, result.unkept);
        else
            startRemote(request, id);
    });
}

void ThumbnailLoader::startRemote(const Request& request, const QString& id)
{
    const QUrl url(request.remoteURL, QUrl::StrictMode);
    if (!request.allowRemote || request.remoteURL.isEmpty() || !MediaDownloader::isFetchable(url)) {
        finish(id, key(request), false);
        return;
    }
    const double points = storePoints(request);
    after(this, store_.remoteThumbnail(request.remoteURL, points))
        .next([this, request, id, points](std::optional<Thumbnail> thumbnail) {
            const bool kept = thumbnail && store_.cachedRemoteThumbnail(request.remoteURL, points);
            finish(id, key(request), thumbnail.has_value(), thumbnail && !kept ? thumbnail->image : QImage());
        });
}

// The sets and unkept_ are settled before loaded() goes out, because a slot may call image() right
// away. The signal carries the key without the size, so views showing other sizes hear it too.
void ThumbnailLoader::finish(const QString& id, const QString& key, bool found, const QImage& unkept)
{
    pending_.remove(id);
    if (!found)
        failed_.insert(id);
    // One such image at a time, and only until another load is over: one nobody asked for in
    // between (its view went) is not held on.
    if (!unkept.isNull())
        unkept_.emplace(id, unkept);
    else
        unkept_.reset();
    // A decode leaves freed working blocks in its thread's heap; once the burst is over they go back.
    if (pending_.isEmpty())
        settled_.start();
    emit loaded(key);
}

}   // namespace tallowpin

#include "Media/ThumbnailLoader.h"

#include "Media/MediaDownloader.h"
#include "Media/MediaStore.h"
#include "Platform/Delivery.h"
#include "Platform/HeapPages.h"

#include <QThreadPool>
#include <QtConcurrent>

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
    decoders_.clear();
    decoders_.waitForDone();
}

QString ThumbnailLoader::key(const QString& localPath, const QString& remoteURL)
{
    return localPath + QLatin1Char('\n') + remoteURL;
}

QString ThumbnailLoader::loadKey(const Request& request)
{
    return key(request) + QLatin1Char('#') + QString::number(qint64(std::trunc(request.maxPixel)))
           + (request.allowRemote ? QStringLiteral("+r") : QString());
}

std::optional<QImage> ThumbnailLoader::cached(const Request& request) const
{
    if (!request.localPath.isEmpty()) {
        if (auto found = store_.cachedThumbnail(request.localPath, request.maxPixel))
            return found->image;
    }
    if (request.allowRemote && !request.remoteURL.isEmpty()) {
        if (auto found = store_.cachedRemoteThumbnail(request.remoteURL, request.maxPixel))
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
    pending_.insert(id);
    if (request.localPath.isEmpty()) {
        startRemote(request, id);
        return;
    }
    MediaStore* store = &store_;
    const QString path = request.localPath;
    const double maxPixel = request.maxPixel;
    QFuture<bool> decoded = QtConcurrent::run(&decoders_, [store, path, maxPixel] {
        return store->thumbnail(path, maxPixel).has_value();
    });
    after(this, decoded).next([this, request, id](bool found) {
        if (found)
            finish(id, key(request), true);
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
    after(this, store_.remoteThumbnail(request.remoteURL, request.maxPixel))
        .next([this, request, id](std::optional<Thumbnail> thumbnail) {
            finish(id, key(request), thumbnail.has_value());
        });
}

void ThumbnailLoader::finish(const QString& id, const QString& key, bool found)
{
    pending_.remove(id);
    if (!found)
        failed_.insert(id);
    // A decode leaves freed working blocks in its thread's heap; once the burst is over they go back.
    if (pending_.isEmpty())
        settled_.start();
    emit loaded(key);
}

} // namespace tallowpin

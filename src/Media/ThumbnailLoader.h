#pragma once

#include "Models/Author.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <optional>
#include <utility>

namespace tallowpin {

class MediaStore;

// Loads the images views show, without a view touching the disk or the network: a local file is
// decoded off the main thread by the media store (and kept in its thumbnail cache), otherwise the
// remote address is fetched by the media store into memory and decoded the same way. Every answer
// arrives on the main thread as loaded(key); the image itself is then read from the cache, so
// asking again costs one cache look-up.
//
// A key is made of the local path and the remote address (see key()); a view keeps whatever image
// it shows until the loader has one for its new key.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString localPath;     // empty: none
        QString remoteURL;     // empty: none
        double maxPixel = 0;   // the largest side the image is shown at, in points
        // False when the asker already shows an image: then no remote image is fetched over it.
        bool allowRemote = true;
        // The device pixel ratio it is shown at: the image has at most maxPixel × this pixels on its
        // longer side. 2 unless the asker knows its screen: the media store's own thumbnails.
        double devicePixelRatio = 2;
    };

    // The application's loader is made once at start-up on its media folder (Services::thumbnails).
    explicit ThumbnailLoader(MediaStore& store, QObject* parent = nullptr);
    // Decodes not started yet are dropped; those running finish first.
    ~ThumbnailLoader() override;

    static QString key(const QString& localPath, const QString& remoteURL);
    static QString key(const Request& request) { return key(request.localPath, request.remoteURL); }

    // The image when it is ready; otherwise null, and loading starts (once per key and size) unless
    // the request has already failed. A request with neither a path nor an address gives null and
    // starts nothing.
    QImage image(const Request& request);
    // The image when it is ready; otherwise null, and nothing starts.
    QImage decoded(const Request& request) const;
    // Whether the last load of this request found nothing.
    bool hasFailed(const Request& request) const;
    // Forgets the failures, so the next image() tries again (after a download finished, say).
    void clearFailures();

    // An author's round avatar at `size` points: the cached avatar file, else the larger remote
    // rendition ("_normal." → "_200x200."); null while it loads or when there is none.
    QImage avatar(const Author& author, double size);
    Request avatarRequest(const Author& author, double size) const;

    int pendingCount() const { return int(pending_.size()); }

    // The size, in the media store's points (it decodes at twice them), that gives a request its pixels.
    static double storePoints(const Request& request);

    // Once loads have stopped for this long, the pages the decoding threads freed are handed back
    // to the system (HeapPages::returnFreePages, on the pool).
    static constexpr int settleMs = 250;

signals:
    // An image for `key` is ready, or none could be found.
    void loaded(const QString& key);

private:
    static QString loadKey(const Request& request);
    void start(const Request& request, const QString& id);
    void startRemote(const Request& request, const QString& id);
    // What a decode gives back: whether there is an image, and the image when the cache did not keep it.
    struct Decoded {
        bool found = false;
        QImage unkept;
    };
    void finish(const QString& id, const QString& key, bool found, const QImage& unkept = QImage());
    std::optional<QImage> cached(const Request& request) const;

    MediaStore& store_;
    QSet<QString> pending_;
    QSet<QString> failed_;
    // The last image the cache did not keep, under its load key, until image() hands it out or the
    // next load is over: an asker reads what arrived from the cache, so without it such an image
    // would be decoded again for every answer.
    std::optional<std::pair<QString, QImage>> unkept_;
    QTimer settled_;
    // The decoding threads, apart from the shared pool: the painter and the image scaling split
    // their work over the shared pool and wait for it on the main thread, so a burst of decodes
    // there would hold every frame up until the decodes queued before its work were done.
    QThreadPool decoders_;
};

}   // namespace tallowpin

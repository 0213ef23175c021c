#pragma once

#include "Media/MediaDownloader.h"
#include "Media/Thumbnail.h"
#include "Media/ThumbnailCache.h"
#include "Models/Bookmark.h"
#include "Models/MediaItem.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace tallowpin {

// The library's files outside the database: one folder per post with one file per media item, one
// avatar per author handle under "_avatars", and a cache of decoded thumbnails.
//
// Post ids and handles come from outside, so they become folder and file names only when they are
// safe path components (see isSafePostId and isSafeHandle), and every write and removal is checked
// to stay inside the media folder.
class MediaStore {
public:
    struct Options {
        QString basePath;   // the media folder; empty: defaultBasePath()
        MediaDownloader::Options network;
        int thumbnailCacheEntries = 600;
        // A few screens of card images at the screens' pixels (see thumbnailCacheBytesFor).
        qint64 thumbnailCacheBytes = thumbnailCacheBytesFor(screensPixelRatio());
    };

    // The largest device pixel ratio of the screens, within 1 … 2 (2 without a graphical
    // application): the ratio the lists ask their images at.
    static double screensPixelRatio();
    // The thumbnail cache's byte budget for screens of the given ratio: some sixty card images at the
    // pixels they are shown at (a card's image of 384 × 256 points takes 0.375 MiB at ratio 1, four
    // times that at 2), enough for the screens around the one shown without holding a long scroll's
    // worth.
    static qint64 thumbnailCacheBytesFor(double devicePixelRatio);

    // ~/.local/share/Tallowpin/Media (the generic data location with "Tallowpin/Media").
    static QString defaultBasePath();

    // A store on the given folder (the application's is made at start-up, Services::media); the folder
    // is created at once.
    explicit MediaStore(Options options);
    ~MediaStore();

    MediaStore(const MediaStore&) = delete;
    MediaStore& operator=(const MediaStore&) = delete;

    QUrl baseURL() const;
    QString basePath() const { return basePath_; }

    // Downloads every media item of the post that is not present yet into the post's folder, then the
    // author's avatar (each kept only when it is what the item says, see contentOf; an avatar is an image), and gives the post's media list with `localPath` set for every item whose file
    // is present. Never fails: a failed item keeps its `localPath`. A post whose id is not a safe
    // folder name gets no media downloads (its avatar is still fetched).
    QFuture<QList<MediaItem>> downloadMedia(const Bookmark& bookmark);

    // Fetches one http(s) URL into `destination`, which must lie inside the media folder; true when
    // the destination file exists afterwards. An existing file is never fetched again.
    QFuture<bool> download(const QString& url, const QString& destination);

    // Largest file fetched by downloadInto: a long video, streamed to disk.
    static constexpr qint64 maxSavedFileBytes = 4ll * 1024 * 1024 * 1024;

    // Fetches one http(s) URL into the file `fileName` of `folder`, a folder outside the library that
    // the user chose. Only a complete status-200 answer with a non-empty body is written, streamed
    // into a temporary file and renamed into place; an existing file is never fetched again. False,
    // without a request, when the name is not a plain file name (see isPlainFileName) or the target
    // would not lie inside the folder.
    QFuture<bool> downloadInto(const QString& url, const QString& folder, const QString& fileName);

    // A single path component: not empty, not "." or "..", no "/", "\" or NUL.
    static bool isPlainFileName(const QString& name);
    // True when `path` names something strictly inside `folder`, also after resolving links.
    static bool liesInside(const QString& folder, const QString& path);

    // Where the avatar of `handle` fetched from `remoteURL` is kept; touches no file.
    QUrl localAvatarURL(const QString& handle, const QString& remoteURL) const;

    // The folder of a post's media; nothing when the id is not a safe folder name.
    std::optional<QString> postFolderPath(const QString& postId) const;
    // Removes the folder of a post's media; false when the id is unsafe or the removal failed.
    bool removeMedia(const QString& postId);
    // Removes the whole media folder (erasing the library); later downloads recreate what they need.
    bool removeAllMedia();
    // Removes the empty post folders right inside `basePath` (left by downloads that the end of the
    // process cut off); the number removed. Touches nothing else, follows no link; any thread.
    static int removeEmptyPostFolders(const QString& basePath);

    // A thumbnail of the image file at `path` whose longer side is at most `maxPixel` × 2 pixels,
    // orientation applied, shown at half its pixel size. Cached under path "#" whole points. Safe to
    // call from any thread. Nothing when the file is missing, unreadable or too large to decode.
    std::optional<Thumbnail> thumbnail(const QString& path, double maxPixel);
    static QString thumbnailKey(const QString& path, double maxPixel);
    // The cached thumbnail of thumbnail(path, maxPixel) if there is one; reads no file.
    std::optional<Thumbnail> cachedThumbnail(const QString& path, double maxPixel);

    // Largest body remoteThumbnail downloads.
    static constexpr qint64 maxRemoteImageBytes = 32ll * 1024 * 1024;
    // A thumbnail of the image at an http(s) address, fetched into memory (status 200 with a body of
    // at most maxRemoteImageBytes, the downloader's timeout) and decoded off the calling thread like
    // thumbnail(), at most `maxPixel` × 2 pixels, into the same cache under remoteThumbnailKey.
    // Nothing when the address is not fetchable, the fetch fails or the data is no image.
    QFuture<std::optional<Thumbnail>> remoteThumbnail(const QString& url, double maxPixel);
    std::optional<Thumbnail> cachedRemoteThumbnail(const QString& url, double maxPixel);
    static QString remoteThumbnailKey(const QString& url, double maxPixel);
    const ThumbnailCache& thumbnailCache() const { return thumbnailCache_; }

    // Bytes of every file below the media folder; 0 when it cannot be read.
    qint64 diskUsageBytes() const;

    // True when `path` names something strictly inside the media folder.
    bool isInsideMediaFolder(const QString& path) const;

    // Letters, digits, "_" and "-", 1 to 128 characters, not starting with "_".
    static bool isSafePostId(const QString& id);
    // Letters, digits, "_" and "-", 1 to 128 characters.
    static bool isSafeHandle(const QString& handle);
    // The avatar file's name without extension: the handle when safe, "unknown" when empty, else the
    // hex SHA-256 digest of the handle.
    static QString avatarBaseName(const QString& handle);
    // The lower-cased extension of the URL's path when it is 1 to 5 letters or digits, else "jpg".
    static QString fileExtension(const QString& url);
    // What a downloaded item of the given media type must be: a photo an image, a video an image too (its
    // `url` is the poster), an animated picture either an image or a video; anything else is taken as it
    // comes.
    static MediaDownloader::Content contentOf(const QString& mediaType);
    // The avatar URL of the larger rendition ("_normal." becomes "_200x200.").
    static QString largeAvatarURL(const QString& remoteURL);

private:
    void fetchItem(const QString& first, const QString& plain, const QString& destination,
                   MediaDownloader::Content content, std::function<void(bool)> done);
    void fetchInside(const QString& url, const QString& destination, MediaDownloader::Content content,
                     MediaDownloader::Completion done);

    QString basePath_;
    ThumbnailCache thumbnailCache_;
    // Declared last, so it stops (and its thread's completions end) before the cache goes.
    MediaDownloader downloader_;
};

}   // namespace tallowpin

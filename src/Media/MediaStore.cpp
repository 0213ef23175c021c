/*
 * Keeps downloaded post media and avatars in one folder tree and serves thumbnails from a memory
 * cache. Names from outside become paths only after a check of their characters or, for avatars, a
 * hash, and liesInside() then compares the path with its root before a download starts.
 * downloadMedia() fetches a post's items side by side, then the avatar, and hands back the list
 * with local paths filled in. Thumbnails, local or remote, share one cache whose keys join the
 * source and the size. Completions may run on the network thread or at once on the caller's, so
 * shared state there needs a lock.
 */
#include "Media/MediaStore.h"

#include "Media/GuardedImageDecoder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPromise>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tallowpin {

namespace {

constexpr int maxNameLength = 128;

// ASCII only. Without dots and slashes a name can be neither ".." nor a path of several parts.
bool isSafeNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

bool isSafeName(const QString& name)
{
    if (name.isEmpty() || name.size() > maxNameLength)
        return false;
    for (QChar c : name) {
        if (!isSafeNameCharacter(c))
            return false;
    }
    return true;
}

// Works on the text alone: "/a/b/../c" becomes "/a/c", and links stay unresolved.
QString normalised(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}   // namespace

// Whether `path` lies strictly below `root`, both as written and after resolving the links of
// whatever part of it already exists.
bool MediaStore::liesInside(const QString& root, const QString& path)
{
    const QString base = normalised(root);
    const QString target = normalised(path);
    // The added slash keeps "/media2/x" from passing as part of "/media", and it also refuses the
    // base itself.
    if (base.isEmpty() || !target.startsWith(base + QLatin1Char('/')))
        return false;
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    if (canonicalBase.isEmpty())
        return true;   // nothing exists yet, so nothing below it can lead elsewhere
    // The deepest existing ancestor of the target must resolve to a place inside the base.
    QString probe = target;
    // Climbs until something exists. For base /m and target /m/p/0.jpg, where just /m/p exists,
    // the probe ends at /m/p; if that is a link to /other, the comparison below fails.
    while (probe.size() > base.size() && !QFileInfo::exists(probe))
        probe = QFileInfo(probe).absolutePath();
    // Nothing below the base exists yet, so there is no link on the way to resolve.
    if (probe.size() <= base.size())
        return true;
    const QString canonicalProbe = QFileInfo(probe).canonicalFilePath();
    return canonicalProbe.startsWith(canonicalBase + QLatin1Char('/'));
}

QString MediaStore::defaultBasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tallowpin/Media");
}

namespace {

// An image decoded at twice the asked size, shown at half its pixels.
Thumbnail thumbnailOf(QImage image)
{
    // Set while the image is not shared yet: on a shared image the ratio detaches a copy of every pixel.
    image.setDevicePixelRatio(2.0);
    // Whole division drops an odd pixel: 201 x 101 pixels are shown as 100 x 50 points.
    const QSize points(image.width() / 2, image.height() / 2);
    return Thumbnail{std::move(image), points};
}

}   // namespace

// Held between 1 and 2. Without a GUI application there is no screen to ask, and 2 is assumed.
double MediaStore::screensPixelRatio()
{
    const auto* application = qobject_cast<const QGuiApplication*>(QCoreApplication::instance());
    return application ? std::clamp(application->devicePixelRatio(), 1.0, 2.0) : 2.0;
}

// Grows with the square of the ratio: 24 MiB at 1, 54 MiB at 1.5 and 96 MiB at 2. Ratios outside 1
// to 2 are pulled to the nearer end.
qint64 MediaStore::thumbnailCacheBytesFor(double devicePixelRatio)
{
    const double ratio = std::clamp(devicePixelRatio, 1.0, 2.0);
    return qint64(24 * ratio * ratio * 1024 * 1024);
}

// The base path is normalised once here, so paths built from it by appending compare cleanly in
// liesInside().
MediaStore::MediaStore(Options options)
    : basePath_(normalised(options.basePath.isEmpty() ? defaultBasePath() : options.basePath)),
      thumbnailCache_(options.thumbnailCacheEntries, options.thumbnailCacheBytes), downloader_(options.network)
{
    QDir().mkpath(basePath_);
}

MediaStore::~MediaStore() = default;

// The closing slash makes the URL a folder, so that relative names resolve below it instead of
// replacing its last part.
QUrl MediaStore::baseURL() const
{
    return QUrl::fromLocalFile(basePath_ + QLatin1Char('/'));
}

// A leading underscore is refused because "_avatars" lies beside the post folders and must not be
// reachable as a post.
bool MediaStore::isSafePostId(const QString& id)
{
    return isSafeName(id) && !id.startsWith(QLatin1Char('_'));
}

bool MediaStore::isSafeHandle(const QString& handle)
{
    return isSafeName(handle);
}

// A handle that cannot be a file name is replaced by its SHA-256 in hex, 64 safe characters that
// are the same for each call, so the avatar is found again.
QString MediaStore::avatarBaseName(const QString& handle)
{
    if (handle.isEmpty())
        return QStringLiteral("unknown");
    if (isSafeHandle(handle))
        return handle;
    return QString::fromLatin1(QCryptographicHash::hash(handle.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Gives a short lower-case extension that can go into a file name. "pic.PNG?name=large" gives
// "png", since the query is not part of the path; "pic" and "pic.backup" give "jpg", the second
// because its extension has more than 5 characters.
QString MediaStore::fileExtension(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString path = parsed.isValid() ? parsed.path(QUrl::FullyDecoded) : url;
    const QString last = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : last.mid(dot + 1).toLower();
    if (extension.isEmpty() || extension.size() > 5)
        return QStringLiteral("jpg");
    for (QChar c : extension) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')))
            return QStringLiteral("jpg");
    }
    return extension;
}

// "me_normal.jpg" becomes "me_200x200.jpg"; an address without that part comes back unchanged. The
// extension is kept, so localAvatarURL() gives the same path for either form.
QString MediaStore::largeAvatarURL(const QString& remoteURL)
{
    QString changed = remoteURL;
    return changed.replace(QStringLiteral("_normal."), QStringLiteral("_200x200."));
}

QUrl MediaStore::localAvatarURL(const QString& handle, const QString& remoteURL) const
{
    return QUrl::fromLocalFile(basePath_ + QStringLiteral("/_avatars/") + avatarBaseName(handle) + QLatin1Char('.')
                               + fileExtension(remoteURL));
}

// Gives nothing for an unsafe id, and also for an existing folder that is a link leading out of
// the base.
std::optional<QString> MediaStore::postFolderPath(const QString& postId) const
{
    if (!isSafePostId(postId))
        return std::nullopt;
    const QString folder = basePath_ + QLatin1Char('/') + postId;
    if (!isInsideMediaFolder(folder))
        return std::nullopt;
    return folder;
}

bool MediaStore::isInsideMediaFolder(const QString& path) const
{
    return liesInside(basePath_, path);
}

bool MediaStore::removeMedia(const QString& postId)
{
    const std::optional<QString> folder = postFolderPath(postId);
    if (!folder)
        return false;
    const QFileInfo info(*folder);
    // Checked before exists(), which is false for a link whose target is gone. The link itself is
    // removed; a recursive removal through it would empty the folder it points to.
    if (info.isSymLink())
        return QFile::remove(*folder);
    // Nothing there counts as removed, so a second call succeeds too.
    if (!info.exists())
        return true;
    return QDir(*folder).removeRecursively();
}

int MediaStore::removeEmptyPostFolders(const QString& basePath)
{
    int removed = 0;
    const QDir base(basePath);
    for (const QFileInfo& entry :
         base.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        // Only post folders: the avatars' folder and anything not named like a post stay.
        if (!isSafePostId(entry.fileName()))
            continue;
        if (base.rmdir(entry.fileName()))   // removes only a folder that is empty
            ++removed;
    }
    return removed;
}

// Takes the avatars and the base folder itself along. A later download makes the folders it needs
// again. A base that is a link or a file is refused.
bool MediaStore::removeAllMedia()
{
    const QFileInfo info(basePath_);
    if (!info.exists())
        return true;
    if (info.isSymLink() || !info.isDir())
        return false;
    return QDir(basePath_).removeRecursively();
}

// Checks the place first, because the downloader writes wherever it is told. A refusal calls
// `done` at once on the calling thread.
void MediaStore::fetchInside(const QString& url, const QString& destination, MediaDownloader::Content content,
                             MediaDownloader::Completion done)
{
    if (!isInsideMediaFolder(destination)) {
        done(false);
        return;
    }
    downloader_.fetch(url, destination, downloader_.options().maxBytes, content, std::move(done));
}

MediaDownloader::Content MediaStore::contentOf(const QString& mediaType)
{
    // A video item's `url` is its still image (the poster); the video itself stays at its `video` address.
    if (mediaType == QLatin1String("photo") || mediaType == QLatin1String("video"))
        return MediaDownloader::Content::image;
    if (mediaType == QLatin1String("animated_gif"))
        return MediaDownloader::Content::imageOrVideo;
    return MediaDownloader::Content::any;
}

// Looser than isSafeName(): spaces, dots and other letters pass, as in "photo 1.jpg". Both kinds
// of slash are refused, since the backslash separates folders on Windows.
bool MediaStore::isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
    }
    return true;
}

// Saves into a folder of the caller's choice, so the file is checked against that folder and not
// the media folder, and has its own size limit. A file already there gives true without a request,
// so the caller must pick an unused name to get a new copy.
QFuture<bool> MediaStore::downloadInto(const QString& url, const QString& folder, const QString& fileName)
{
    const QString destination = normalised(folder) + QLatin1Char('/') + fileName;
    if (folder.isEmpty() || !isPlainFileName(fileName) || !liesInside(folder, destination))
        return QtFuture::makeReadyFuture(false);
    return downloader_.download(url, destination, maxSavedFileBytes);
}

QFuture<bool> MediaStore::download(const QString& url, const QString& destination)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    fetchInside(url, destination, MediaDownloader::Content::any, [promise](bool ok) {
        promise->addResult(ok);
        promise->finish();
    });
    return future;
}

// Tries `first` and, when that fails, `plain`, both into the same destination; `done` gets the
// outcome of the last attempt. For items that are not photos the two addresses are equal, which
// makes this a simple second try.
void MediaStore::fetchItem(const QString& first, const QString& plain, const QString& destination,
                           MediaDownloader::Content content, std::function<void(bool)> done)
{
    fetchInside(first, destination, content,
                [this, plain, destination, content, done = std::move(done)](bool ok) mutable {
                    if (ok) {
                        done(true);
                        return;
                    }
                    fetchInside(plain, destination, content, std::move(done));
                });
}

// The future gets one list in the order of the bookmark. A failed item does not fail the call: its
// entry comes back as it was, and a failed avatar is not reported.
QFuture<QList<MediaItem>> MediaStore::downloadMedia(const Bookmark& bookmark)
{
    struct Job {
        // Guards `media` and `pending`: one completion may run on the calling thread while another
        // runs on the network thread.
        std::mutex mutex;
        QList<MediaItem> media;
        qsizetype pending = 0;
        std::optional<QString> avatarURL;
        QString handle;
        QPromise<QList<MediaItem>> promise;
    };
    auto job = std::make_shared<Job>();
    job->media = bookmark.media;
    job->handle = bookmark.author.handle;
    if (bookmark.author.avatar)
        job->avatarURL = largeAvatarURL(*bookmark.author.avatar);
    job->promise.start();
    QFuture<QList<MediaItem>> future = job->promise.future();

    // After the media, the avatar; then the list is handed back.
    auto finish = [this, job] {
        auto deliver = [job](bool) {
            QList<MediaItem> media;
            {
                std::lock_guard lock(job->mutex);
                media = job->media;
            }
            job->promise.addResult(media);
            job->promise.finish();
        };
        if (!job->avatarURL) {
            deliver(false);
            return;
        }
        const QString destination = localAvatarURL(job->handle, *job->avatarURL).toLocalFile();
        fetchInside(*job->avatarURL, destination, MediaDownloader::Content::image, deliver);
    };

    const std::optional<QString> folder = postFolderPath(bookmark.id);
    // Without a usable folder or without media the avatar is still fetched, and the list comes
    // back unchanged.
    if (!folder || bookmark.media.isEmpty()) {
        finish();
        return future;
    }
    // A download cut off by the end of the process can leave the post's folder empty; it goes now and
    // is made again by the first file that arrives.
    if (!QFileInfo(*folder).isSymLink())
        QDir().rmdir(*folder);   // removes only a folder that is empty

    // The full count is set before the first fetch. A file that already exists completes inside
    // the loop, and a count raised step by step would reach zero too early.
    job->pending = bookmark.media.size();
    for (qsizetype index = 0; index < bookmark.media.size(); ++index) {
        const MediaItem& item = bookmark.media.at(index);
        // Named by position, so a second item that is a PNG becomes "1.png". The extension comes
        // from the plain address and serves both attempts.
        const QString destination =
            *folder + QLatin1Char('/') + QString::number(index) + QLatin1Char('.') + fileExtension(item.url);
        const QString first = item.type == QLatin1String("photo") ? item.url + QStringLiteral("?name=large") : item.url;
        fetchItem(first, item.url, destination, contentOf(item.type), [job, index, destination, finish](bool ok) {
            bool last = false;
            {
                std::lock_guard lock(job->mutex);
                if (ok)
                    job->media[index].localPath = destination;
                // Decided under the lock, so just one completion sees zero and finish() runs once.
                last = --job->pending == 0;
            }
            // Called after the lock is released, because finish() may deliver at once and takes
            // the same mutex.
            if (last)
                finish();
        });
    }
    return future;
}

// The fraction is cut off: 100.2 and 100.9 both give "path#100" and share whichever thumbnail was
// stored first. A size that is not finite becomes 0, since converting it to an integer is
// undefined.
QString MediaStore::thumbnailKey(const QString& path, double maxPixel)
{
    const double whole = std::trunc(maxPixel);
    return path + QLatin1Char('#') + QString::number(qint64(std::isfinite(whole) ? whole : 0));
}

// Decodes on the calling thread when the cache has no entry. A failed decode is not remembered, so
// the next call tries the file again.
std::optional<Thumbnail> MediaStore::thumbnail(const QString& path, double maxPixel)
{
    // NaN needs the isfinite() test, because both comparisons are false for it.
    if (!std::isfinite(maxPixel) || maxPixel <= 0 || maxPixel > GuardedImageDecoder::maxSide)
        return std::nullopt;
    const QString key = thumbnailKey(path, maxPixel);
    if (std::optional<Thumbnail> cached = thumbnailCache_.find(key))
        return cached;
    // Two pixels for each point: 100.5 asks for 201. A size of 0.3 would give 0 and is raised to
    // 1.
    const int pixels = std::max(1, int(maxPixel * 2));
    QImage image = GuardedImageDecoder::decodeFitting(path, pixels);
    if (image.isNull())
        return std::nullopt;
    const Thumbnail thumbnail = thumbnailOf(std::move(image));
    thumbnailCache_.insert(key, thumbnail);
    return thumbnail;
}

// Looks in the cache and does not touch the file, so it gives nothing until thumbnail() has stored
// this size.
std::optional<Thumbnail> MediaStore::cachedThumbnail(const QString& path, double maxPixel)
{
    return thumbnailCache_.find(thumbnailKey(path, maxPixel));
}

// The prefix keeps an address apart from a local path in the shared cache.
QString MediaStore::remoteThumbnailKey(const QString& url, double maxPixel)
{
    return thumbnailKey(QStringLiteral("remote:") + url, maxPixel);
}

std::optional<Thumbnail> MediaStore::cachedRemoteThumbnail(const QString& url, double maxPixel)
{
    return thumbnailCache_.find(remoteThumbnailKey(url, maxPixel));
}

// The future ends with one result in each case, and an empty one stands for a bad size, a failed
// download or an undecodable image. A bad size or a cached image finishes it before this returns.
// The downloaded bytes are decoded from memory and not written to disk.
QFuture<std::optional<Thumbnail>> MediaStore::remoteThumbnail(const QString& url, double maxPixel)
{
    auto promise = std::make_shared<QPromise<std::optional<Thumbnail>>>();
    promise->start();
    QFuture<std::optional<Thumbnail>> future = promise->future();
    auto finish = [promise](std::optional<Thumbnail> result) {
        promise->addResult(std::move(result));
        promise->finish();
    };
    if (!std::isfinite(maxPixel) || maxPixel <= 0 || maxPixel > GuardedImageDecoder::maxSide) {
        finish(std::nullopt);
        return future;
    }
    const QString key = remoteThumbnailKey(url, maxPixel);
    if (std::optional<Thumbnail> cached = thumbnailCache_.find(key)) {
        finish(cached);
        return future;
    }
    const int pixels = std::max(1, int(maxPixel * 2));
    // Decoded on the network thread, which the downloader stops before the cache goes away.
    downloader_.fetchData(url, maxRemoteImageBytes, [this, key, pixels, finish](std::optional<QByteArray> data) {
        if (!data) {
            finish(std::nullopt);
            return;
        }
        QImage image = GuardedImageDecoder::decodeFitting(*data, pixels);
        if (image.isNull()) {
            finish(std::nullopt);
            return;
        }
        const Thumbnail thumbnail = thumbnailOf(std::move(image));
        thumbnailCache_.insert(key, thumbnail);
        finish(thumbnail);
    });
    return future;
}

// Walks the whole tree on each call, avatars included.
qint64 MediaStore::diskUsageBytes() const
{
    qint64 total = 0;
    QDirIterator it(basePath_, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // For a link, size() would give the size of its target, which may lie outside the folder
        // or be counted already.
        if (!info.isSymLink())
            total += std::max<qint64>(info.size(), 0);
    }
    return total;
}

}   // namespace tallowpin

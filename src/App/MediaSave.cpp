/*
 * Picks the best source for a media item, proposes a file name for it, and writes its bytes to a
 * path the user chose. A save runs in a fixed order: source selection and the panel come first,
 * then the blocking write on a worker thread, and last a toast for the outcome. The write fills a
 * temporary file next to the destination and renames it into place, so each failure before the
 * rename leaves an existing file as it was.
 */
#include "App/MediaSave.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "App/AppStateHelpers.h"
#include "Media/MediaStore.h"
#include "Platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <QUuid>
#include <QtConcurrent>

#include <filesystem>
#include <system_error>

namespace tallowpin::MediaSave {

namespace {

// A name for the temporary file beside the destination: hidden, and never one that exists.
QString temporaryName()
{
    // A fresh UUID per call keeps two saves into the same folder from sharing a temporary file.
    return QStringLiteral(".tlp-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
}

// Moves the finished temporary file over the destination in one step.
bool replace(const QString& temporary, const QString& destination)
{
    // This rename replaces an existing destination, which QFile::rename refuses to do. The
    // error_code overload reports failure as a value instead of throwing.
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(destination).toStdString(),
                            error);
    if (error) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

}   // namespace

bool isPlayable(const MediaItem& item)
{
    return (item.type == QLatin1String("video") || item.type == QLatin1String("animated_gif"))
        && item.video.has_value();
}

std::optional<QUrl> playableURL(const MediaItem& item)
{
    if (!isPlayable(item))
        return std::nullopt;
    return PostActions::webURL(*item.video);
}

std::optional<Source> source(const MediaItem& item)
{
    // A playable item whose video address is not a web address is not given up here: it falls
    // through to the local file, then to the image address.
    if (const std::optional<QUrl> video = playableURL(item))
        return Source{Source::Kind::video, video->toString()};
    if (item.localPath && !item.localPath->isEmpty())
        return Source{Source::Kind::localFile, *item.localPath};
    const QString address = item.type == QLatin1String("photo") ? largeImageAddress(item.url) : item.url;
    if (!PostActions::webURL(address))
        return std::nullopt;
    return Source{Source::Kind::image, address};
}

QString largeImageAddress(const QString& address)
{
    QUrl url(address);
    if (!url.isValid())
        return address;
    QUrlQuery query(url);
    // Removing every "name" item before adding one leaves exactly one: the query
    // "format=jpg&name=small" becomes "format=jpg&name=large", and an address without a "name"
    // gains it.
    query.removeAllQueryItems(QStringLiteral("name"));
    query.addQueryItem(QStringLiteral("name"), QStringLiteral("large"));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QString extension(const Source& source)
{
    switch (source.kind) {
    case Source::Kind::video:
        return QStringLiteral("mp4");
    case Source::Kind::localFile:
        // The path is turned into a file URL first, so that local files and web addresses go
        // through the same extension rule.
        return MediaStore::fileExtension(QUrl::fromLocalFile(source.location).toString());
    case Source::Kind::image:
        break;
    }
    return MediaStore::fileExtension(source.location);
}

QString proposedName(const Source& source)
{
    return QLatin1String(proposedBaseName) + QLatin1Char('.') + extension(source);
}

QString toastSymbol(Outcome outcome)
{
    switch (outcome) {
    case Outcome::videoSaved:
    case Outcome::imageSaved:
        return QStringLiteral("square.and.arrow.down");
    case Outcome::saveFailed:
    case Outcome::downloadFailed:
        break;
    }
    return QStringLiteral("exclamationmark.triangle");
}

QString toastText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::videoSaved:
        return QStringLiteral("Video saved");
    case Outcome::imageSaved:
        return QStringLiteral("Image saved");
    case Outcome::saveFailed:
        return QStringLiteral("Save failed");
    case Outcome::downloadFailed:
        break;
    }
    return QStringLiteral("Download failed");
}

Outcome write(MediaStore& store, const Source& source, const QString& destination)
{
    const QFileInfo target(destination);
    const QString folder = target.absolutePath();
    // The temporary file shares the destination's folder because a rename cannot move a file
    // across file systems.
    const QString temporary = folder + QLatin1Char('/') + temporaryName();
    const Outcome saved = source.kind == Source::Kind::video ? Outcome::videoSaved : Outcome::imageSaved;

    if (source.kind == Source::Kind::localFile) {
        if (!QFile::copy(source.location, temporary)) {
            QFile::remove(temporary);
            return Outcome::saveFailed;
        }
        return replace(temporary, destination) ? saved : Outcome::saveFailed;
    }

    // The folder must take a new file before anything is fetched, so that a folder that cannot be
    // written to is told as such and not as a failed download.
    {
        QFile probe(temporary);
        // NewOnly makes the open fail if the name is already taken, so the probe never truncates
        // or removes a file it did not create.
        if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return Outcome::saveFailed;
        probe.close();
        probe.remove();
    }
    const QString name = QFileInfo(temporary).fileName();
    // Waiting on result() blocks this thread until the download ends, which is why save runs this
    // function on a worker.
    if (!store.downloadInto(source.location, folder, name).result()) {
        QFile::remove(temporary);
        return Outcome::downloadFailed;
    }
    return replace(temporary, destination) ? saved : Outcome::saveFailed;
}

QFuture<void> save(AppState& state, MediaStore& store, const MediaItem& item)
{
    const std::optional<Source> from = source(item);
    if (!from)
        return done();
    SaveFileRequest request;
    request.proposedName = proposedName(*from);
    const std::optional<QString> destination = state.platform().saveFile(request);
    if (!destination || destination->isEmpty())
        return done();

    MediaStore* media = &store;
    // The lambda owns copies of the source and destination, since the locals are gone once save
    // returns. The store is held by pointer only, so it must outlive the write.
    return after(&state, QtConcurrent::run([media, from = *from, destination = *destination] {
               return write(*media, from, destination);
           }))
        .next([state = &state](Outcome outcome) { state->showToast(toastSymbol(outcome), toastText(outcome)); });
}

}   // namespace tallowpin::MediaSave

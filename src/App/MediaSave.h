#pragma once

#include "Models/MediaItem.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <optional>

namespace tallowpin {

class AppState;
class MediaStore;

// Saving the media item the viewer shows to a file the user chooses.
//
// The file comes from the first of: the video file of a playable item (an http or https address),
// the downloaded local file, or the image address (a photo's at its large size). Nothing is ever
// written over the chosen file until the new content is complete: it goes into a temporary file
// beside the destination, which then replaces it, so a failed save leaves whatever was there.
namespace MediaSave {

// The file name the save panel proposes starts with this.
inline constexpr const char* proposedBaseName = "x-media";

// A video or animated clip with a `video` address.
bool isPlayable(const MediaItem& item);
// The address a playable item is played and saved from: only http and https count.
std::optional<QUrl> playableURL(const MediaItem& item);

struct Source {
    enum class Kind { video, localFile, image };
    Kind kind = Kind::image;
    QString location;   // the address, or the local path

    bool operator==(const Source&) const = default;
};

// Where the saved bytes come from; nothing when the item has no usable source.
std::optional<Source> source(const MediaItem& item);
// The image address with its `name` query item set to "large" (other query items kept).
QString largeImageAddress(const QString& address);
// The file extension of what the source gives: "mp4" for a video; else the extension of the local
// file or of the address's path (1 to 5 letters or digits, lower-cased), else "jpg".
QString extension(const Source& source);
// "x-media." followed by the extension.
QString proposedName(const Source& source);

enum class Outcome { videoSaved, imageSaved, saveFailed, downloadFailed };
// The toast of an outcome: its symbol and text.
QString toastSymbol(Outcome outcome);
QString toastText(Outcome outcome);

// Writes the source into `destination`, blocking: not for the main thread.
Outcome write(MediaStore& store, const Source& source, const QString& destination);

// Asks for the destination with a save panel, then writes off the main thread and shows the outcome
// as a toast. A cancelled panel, or an item with no usable source, ends silently.
QFuture<void> save(AppState& state, MediaStore& store, const MediaItem& item);

}   // namespace MediaSave

}   // namespace tallowpin

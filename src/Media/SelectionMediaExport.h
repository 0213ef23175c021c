#pragma once

#include "Models/Bookmark.h"
#include "Models/MediaItem.h"

#include <QList>
#include <QString>

namespace tallowpin {

class MediaStore;

// Saves the media of chosen posts into a folder of the user's: one file per media item, named by the
// author's handle, the post id and the item's position in the post's media list ("someone-42-0.jpg").
// A file already present is counted as saved and left alone, so saving the same posts into the same
// folder again downloads nothing.
class SelectionMediaExport {
public:
    struct Outcome {
        int saved = 0;
        int failed = 0;
        bool operator==(const Outcome&) const = default;
    };

    // A "video" or "animated_gif" item that has a video address: the video file is saved.
    static bool isVideo(const MediaItem& item);
    // "mp4" for a video; else the extension of the media address's path as written; "jpg" when the
    // address does not read as a URL or its path has no extension.
    static QString extension(const MediaItem& item);
    // handle ("post" when the author has none), "-", post id, "-", index, ".", extension, made a plain
    // name of the folder: "/", "\" and NUL become "_", and so does a leading dot.
    static QString fileName(const Bookmark& bookmark, int index);
    // The name as a plain file name, as fileName makes it.
    static QString plainFileName(QString name);

    // Saves every media item of `posts` in order, one at a time, and waits for each download: run it
    // off the main thread. A video is fetched from its video address; any other item is copied from
    // its downloaded file when that exists, else fetched ("?name=large" appended for a photo). An
    // address that does not read as a URL is skipped and counted neither way; only http and https
    // are fetched.
    static Outcome run(MediaStore& store, const QList<Bookmark>& posts, const QString& folder);

    // The closing notice: "Saved 2 files", or "Saved 2 files · 1 failed".
    static QString summary(const Outcome& outcome);
};

}   // namespace tallowpin

#pragma once

#include <QString>
#include <QStringList>

namespace tallowpin::screenshots {

// The small library the window is reviewed with: images of several shapes, short and long texts, a
// video, a category tree with children, a board, a post filed by hand and one still pending. Nothing
// in it is fetched: media and avatars point at a closed port of the loopback address, and the images
// are files written beside the library.
struct ScreenshotLibrary {
    QStringList postIds;     // newest first, as the gallery shows them by default
    QString boardId;
    QString manualPostId;    // filed by hand
    QString pendingPostId;   // not enriched yet
};

// Writes the library into `dataFolder` (the database "tallowpin.sqlite" and the images under
// "Media/"), replacing one that is there. Throws DatabaseError when the store cannot be written.
ScreenshotLibrary writeScreenshotLibrary(const QString& dataFolder);

} // namespace tallowpin::screenshots

#pragma once

#include <QString>
#include <QStringList>

namespace tallowpin::screenshots {

// The small library the window is reviewed with: images of several shapes, short and long texts (some
// of several paragraphs), a video, a category tree with children, a board, a post filed by hand, one
// still pending, one left unfiled, one with a note, one in Japanese, a board of Arabic, Hebrew and
// mixed posts, and authors with pictures. Nothing in it is fetched: media and avatars point at a
// closed port of the loopback address, and the images are files written beside the library.
struct ScreenshotLibrary {
    QStringList postIds;   // newest first, as the gallery shows them by default
    QString boardId;
    QString manualPostId;    // filed by hand
    QString pendingPostId;   // not enriched yet
    QString unfiledPostId;   // enriched, left unfiled by an unsure classifier
    QString notedPostId;     // a photo post with a note
    QString japanesePostId;
    QString rightToLeftBoardId;   // Arabic and Hebrew posts, and Latin ones with an Arabic word
};

// Writes the library into `dataFolder` (the database "tallowpin.sqlite" and the images under
// "Media/"), replacing one that is there. Throws DatabaseError when the store cannot be written.
ScreenshotLibrary writeScreenshotLibrary(const QString& dataFolder);

}   // namespace tallowpin::screenshots

#pragma once

#include "Intelligence/MoodboardBrief.h"
#include "Models/Board.h"
#include "Models/Bookmark.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tallowpin {

class AppState;

// The brief folder of a board: inside a folder the user chose, a folder named after the board that
// holds "images" (numbered copies of the members' downloaded photos) and "brief.md" (the brief, the
// curation prompt and one reference block per post). The plan and the Markdown are pure; write() does
// the file work and run() the whole export with its panel and notices.
//
// Names from the library never steer a path: the board folder's name is Moodboard::briefFolderName,
// an image's name is made of its number, the handle's ASCII letters, digits and "_" and the extension
// of our own media file. An existing file is never replaced, except "brief.md", which is replaced in
// one step.
namespace BriefExport {

// One photo to copy: the member it belongs to, our downloaded file and the name it is meant to get.
struct PlannedImage {
    int member = 0;   // index into the members
    QString source;
    QString stem;        // "01-alice"
    QString extension;   // "jpg"

    QString fileName() const { return stem + QLatin1Char('.') + extension; }
    // The name tried when the meant one is taken by another file: "01-alice-2.jpg" for attempt 2.
    QString fileName(int attempt) const;
    bool operator==(const PlannedImage&) const = default;
};

struct Plan {
    QString chosenFolder;
    QString boardFolder;
    QString imagesFolder;
    QList<PlannedImage> images;   // numbered in this order, from 1

    bool operator==(const Plan&) const = default;
};

using FileExists = std::function<bool(const QString& path)>;

// The handle as it may appear in a file name: ASCII letters, digits and "_" only, "post" when nothing
// is left.
QString handleForFileName(const QString& handle);
// The extension of a media file for the copy's name: its suffix when that is 1 to 8 ASCII letters and
// digits, else "jpg".
QString extensionForFileName(const QString& path);

// Where everything goes. Every photo of the members whose file exists (by `exists`) gets the next
// number; missing files take none.
Plan plan(const QString& chosenFolder, const QString& boardName, const QList<Bookmark>& members,
          const FileExists& exists);

// "brief.md": the brief's Markdown (or the title alone while there is none), the curation prompt, and
// a reference block for every member with at least one placed image. `placedNames` holds, per planned
// image, the name its copy has in the images folder, or an empty text when it could not be placed.
QString markdown(const Board& board, const std::optional<Moodboard::Brief>& brief, const QList<Bookmark>& members,
                 const Plan& plan, const QStringList& placedNames);

struct Outcome {
    bool ok = false;       // the folders and "brief.md" were written
    int imageCount = 0;    // images placed in the images folder
    QString boardFolder;   // where the board's folder was made
};

// Makes the folders (checking that the board folder landed right inside the chosen one), copies the
// photos that are not there yet (a different file under the meant name sends the copy to a fresh
// name; an identical one is used as it is) and writes "brief.md" atomically. The board folder is
// never one that an export of another board made: that one is left alone and the folder takes a
// fresh name (" 2", " 3" …) beside it, so the plan's folders may change.
Outcome write(const Plan& plan, const Board& board, const std::optional<Moodboard::Brief>& brief,
              const QList<Bookmark>& members);

// The export from the brief sheet: asks for a folder, writes, tells the outcome and shows the folder.
// A cancelled panel does nothing.
void run(AppState& state, const Board& board, const std::optional<Moodboard::Brief>& brief,
         const QList<Bookmark>& members);

}   // namespace BriefExport

}   // namespace tallowpin

#pragma once

#include "Models/Bookmark.h"
#include "Models/IngestPayload.h"

#include <QList>

// The library export: stored posts back into the ingest format.
namespace tallowpin::ExportBuilder {

// One post object per post, in the order given (an empty list gives an empty "bookmarks" array); no
// "removals". Only what was captured travels: nothing the application derived, no local file paths.
IngestPayload payload(const QList<Bookmark>& bookmarks);

// The export object of one post.
IngestBookmark bookmark(const Bookmark& bookmark);

}   // namespace tallowpin::ExportBuilder

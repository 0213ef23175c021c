#pragma once

#include "App/StateFace.h"

#include <QFuture>

#include <utility>

namespace tallowpin {

class AppState;

// The state's operations on the library as a whole: the export of every post as JSON, the import of
// a JSON file in the ingest format and the erasing of every post with its media, handed out by the
// state (`state.library()`). Owned by the state and used on the main thread only; its continuations
// run in the state's context, so none runs once the state has gone. An edit of a library kept as
// found (ReadOnlyLibrary) is refused with a notice.
class LibraryActions {
public:
    explicit LibraryActions(StateFace face) : face_(std::move(face)), state_(face_.state) {}

    LibraryActions(const LibraryActions&) = delete;
    LibraryActions& operator=(const LibraryActions&) = delete;

    // Asks for a JSON file in the ingest format and ingests it.
    void importJSONFromPanel();
    // Asks where to save, then writes every post as re-importable JSON, atomically.
    QFuture<void> exportLibraryJSON();
    // Deletes every post and every downloaded media file; categories and boards stay. Asks nothing.
    // When the store cannot erase, the media stay and "Erase failed" is shown.
    QFuture<void> eraseLibrary();

private:
    StateFace face_;
    AppState& state_;
};

}   // namespace tallowpin

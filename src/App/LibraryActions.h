#pragma once

#include <QFuture>

namespace tallowpin {

class AppState;

// The state's operations on the library as a whole: the export of every post as JSON, the import of
// a JSON file in the ingest format and the erasing of every post with its media. Owned by the state
// and used on the main thread only; its continuations run in the state's context, so none runs once
// the state has gone. What each operation does is told at the state's entry points of the same names.
class LibraryActions {
public:
    explicit LibraryActions(AppState& state) : state_(state) {}

    LibraryActions(const LibraryActions&) = delete;
    LibraryActions& operator=(const LibraryActions&) = delete;

    void importJSONFromPanel();
    QFuture<void> exportLibraryJSON();
    QFuture<void> eraseLibrary();

private:
    AppState& state_;
};

} // namespace tallowpin

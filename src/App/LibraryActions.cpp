// The library as a whole: its export as JSON, the import of a JSON file and the erasing of every post.

#include "App/LibraryActions.h"

#include "App/AppState.h"
#include "App/IngestSync.h"
#include "App/AppStateHelpers.h"
#include "App/ReadOnlyLibrary.h"

#include "App/LibraryExport.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/Pipeline.h"
#include "Media/MediaStore.h"
#include "Models/IngestPayload.h"
#include "Platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {

// Reading is all this needs, so unlike the erase and the import it does not ask
// ReadOnlyLibrary::refuseEdit: a library kept as found can still be exported. The work passes from
// the save panel to the store, then to a worker thread for the file, and back to the state's
// context for the notice.
QFuture<void> LibraryActions::exportLibraryJSON()
{
    if (!face_.store)
        return done();
    SaveFileRequest request;
    request.message = QStringLiteral("Export every bookmark as re-importable JSON");
    request.proposedName = LibraryExport::defaultFileName();
    request.allowedSuffixes = {QStringLiteral("json")};
    // No path and an empty path both count as a dismissed panel: the call ends without a notice
    // and before the store is asked for anything.
    const std::optional<QString> destination = state_.platform().saveFile(request);
    if (!destination || destination->isEmpty())
        return done();

    // Of a damaged file, every post that can still be read.
    return face_.store->ask(&state_, [](Database& db) { return db.readableBookmarks(); })
        .next([this, path = *destination](const StoreResult<Database::ReadableBookmarks>& read) -> QFuture<void> {
            // Reached when the store could not answer the read at all. Single posts that cannot be
            // read do not lead here; they are counted in `unreadable` and the rest is still
            // written.
            if (!read.ok()) {
                state_.showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Export failed"));
                return done();
            }
            // Encoding and writing a large library takes a moment: off the main thread.
            const QList<Bookmark> posts = read.value->posts;
            // The worker gets its own list and path and nothing of `this`, so it touches no state
            // while the main thread goes on.
            return after(&state_, QtConcurrent::run([posts, path] {
                       return LibraryExport::writeAtomically(path, LibraryExport::encode(posts));
                   }))
                .next([this, n = posts.size(), unreadable = read.value->unreadable](bool written) {
                    // The failed write is tested first, since the counts say nothing about a file
                    // that was not written. With 500 posts read and 3 unreadable, a good write
                    // shows "Exported 500 bookmarks; 3 could not be read from the damaged file".
                    if (!written)
                        state_.showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Export failed"));
                    else if (unreadable > 0)
                        state_.showToast(
                            QStringLiteral("exclamationmark.triangle"),
                            QStringLiteral("Exported %1 bookmarks; %2 could not be read from the damaged file")
                                .arg(n)
                                .arg(unreadable));
                    else
                        state_.showToast(QStringLiteral("square.and.arrow.up"),
                                         QStringLiteral("Exported %1 bookmarks").arg(n));
                });
        });
}

// The posts go first and the media only once the store has confirmed, so a failed erase never
// leaves posts whose files are gone.
QFuture<void> LibraryActions::eraseLibrary()
{
    // The refusal comes first because it also shows the notice; a missing store ends the call
    // silently.
    if (ReadOnlyLibrary::refuseEdit(state_) || !face_.store)
        return done();
    MediaStore* store = &face_.media;
    return face_.store->ask(&state_, [](Database& db) { db.eraseAllBookmarks(); })
        .next([this, store](const StoreResult<void>& erased) -> QFuture<void> {
            if (!erased.ok()) {
                // The posts are still there, so their media stay too.
                state_.showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Erase failed"));
                // This ends only the inner step: the reload and the board refresh chained below
                // still follow, as they do after a successful erase.
                return done();
            }
            // Deleting many files is slow, so it runs on a worker, which is given only the media
            // store's pointer. The base directory is made again after the removal; mkpath changes
            // nothing where it already exists.
            return after(&state_, QtConcurrent::run([store] {
                       store->removeAllMedia();
                       QDir().mkpath(store->basePath());
                   }))
                .next([this] {
                    // Focus, selection anchor and viewer may refer to erased posts, so they are
                    // cleared before the list is read again.
                    state_.setFocusedId(std::nullopt);
                    state_.setSelectionAnchorId(std::nullopt);
                    state_.setViewer(std::nullopt);
                    state_.showToast(QStringLiteral("trash"), QStringLiteral("Library erased"));
                });
        })
        .next([this] { return state_.reload(); })
        .next([this] { return state_.refreshBoards(); });
}

void LibraryActions::importJSONFromPanel()
{
    // Refused before the panel opens, so nobody picks a file that could not be taken in.
    if (ReadOnlyLibrary::refuseEdit(state_))
        return;
    const std::optional<QString> path = state_.platform().openFile(OpenFileRequest{
        QStringLiteral("Choose a JSON file exported from the Tallowpin Chrome extension"), {QStringLiteral("json")}});
    if (!path || path->isEmpty())
        return;
    // Reading and decoding a large file stays off the main thread.
    after(&state_, QtConcurrent::run([path = *path]() -> std::optional<IngestPayload> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // readAll returns the bytes it got even when reading broke off, so the error is checked
        // afterwards; otherwise a partial file would go on to the decoder.
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return IngestPayload::decode(bytes);
    })).next([this](const std::optional<IngestPayload>& payload) {
        // A file that cannot be opened, read or decoded arrives here as the same empty value, with
        // one notice for the three cases.
        if (!payload) {
            state_.showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Import failed"));
            return;
        }
        // From here the file takes the path of an endpoint payload, through the same merge queue,
        // so its stamp, its own notice and the list reload come from IngestSync.
        after(&state_, state_.ingest().handleIngest(*payload)).next([this](const std::optional<IngestResult>& result) {
            if (!result) {
                // The store refused it: nothing to count, and saying "Imported" would be untrue.
                state_.showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Import failed"));
                return;
            }
            // Posts already in the library count as imported too: 40 inserted and 10 updated show
            // "Imported 50 bookmarks". Removals are not part of the number.
            state_.showToast(QStringLiteral("square.and.arrow.down"),
                             QStringLiteral("Imported %1 bookmarks").arg(result->inserted + result->updated));
        });
    });
}

}   // namespace tallowpin

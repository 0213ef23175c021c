/*
 * Exports all bookmarks to a JSON file and erases the library. Both operations run a database job
 * first, then do their file work on a pool thread, and return through after(this, ...) to show a
 * notice. The order protects the data: a failed read writes no file, and a failed erase leaves the
 * media untouched.
 */
#include "App/AppState.h"
#include "App/AppStateHelpers.h"

#include "App/LibraryExport.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/Pipeline.h"
#include "Media/MediaStore.h"
#include "Platform/Platform.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {

QFuture<void> AppState::exportLibraryJSON()
{
    if (!store_)
        return done();
    SaveFileRequest request;
    request.message = QStringLiteral("Export every bookmark as re-importable JSON");
    request.proposedName = LibraryExport::defaultFileName();
    request.allowedSuffixes = {QStringLiteral("json")};
    // Asked before the database is read, so a cancelled dialog ends the export at no further cost.
    const std::optional<QString> destination = platform_.saveFile(request);
    if (!destination || destination->isEmpty())
        return done();

    return store_->ask(this, [](Database& db) { return db.allBookmarks(); })
        .next([this, path = *destination](const StoreResult<QList<Bookmark>>& read) -> QFuture<void> {
            if (!read.ok()) {
                showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Export failed"));
                return done();
            }
            // Encoding and writing a large library takes a moment: off the main thread.
            const QList<Bookmark> posts = *read.value;
            // The worker gets its own copies of the list and the path, since this function's
            // locals are gone by the time it runs.
            return after(this, QtConcurrent::run([posts, path] { return LibraryExport::writeAtomically(path, LibraryExport::encode(posts)); }))
                .next([this, n = posts.size()](bool written) {
                    if (written)
                        showToast(QStringLiteral("square.and.arrow.up"), QStringLiteral("Exported %1 bookmarks").arg(n));
                    else
                        showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Export failed"));
                });
        });
}

QFuture<void> AppState::eraseLibrary()
{
    if (!store_)
        return done();
    // Only the address travels to the pool thread, so the media store must live until that job has
    // ended.
    MediaStore* store = &postMedia();
    return store_->ask(this, [](Database& db) { db.eraseAllBookmarks(); })
        .next([this, store](const StoreResult<void>& erased) -> QFuture<void> {
            if (!erased.ok()) {
                // The posts are still there, so their media stay too.
                showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Erase failed"));
                return done();
            }
            return after(this, QtConcurrent::run([store] {
                       store->removeAllMedia();
                       // Makes sure the base directory exists after the removal; mkpath also
                       // succeeds when it is already there.
                       QDir().mkpath(store->basePath());
                   }))
                .next([this] {
                    // Focus, anchor and viewer may still refer to erased posts, so they are
                    // cleared before the reload that follows.
                    setFocusedId(std::nullopt);
                    setSelectionAnchorId(std::nullopt);
                    setViewer(std::nullopt);
                    showToast(QStringLiteral("trash"), QStringLiteral("Library erased"));
                });
        })
        .next([this] { return reload(); })
        .next([this] { return refreshBoards(); });
}

} // namespace tallowpin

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
    const std::optional<QString> destination = platform_.saveFile(request);
    if (!destination || destination->isEmpty())
        return done();

    return store_->attempt([](Database& db) { return db.allBookmarks(); })
        .then(this, [this, path = *destination](const StoreResult<QList<Bookmark>>& read) -> QFuture<void> {
            if (!read.ok()) {
                showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Export failed"));
                return done();
            }
            // Encoding and writing a large library takes a moment: off the main thread.
            const QList<Bookmark> posts = *read.value;
            return QtConcurrent::run([posts, path] { return LibraryExport::writeAtomically(path, LibraryExport::encode(posts)); })
                .then(this, [this, n = posts.size()](bool written) {
                    if (written)
                        showToast(QStringLiteral("square.and.arrow.up"), QStringLiteral("Exported %1 bookmarks").arg(n));
                    else
                        showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Export failed"));
                });
        })
        .unwrap();
}

QFuture<void> AppState::eraseLibrary()
{
    if (!store_)
        return done();
    MediaStore* store = &postMedia();
    return store_->attempt([](Database& db) { db.eraseAllBookmarks(); })
        .then(this, [this, store](const StoreResult<void>& erased) -> QFuture<void> {
            if (!erased.ok()) {
                // The posts are still there, so their media stay too.
                showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Erase failed"));
                return done();
            }
            return QtConcurrent::run([store] {
                       store->removeAllMedia();
                       QDir().mkpath(store->basePath());
                   })
                .then(this, [this] {
                    setFocusedId(std::nullopt);
                    setSelectionAnchorId(std::nullopt);
                    setViewer(std::nullopt);
                    showToast(QStringLiteral("trash"), QStringLiteral("Library erased"));
                });
        })
        .unwrap()
        .then(this, [this] { return reload(); })
        .unwrap()
        .then(this, [this] { return refreshBoards(); })
        .unwrap();
}

} // namespace tallowpin

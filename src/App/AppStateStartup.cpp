// Opening the library, building the pipeline, the start-up task and the pipeline's two callbacks.

#include "App/AppState.h"
#include "App/AppStateHelpers.h"
#include "App/IdleChains.h"
#include "App/IngestSync.h"
#include "App/ReadOnlyLibrary.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/Pipeline.h"
#include "Media/MediaStore.h"
#include "Platform/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace tallowpin {

namespace {

// Creates `path` with its missing parents; an existing folder is fine. The system's description of
// the failure, or nothing.
std::optional<QString> createFolder(const QString& path)
{
    std::error_code error;
    const std::filesystem::path folder(path.toStdString());
    std::filesystem::create_directories(folder, error);
    if (!error && !std::filesystem::is_directory(folder, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (!error)
        return std::nullopt;
    return QStringLiteral("The folder “%1” could not be created: %2")
        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(error.message()));
}

// Why the library cannot be opened without waiting for ever: its file or one of its companions (the
// log and its index) is there but is no regular file (a named pipe would hold SQLite's first read,
// a device never end). Nothing when each is a regular file, behind links or not, or missing.
std::optional<QString> libraryFileProblem(const QString& library)
{
    for (const QString& path : {library, library + QStringLiteral("-wal"), library + QStringLiteral("-shm")}) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
            return QStringLiteral("DB open failed: “%1” is not a regular file").arg(QDir::toNativeSeparators(path));
    }
    return std::nullopt;
}

}   // namespace

QString AppState::dataFolder() const
{
    return dataFolder_;
}

QString AppState::libraryPath() const
{
    return dataFolder() + QStringLiteral("/tallowpin.sqlite");
}

void AppState::failStart(const QString& reason)
{
    setServerError(reason);
    if (libraryError_ != reason) {
        libraryError_ = reason;
        emit libraryErrorChanged();
    }
}

void AppState::start()
{
    if (store_)
        return;
    applyAppearance();

    const QString folder = dataFolder();
    if (const std::optional<QString> failure = createFolder(folder)) {
        failStart(*failure);
        return;
    }
    if (const std::optional<QString> problem = libraryFileProblem(libraryPath())) {
        failStart(*problem);
        return;
    }
    std::shared_ptr<DatabaseQueue> db;
    try {
        // The full-text check waits for the store thread (runStartupTask): a rebuild must not freeze a
        // start that shows no window yet.
        db = std::make_shared<DatabaseQueue>(std::make_unique<Database>(libraryPath(), Database::FullTextCheck::later));
    } catch (const DatabaseError& error) {
        failStart(error.description());
        return;
    }
    store_ = db;
    emit dbChanged();
    if (libraryError_) {
        libraryError_.reset();
        emit libraryErrorChanged();
    }

    // The pipeline is owned by the state and stopped before it goes, so its callbacks only ever reach a
    // living state; each hops to the main thread and finishes its future there. One the services gave
    // stays.
    if (!pipeline_) {
        AppState* self = this;
        // The steps not given are the state's services.
        Pipeline::Steps steps = pipelineSteps_ ? *pipelineSteps_ : Pipeline::Steps{};
        steps.services = process_;
        pipeline_ = std::make_unique<Pipeline>(
            db,
            [self](const QString& id, Pipeline::Done done) {
                self->pipelineUpdatedCallback(id, [done] { done.finish(); });
            },
            [self](int waiting, Pipeline::Done done) {
                self->pipelineProgressCallback(waiting, [done] { done.finish(); });
            },
            std::move(steps));
        emit pipelineChanged();
    }

    onMainThread(this, [this] { runStartupTask(); });
    ingest_->startServer();
}

// Called on a pipeline thread. `answer` runs on the main thread once the post is shown again and the
// counts are asked for (bookmarkWasEnriched without waiting for the shared counts read, which may
// begin a window later: the worker goes on with its next post meanwhile). When the state is gone the
// posted work is dropped with `answer`, and the pipeline takes that as answered.
void AppState::pipelineUpdatedCallback(const QString& id, std::function<void()> answer)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, answer = std::move(answer)] {
            after(this, showEnriched(id)).next([this, answer] {
                refreshCounts();
                answer();
            });
        },
        Qt::QueuedConnection);
}

// Called on the pipeline's queue thread, in the order of the counts.
void AppState::pipelineProgressCallback(int waiting, std::function<void()> answer)
{
    QMetaObject::invokeMethod(
        this,
        [this, waiting, answer = std::move(answer)] {
            idle_->pipelineProgressed(waiting);
            answer();
        },
        Qt::QueuedConnection);
}

void AppState::runStartupTask()
{
    // Not a copy of the shared pointer: the continuations run only while the state, which owns the
    // store, lives. One dropped unrun after the state went is destroyed on the store's own thread, and
    // a last reference released there would make the store thread wait for itself.
    DatabaseQueue* db = store_.get();
    Pipeline* pipeline = pipeline_.get();

    // 1. The default categories into an empty table; a failure changes nothing.
    db->ask(this, [](Database& d) { d.seedDefaultCategoriesIfNeeded(); })
        .next([this, pipeline](const StoreResult<void>&) {
            // 2. The stored classification switch, before anything is queued.
            return pipeline->setClassifyEnabled(aiEnabled());
        })
        .next([this, db] {
            // 3. The categories, then the boards with their counts.
            return db->attempt([](Database& d) { return d.categories(); });
        })
        .next([this](const StoreResult<QList<Category>>& categories) {
            if (categories.ok())
                setCategories(*categories.value);
            return refreshBoards();
        })
        .next([this] {
            // 4. The first page of the list.
            return reload();
        })
        .next([this] {
            // The file and its full-text index are checked once the first page shows; jobs queued
            // after the check wait for it, the window does not.
            alignFullTextIndex();
        })
        .next([this, db] {
            // 5. Posts whose enrichment never finished, newest capture first.
            return db->attempt([](Database& d) { return d.pendingEnrichmentIds(); });
        })
        .next([this, pipeline](const StoreResult<QStringList>& pending) {
            // 6. They join the back of the queue, but for those an ingest since the endpoint opened has
            //    handed over already and a worker has taken (they read "processing" too).
            if (!pending.ok() || pending.value->isEmpty() || ReadOnlyLibrary::isReadOnly(*this))
                return QtFuture::makeReadyFuture();
            emit enrichmentQueued(*pending.value, false, false);
            return pipeline->enqueueNotTaken(*pending.value);
        })
        .next([this] {
            // 7 to 9.
            idle_->schedulePivotBackfill();
            idle_->reembedIfRecipeChanged();
            idle_->backfillFeaturePrints();
            // Post folders that a download cut off by the last quit left empty, off the main thread.
            (void)QtConcurrent::run([base = postMedia().basePath()] { MediaStore::removeEmptyPostFolders(base); });
        });
}

void AppState::alignFullTextIndex()
{
    // Not a copy of the shared pointer: the continuations run only while the state, which owns the
    // store, lives. One dropped unrun after the state went is destroyed on the store's own thread, and
    // a last reference released there would make the store thread wait for itself.
    DatabaseQueue* store = store_.get();
    if (!store)
        return;
    // The whole file is checked first, in the same job: a damaged library is not rebuilt into, and
    // its owner is told to save what can be saved.
    struct FileCheck {
        bool damaged = false;
        bool misaligned = false;
    };
    store
        ->ask(this,
              [](Database& d) {
                  FileCheck check;
                  // A damaged file is kept as it was found from here on: every later job reads only.
                  check.damaged = !d.checkForDamage().isEmpty();
                  if (!check.damaged)
                      check.misaligned = DatabaseQueue::readOr(false, [&] {
                          return d.userVersion() == Database::schemaVersion && !d.fullTextIndexIsAligned();
                      });
                  return check;
              })
        .next([this, store](const StoreResult<FileCheck>& checked) {
            // A check that could not run finds nothing: the file is used as it is.
            const FileCheck check = checked.valueOr(FileCheck{});
            if (check.damaged) {
                ReadOnlyLibrary::foundDamaged(*this, pipeline_.get());
                return;
            }
            if (!check.misaligned)
                return;
            const QUuid notice = showWorkingToast(QStringLiteral("Rebuilding the search index…"));
            store->ask(this, [](Database& d) { d.rebuildFullTextIndex(); })
                .next([this, notice](const StoreResult<void>& rebuilt) {
                    dismissToast(notice);
                    if (!rebuilt.ok()) {
                        showToast(QStringLiteral("exclamationmark.triangle"),
                                  QStringLiteral("The search index could not be rebuilt"));
                        return;
                    }
                    // A search shown meanwhile found nothing or the wrong posts.
                    if (!searchText_.isEmpty())
                        scheduleReload(false);
                });
        });
}

QFuture<void> AppState::requestEnrichment(const QStringList& ids, bool priority, bool revising)
{
    if (!pipeline_ || ids.isEmpty() || ReadOnlyLibrary::isReadOnly(*this))
        return QtFuture::makeReadyFuture();
    emit enrichmentQueued(ids, priority, revising);
    return pipeline_->enqueue(ids, priority, revising);
}

}   // namespace tallowpin

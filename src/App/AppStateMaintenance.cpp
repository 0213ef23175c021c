// The idle-time maintenance chains: transcript backfill, vision catch-up, re-embedding and the
// feature-print backfill.

#include "App/AppState.h"
#include "App/AppStateHelpers.h"

#include "App/MaintenanceChains.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Pipeline.h"
#include "Intelligence/TranscriptService.h"
#include "Platform/SettingsKeys.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace tallowpin {

namespace {

// Background work that nobody waits for: it runs on the shared pool, apart from the main thread.
template <typename F>
void startUtilityTask(F job)
{
    QThreadPool::globalInstance()->start(std::function<void()>(std::move(job)), int(QThread::LowPriority));
}


} // namespace

AppState::ChainLinkOwner::ChainLinkOwner() : link(std::make_shared<ChainLink>()) {}

AppState::ChainLinkOwner::~ChainLinkOwner()
{
    // A transcript task may still hold the link after its owner is gone. Clearing the flag makes
    // the task's continue check answer false, and the shared pointer keeps the flag readable until
    // the last holder lets go.
    link->alive = false;
}

std::chrono::milliseconds AppState::visionCatchupWait() const
{
    return visionCatchupWait_;
}

// The running flag admits one backfill at a time: it is set before the task is queued and cleared
// by the task's last step, so a call in between returns without effect.
void AppState::scheduleTranscriptBackfill()
{
    if (transcriptBackfillRunning() || !store_)
        return;
    setTranscriptBackfillRunning(true);
    // The task captures no bare this, since it may outlast the state: store and link are shared,
    // and the QPointer is tested only back on the main thread. The vision setting is read once,
    // here.
    startUtilityTask([db = store_, link = chains_.link, self = QPointer<AppState>(this), vision = visionEnabled()] {
        MaintenanceChains::runTranscriptBackfill(
            *db,
            [](const QUrl& video, const std::optional<QString>& lang) { return TranscriptService::transcribe(video, lang); },
            // The count the main thread last took from the pipeline; the run ends when posts wait.
            [link] { return link->alive && link->pipelinePending == 0; }, vision);
        onMainThread([self] {
            if (self)
                self->setTranscriptBackfillRunning(false);
        });
    });
}

void AppState::scheduleVisionCatchup()
{
    if (visionCatchupRunning() || !store_)
        return;
    // Set before the wait, so calls made while the timer is pending start no second run. Each way
    // out of the steps below has to clear it, or no later catch-up could start.
    setVisionCatchupRunning(true);
    QTimer::singleShot(visionCatchupWait_, this, [this] {
        if (pipelinePending() > 0) {
            // The pipeline got new work during the wait; its next drain schedules a new run.
            setVisionCatchupRunning(false);
            return;
        }
        store_->ask(this, [](Database& db) { return db.visionCatchupIds(); })
            .next([this](const StoreResult<QStringList>& candidates) {
                if (!candidates.ok()) {
                    setVisionCatchupRunning(false);
                    return;
                }
                const MaintenanceChains::CatchupSelection selection =
                    MaintenanceChains::visionCatchupSelection(*candidates.value, visionCatchupAttempted(),
                                                              visionEnabled());
                // Told before the empty check, so the remaining count is updated even when this
                // run has nothing to request.
                setVisionCatchupRemaining(selection.remaining);
                if (selection.batch.isEmpty()) {
                    setVisionCatchupRunning(false);
                    return;
                }
                // The ids count as attempted before their enrichment is requested, so the next
                // selection is told of them whatever comes of the request.
                QSet<QString> attempted = visionCatchupAttempted();
                for (const QString& id : selection.batch)
                    attempted.insert(id);
                setVisionCatchupAttempted(attempted);
                after(this, requestEnrichment(selection.batch, false, true)).next([this] { setVisionCatchupRunning(false); });
            });
    });
}

// The stored version marks finished work: it is written only after reembedLibrary returns true, so
// an interrupted run leaves the old value and a later call starts again.
void AppState::reembedIfRecipeChanged()
{
    if (SettingsKeys::readInteger(SettingsKeys::embeddingRecipeVersion) == MaintenanceChains::currentEmbeddingRecipe || !store_)
        return;
    startUtilityTask([db = store_, embeddings = &postEmbeddings()] {
        if (!MaintenanceChains::reembedLibrary(*db, *embeddings))
            return;   // the posts could not be read: the next start tries again
        onMainThread([] {
            SettingsKeys::write(SettingsKeys::embeddingRecipeVersion, qint64(MaintenanceChains::currentEmbeddingRecipe));
        });
    });
}

void AppState::backfillFeaturePrints()
{
    if (!store_)
        return;
    startUtilityTask([db = store_] {
        if (const std::optional<MaintenanceChains::FeaturePrintTally> tally = MaintenanceChains::backfillFeaturePrints(*db))
            qInfo().noquote() << MaintenanceChains::featurePrintLogLine(*tally);
    });
}

} // namespace tallowpin

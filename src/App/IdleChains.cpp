// The idle-time chains: the pipeline's drain that starts them, the transcript backfill, the vision
// catch-up, the re-embedding and the feature-print backfill, and the pivot-translation chain (batches
// of one source language published for the translation worker, and what the worker reports back).

#include "App/IdleChains.h"

#include "App/AppState.h"
#include "App/AppStateHelpers.h"

#include "App/MaintenanceChains.h"
#include "App/PivotBatchChoice.h"
#include "App/ReadOnlyLibrary.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Pipeline.h"
#include "Intelligence/TranscriptService.h"
#include "Platform/ReadyFuture.h"
#include "Platform/SettingsKeys.h"
#include "Platform/TranslatorChoice.h"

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

}   // namespace

IdleChains::IdleChains(StateFace face, std::shared_ptr<TranslatorChoice> translators,
                       std::chrono::milliseconds visionCatchupWait)
    : face_(std::move(face)), state_(face_.state), visionCatchupWait_(visionCatchupWait)
{
    if (translators)
        adoptTranslators(std::move(translators));
}

IdleChains::ChainLinkOwner::ChainLinkOwner() : link(std::make_shared<ChainLink>()) {}

IdleChains::ChainLinkOwner::~ChainLinkOwner()
{
    link->alive = false;
}

std::chrono::milliseconds IdleChains::visionCatchupWait() const
{
    return visionCatchupWait_;
}

void IdleChains::pipelineProgressed(int waiting)
{
    state_.setPipelinePending(waiting);
    chains_.link->pipelinePending = waiting;
    if (waiting != 0)
        return;
    if (const std::optional<QString> model = SettingsKeys::readText(SettingsKeys::restoreVisionModelAfterBacklog)) {
        SettingsKeys::remove(SettingsKeys::restoreVisionModelAfterBacklog);
        SettingsKeys::write(SettingsKeys::visionModel, *model);
    }
    scheduleTranscriptBackfill();
    scheduleVisionCatchup();
}

void IdleChains::scheduleTranscriptBackfill()
{
    if (state_.transcriptBackfillRunning() || !face_.store || ReadOnlyLibrary::isReadOnly(state_))
        return;
    state_.setTranscriptBackfillRunning(true);
    startUtilityTask([db = face_.store, link = chains_.link, self = QPointer<AppState>(&state_),
                      vision = state_.visionEnabled(), transcripts = face_.process.transcripts] {
        MaintenanceChains::runTranscriptBackfill(
            *db,
            [transcripts](const QUrl& video, const std::optional<QString>& lang) {
                return transcripts ? transcripts->transcribe(video, lang) : readyFuture(std::optional<QString>());
            },
            // The count the main thread last took from the pipeline; the run ends when posts wait.
            [link] { return link->alive && link->pipelinePending == 0; }, vision);
        onMainThread(QCoreApplication::instance(), [self] {
            if (self)
                self->setTranscriptBackfillRunning(false);
        });
    });
}

void IdleChains::scheduleVisionCatchup()
{
    if (state_.visionCatchupRunning() || !face_.store || ReadOnlyLibrary::isReadOnly(state_))
        return;
    state_.setVisionCatchupRunning(true);
    QTimer::singleShot(visionCatchupWait_, &state_, [this] {
        if (state_.pipelinePending() > 0) {
            // The pipeline got new work during the wait; its next drain schedules a new run.
            state_.setVisionCatchupRunning(false);
            return;
        }
        if (!state_.visionEnabled()) {
            // Without the vision step there is nothing to catch up with (visionCatchupSelection): the
            // candidates are not read.
            state_.setVisionCatchupRemaining(0);
            state_.setVisionCatchupRunning(false);
            return;
        }
        face_.store->ask(&state_, [](Database& db) { return db.visionCatchupIds(); })
            .next([this](const StoreResult<QStringList>& candidates) {
                if (!candidates.ok()) {
                    state_.setVisionCatchupRunning(false);
                    return;
                }
                const MaintenanceChains::CatchupSelection selection = MaintenanceChains::visionCatchupSelection(
                    *candidates.value, state_.visionCatchupAttempted(), state_.visionEnabled());
                state_.setVisionCatchupRemaining(selection.remaining);
                if (selection.batch.isEmpty()) {
                    state_.setVisionCatchupRunning(false);
                    return;
                }
                QSet<QString> attempted = state_.visionCatchupAttempted();
                for (const QString& id : selection.batch)
                    attempted.insert(id);
                state_.setVisionCatchupAttempted(attempted);
                after(&state_, face_.requestEnrichment(selection.batch, false, true)).next([this] {
                    state_.setVisionCatchupRunning(false);
                });
            });
    });
}

void IdleChains::reembedIfRecipeChanged()
{
    if (SettingsKeys::readInteger(SettingsKeys::embeddingRecipeVersion) == MaintenanceChains::currentEmbeddingRecipe
        || !face_.store || ReadOnlyLibrary::isReadOnly(state_))
        return;
    startUtilityTask([db = face_.store, embeddings = &face_.embeddings] {
        if (!MaintenanceChains::reembedLibrary(*db, *embeddings))
            return;   // the posts could not be read: the next start tries again
        onMainThread(QCoreApplication::instance(), [] {
            SettingsKeys::write(SettingsKeys::embeddingRecipeVersion,
                                qint64(MaintenanceChains::currentEmbeddingRecipe));
        });
    });
}

void IdleChains::backfillFeaturePrints()
{
    if (!face_.store || ReadOnlyLibrary::isReadOnly(state_))
        return;
    startUtilityTask([db = face_.store] {
        if (const std::optional<MaintenanceChains::FeaturePrintTally> tally =
                MaintenanceChains::backfillFeaturePrints(*db))
            qInfo().noquote() << MaintenanceChains::featurePrintLogLine(*tally);
    });
}

void IdleChains::schedulePivotBackfill()
{
    if (state_.pivotChainRunning())
        return;
    state_.setPivotChainRunning(true);
    onMainThread(&state_, [this] { nextPivotBatch(); });
}

void IdleChains::schedulePivotBackfillAfterEnrichment()
{
    if (state_.pivotChainRunning() || pivotStartArmed_)
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto due = lastEnrichedPivotStart_ ? *lastEnrichedPivotStart_ + state_.timings().pivotWindow : now;
    if (now < due) {
        // A burst of enriched posts starts the chain once per window, not once per post.
        pivotStartArmed_ = true;
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(due - now), Qt::PreciseTimer, &state_, [this] {
            pivotStartArmed_ = false;
            lastEnrichedPivotStart_ = std::chrono::steady_clock::now();
            schedulePivotBackfill();
        });
        return;
    }
    lastEnrichedPivotStart_ = now;
    schedulePivotBackfill();
}

void IdleChains::pivotBatchFinished()
{
    onMainThread(&state_, [this] { nextPivotBatch(); });
}

void IdleChains::skipPivotLanguage(const PivotBatch& batch)
{
    skippedPivotLanguages_.insert(batch.language);
    pivotBatchFinished();
}

TranslatorChoice& IdleChains::translators()
{
    if (!translators_)
        adoptTranslators(TranslatorChoice::standard(face_.process.language));
    return *translators_;
}

void IdleChains::adoptTranslators(std::shared_ptr<TranslatorChoice> translators)
{
    if (translators_)
        QObject::disconnect(translators_.get(), nullptr, &state_, nullptr);
    translators_ = std::move(translators);
    QObject::connect(translators_.get(), &TranslatorChoice::availabilityChanged, &state_, [this] {
        skippedPivotLanguages_.clear();
        schedulePivotBackfill();
    });
}

void IdleChains::nextPivotBatch()
{
    // A library kept as found takes no pivot text: the same posts would come back batch after batch.
    if (!face_.store || ReadOnlyLibrary::isReadOnly(state_)) {
        state_.setPivotChainRunning(false);
        return;
    }
    face_.store
        ->ask(&state_,
              [skipped = skippedPivotLanguages_](Database& db) {
                  return db.bookmarksNeedingPivot(PivotBatchChoice::candidateLimit, skipped);
              })
        .next([this](const StoreResult<std::vector<Database::PivotCandidate>>& rows) {
            const std::optional<PivotBatchChoice::Group> group =
                PivotBatchChoice::choose(rows.valueOr(std::vector<Database::PivotCandidate>()));
            if (!group) {
                state_.setPivotBatch(std::nullopt);
                state_.setPivotChainRunning(false);
                return;
            }
            PivotBatch batch;
            batch.language = group->language;
            batch.items.reserve(qsizetype(group->rows.size()));
            for (const Database::PivotCandidate& row : group->rows)
                batch.items.append(PivotBatch::PivotItem{row.id, PivotBatchChoice::stripLinks(row.text)});
            // Cleared first, then published after other main-thread work had its turn, so observers
            // see a change even when the new batch equals the last one.
            state_.setPivotBatch(std::nullopt);
            onMainThread(&state_, [this, batch = std::move(batch)] { state_.setPivotBatch(batch); });
        });
}

QFuture<void> IdleChains::completePivot(const QString& id, const QString& english)
{
    if (!face_.store)
        return QtFuture::makeReadyFuture();
    // Not a copy of the shared pointer: the continuations run only while the state, which owns the
    // store, lives. One dropped unrun after the state went is destroyed on the store's own thread, and
    // a last reference released there would make the store thread wait for itself.
    DatabaseQueue* db = face_.store.get();
    return db
        ->ask(&state_,
              [id, english](Database& d) {
                  d.setPivot(id, english);
                  return DatabaseQueue::readOr(std::optional<Bookmark>{},
                                               [&] { return d.fetchOne(id, Database::TextRead::cut); });
              })
        .next([embeddings = &face_.embeddings, id](const StoreResult<std::optional<Bookmark>>& stored) {
            // Work nobody asked for and nobody waits for: a pivot the store did not take shows no
            // notice, and the post stays without one until the chain comes to it again.
            if (!stored.ok()) {
                qInfo().noquote() << QStringLiteral("Tallowpin pivot not stored (%1): %2").arg(id, stored.error);
                return QtFuture::makeReadyFuture(std::optional<EmbeddingService::Vector>());
            }
            const std::optional<Bookmark>& post = *stored.value;
            if (!post)
                return QtFuture::makeReadyFuture(std::optional<EmbeddingService::Vector>());
            return embeddings->vector(post->learningText());
        })
        .next([db, id](const std::optional<EmbeddingService::Vector>& vector) {
            if (!vector)
                return QtFuture::makeReadyFuture();
            return QFuture<void>(db->attempt([id, v = *vector](Database& d) { d.setEmbedding(id, v); }));
        });
}

QFuture<void> IdleChains::markPivotBatchUnavailable(const PivotBatch& batch)
{
    if (!face_.store)
        return QtFuture::makeReadyFuture();
    QStringList ids;
    for (const PivotBatch::PivotItem& item : batch.items)
        ids.append(item.id);
    return face_.store->submit([ids](Database& d) {
        for (const QString& id : ids)
            DatabaseQueue::tryWrite([&] { d.setPivot(id, QString()); });
    });
}

}   // namespace tallowpin

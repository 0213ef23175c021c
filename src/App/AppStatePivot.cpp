// The pivot-translation chain: batches of one source language published for the translation worker,
// and what the worker reports back.

#include "App/AppState.h"
#include "App/AppStateHelpers.h"

#include "App/PivotBatchChoice.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/EmbeddingService.h"
#include "Platform/TranslatorChoice.h"

#include <QTimer>

namespace tallowpin {

void AppState::schedulePivotBackfill()
{
    if (pivotChainRunning())
        return;
    setPivotChainRunning(true);
    onMainThread(this, [this] { nextPivotBatch(); });
}

void AppState::schedulePivotBackfillAfterEnrichment()
{
    if (pivotChainRunning() || pivotStartArmed_)
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto due = lastEnrichedPivotStart_ ? *lastEnrichedPivotStart_ + timings_.pivotWindow : now;
    if (now < due) {
        // A burst of enriched posts starts the chain once per window, not once per post.
        pivotStartArmed_ = true;
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(due - now), Qt::PreciseTimer, this, [this] {
            pivotStartArmed_ = false;
            lastEnrichedPivotStart_ = std::chrono::steady_clock::now();
            schedulePivotBackfill();
        });
        return;
    }
    lastEnrichedPivotStart_ = now;
    schedulePivotBackfill();
}

void AppState::pivotBatchFinished()
{
    onMainThread(this, [this] { nextPivotBatch(); });
}

void AppState::skipPivotLanguage(const PivotBatch& batch)
{
    skippedPivotLanguages_.insert(batch.language);
    pivotBatchFinished();
}

TranslatorChoice& AppState::translators()
{
    if (!translators_)
        adoptTranslators(TranslatorChoice::standard(process_.language));
    return *translators_;
}

void AppState::adoptTranslators(std::shared_ptr<TranslatorChoice> translators)
{
    if (translators_)
        disconnect(translators_.get(), nullptr, this, nullptr);
    translators_ = std::move(translators);
    connect(translators_.get(), &TranslatorChoice::availabilityChanged, this, [this] {
        skippedPivotLanguages_.clear();
        schedulePivotBackfill();
    });
}

void AppState::nextPivotBatch()
{
    if (!store_) {
        setPivotChainRunning(false);
        return;
    }
    store_->ask(this, [skipped = skippedPivotLanguages_](Database& db) {
           return db.bookmarksNeedingPivot(PivotBatchChoice::candidateLimit, skipped);
       })
        .next([this](const StoreResult<std::vector<Database::PivotCandidate>>& rows) {
            const std::optional<PivotBatchChoice::Group> group =
                PivotBatchChoice::choose(rows.valueOr(std::vector<Database::PivotCandidate>()));
            if (!group) {
                setPivotBatch(std::nullopt);
                setPivotChainRunning(false);
                return;
            }
            PivotBatch batch;
            batch.language = group->language;
            batch.items.reserve(qsizetype(group->rows.size()));
            for (const Database::PivotCandidate& row : group->rows)
                batch.items.append(PivotBatch::PivotItem{row.id, PivotBatchChoice::stripLinks(row.text)});
            // Cleared first, then published after other main-thread work had its turn, so observers
            // see a change even when the new batch equals the last one.
            setPivotBatch(std::nullopt);
            onMainThread(this, [this, batch = std::move(batch)] { setPivotBatch(batch); });
        });
}

QFuture<void> AppState::completePivot(const QString& id, const QString& english)
{
    if (!store_)
        return QtFuture::makeReadyFuture();
    // Not a copy of the shared pointer: the continuations run only while the state, which owns the
    // store, lives. One dropped unrun after the state went is destroyed on the store's own thread, and
    // a last reference released there would make the store thread wait for itself.
    DatabaseQueue* db = store_.get();
    return after(this, db->submit([id, english](Database& d) -> std::optional<Bookmark> {
            DatabaseQueue::tryWrite([&] { d.setPivot(id, english); });
            return DatabaseQueue::readOr(std::optional<Bookmark>{}, [&] { return d.fetchOne(id); });
        }))
        .next([embeddings = &postEmbeddings()](const std::optional<Bookmark>& post) {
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

QFuture<void> AppState::markPivotBatchUnavailable(const PivotBatch& batch)
{
    if (!store_)
        return QtFuture::makeReadyFuture();
    QStringList ids;
    for (const PivotBatch::PivotItem& item : batch.items)
        ids.append(item.id);
    return store_->submit([ids](Database& d) {
        for (const QString& id : ids)
            DatabaseQueue::tryWrite([&] { d.setPivot(id, QString()); });
    });
}

} // namespace tallowpin

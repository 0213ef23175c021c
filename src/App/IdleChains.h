#pragma once

#include "App/PivotBatch.h"
#include "App/StateFace.h"
#include <QFuture>
#include <QSet>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace tallowpin {

class AppState;
class TranslatorChoice;

// The state's idle-time chains: the transcript backfill, the vision catch-up, the re-embedding after
// a recipe change and the feature-print backfill, which begin when the pipeline has drained, and the
// pivot-translation chain with the engines it and the on-open translation use. Owned by the state and
// used on the main thread only; its continuations run in the state's context, so none runs once the
// state has gone. Handed out by the state (`state.idleChains()`).
class IdleChains {
public:
    IdleChains(StateFace face, std::shared_ptr<TranslatorChoice> translators,
               std::chrono::milliseconds visionCatchupWait);

    IdleChains(const IdleChains&) = delete;
    IdleChains& operator=(const IdleChains&) = delete;

    // ---- pivot-translation chain ----
    // Starts the chain unless it is active.
    void schedulePivotBackfill();
    // The translation worker's reports: one English text, a batch that could not be translated, and
    // the end of a batch (the only thing that moves the chain on).
    QFuture<void> completePivot(const QString& id, const QString& english);
    QFuture<void> markPivotBatchUnavailable(const PivotBatch& batch);
    void pivotBatchFinished();
    // The worker's report of a batch whose language no engine can serve now: nothing is stored, the
    // language is left out of the chain's reads until the translators' availability changes, and the
    // chain moves on (no pivotBatchFinished() after it).
    void skipPivotLanguage(const PivotBatch& batch);
    const QSet<QString>& skippedPivotLanguages() const { return skippedPivotLanguages_; }

    // ---- translation engines ----
    // The engines for the on-open translation and the pivot, made on first use. A change of their
    // availability offers the skipped languages again.
    TranslatorChoice& translators();

    // ---- idle-time maintenance chains ----
    void scheduleTranscriptBackfill();
    // After visionCatchupWait() of quiet, queues the next posts the language model filed alone for a
    // revision.
    void scheduleVisionCatchup();
    void reembedIfRecipeChanged();
    void backfillFeaturePrints();
    // 30 s in the application.
    std::chrono::milliseconds visionCatchupWait() const;

    // The pipeline's report of how many posts wait: the count shown, and on a drain the vision model
    // restored and the idle-time chains asked for.
    void pipelineProgressed(int waiting);
    // Starts the pivot chain for an enriched post: at once when it is idle and its last start for
    // an enriched post is Timings::pivotWindow ago, else once when the window is over. Each start
    // reads the whole library when it finds nothing to translate.
    void schedulePivotBackfillAfterEnrichment();

private:
    // What the background tasks share with the chains: the pipeline's waiting count as the main
    // thread last saw it, and whether the state still exists.
    struct ChainLink {
        std::atomic<int> pipelinePending{0};
        std::atomic<bool> alive{true};
    };
    struct ChainLinkOwner {
        ChainLinkOwner();
        ~ChainLinkOwner();
        std::shared_ptr<ChainLink> link;
    };

    void nextPivotBatch();
    void adoptTranslators(std::shared_ptr<TranslatorChoice> translators);

    StateFace face_;
    AppState& state_;
    bool pivotStartArmed_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastEnrichedPivotStart_;
    QSet<QString> skippedPivotLanguages_;
    std::shared_ptr<TranslatorChoice> translators_;
    std::chrono::milliseconds visionCatchupWait_;
    ChainLinkOwner chains_;
};

}   // namespace tallowpin

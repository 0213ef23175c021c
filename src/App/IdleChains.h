#pragma once

#include "App/PivotBatch.h"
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
// state has gone. What each operation does is told at the state's entry points of the same names.
class IdleChains {
public:
    IdleChains(AppState& state, std::shared_ptr<TranslatorChoice> translators,
               std::chrono::milliseconds visionCatchupWait);

    IdleChains(const IdleChains&) = delete;
    IdleChains& operator=(const IdleChains&) = delete;

    void schedulePivotBackfill();
    QFuture<void> completePivot(const QString& id, const QString& english);
    QFuture<void> markPivotBatchUnavailable(const PivotBatch& batch);
    void pivotBatchFinished();
    void skipPivotLanguage(const PivotBatch& batch);
    TranslatorChoice& translators();
    void scheduleTranscriptBackfill();
    void scheduleVisionCatchup();
    void reembedIfRecipeChanged();
    void backfillFeaturePrints();
    std::chrono::milliseconds visionCatchupWait() const;
    const QSet<QString>& skippedPivotLanguages() const { return skippedPivotLanguages_; }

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

    AppState& state_;
    bool pivotStartArmed_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastEnrichedPivotStart_;
    QSet<QString> skippedPivotLanguages_;
    std::shared_ptr<TranslatorChoice> translators_;
    std::chrono::milliseconds visionCatchupWait_;
    ChainLinkOwner chains_;
};

} // namespace tallowpin

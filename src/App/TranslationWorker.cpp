/*
 * Carries out the published pivot batches as chains of asynchronous steps. A batch is queued
 * through scheduleRun(), and startRun() then picks a path: the whole batch in one request,
 * reported by reportResponses(), or one text at a time through translateItems(), which also takes
 * over when the batch request fails. A started run closes in endRun(), by way of finish() once its
 * items are gone through, skip() when the engine is unavailable, or directly on cancellation. The
 * flag running_ keeps runs from overlapping, and waitingRuns_ counts those held back meanwhile.
 */
#include "App/TranslationWorker.h"

#include "App/AppState.h"
#include "App/IdleChains.h"
#include "Platform/Delivery.h"
#include "Platform/TranslatorChoice.h"

#include <QDebug>
#include <QSet>

namespace tallowpin {

namespace {

const QString pivotTarget = QStringLiteral("en");

}   // namespace

// What one run carries through its callbacks; they share it, so it lives until the last of them is
// gone.
struct TranslationWorker::Run {
    PivotBatch batch;
    QSet<QString> ids;   // the batch's items; answers for any other id are not reported
};

TranslationWorker::TranslationWorker(AppState& state, QObject* parent)
    : QObject(parent), state_(state), cancel_(std::make_shared<TranslationCancel>())
{
    // The engines learn what they can serve while the library opens, before the first batch.
    state_.idleChains().translators();
    // The change may also be a withdrawal, which needs no run.
    connect(&state_, &AppState::pivotBatchChanged, this, [this] {
        if (state_.pivotBatch())
            scheduleRun();
    });
    // A batch published before this worker existed (the window came back) gets its run too.
    if (state_.pivotBatch())
        scheduleRun();
}

TranslationWorker::~TranslationWorker()
{
    // The translate calls were handed this same token, so a request still under way is told to
    // stop.
    cancel_->cancel();
}

void TranslationWorker::scheduleRun()
{
    // The run reads the batch when it starts: one withdrawn in the meantime runs nothing.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (running_) {
                // Only a count is kept, not the batch: a waiting run takes whatever is published
                // when its turn comes.
                ++waitingRuns_;
                return;
            }
            startRun();
        },
        Qt::QueuedConnection);
}

void TranslationWorker::startRun()
{
    const std::optional<PivotBatch> published = state_.pivotBatch();
    if (!published) {
        emit runEnded();
        return;
    }
    running_ = true;
    auto run = std::make_shared<Run>();
    // A copy, so a batch published during the run does not change the items being worked on.
    run->batch = *published;
    for (const PivotBatch::PivotItem& item : run->batch.items)
        run->ids.insert(item.id);
    qInfo().noquote() << QStringLiteral("Tallowpin pivot worker: translating %1 items (%2 → en)")
                             .arg(run->batch.items.size())
                             .arg(run->batch.language);

    Translator& translator = state_.idleChains().translators().pivot();
    if (!translator.canTranslate(run->batch.language, pivotTarget)) {
        skip(run, QStringLiteral("no engine serves this language"));
        return;
    }
    // An engine that works one text at a time is asked item by item: each answer is stored as it
    // arrives, so a failure or a quit mid-batch keeps what was translated.
    if (translator.translatesItemByItem(run->batch.language, pivotTarget)) {
        translateItems(run, 0);
        return;
    }
    QList<TranslationRequest> requests;
    requests.reserve(run->batch.items.size());
    for (const PivotBatch::PivotItem& item : run->batch.items)
        requests.append(TranslationRequest{item.id, item.text});
    after(this, translator.translateBatch(requests, run->batch.language, pivotTarget, cancel_))
        .next([this, run](const BatchTranslation& result) {
            switch (result.outcome) {
            case TranslationOutcome::translated:
                reportResponses(run, result.responses, 0);
                return;
            case TranslationOutcome::failed:
                qInfo().noquote()
                    << QStringLiteral("Tallowpin pivot batch failed (%1): %2").arg(run->batch.language, result.message);
                // Nothing of a failed batch has been reported yet, so the single tries start again
                // at the first item.
                translateItems(run, 0);
                return;
            case TranslationOutcome::unavailable:
                skip(run, result.message);
                return;
            case TranslationOutcome::cancelled:
                endRun();
                return;
            }
        });
}

// Reports one answer per call and calls itself for the next once completePivot() is through, which
// keeps the posts in order. With items a and b and the answers (no id), a, x, b, it passes over
// the first, reports a, passes over x, reports b, then finishes.
void TranslationWorker::reportResponses(const std::shared_ptr<Run>& run, const QList<TranslationResponse>& responses,
                                        qsizetype next)
{
    while (next < responses.size() && (!responses[next].id || !run->ids.contains(*responses[next].id)))
        ++next;
    if (next >= responses.size()) {
        finish(run);
        return;
    }
    const TranslationResponse& response = responses[next];
    after(this, state_.idleChains().completePivot(*response.id, response.text)).next([this, run, responses, next] {
        reportResponses(run, responses, next + 1);
    });
}

// Works like reportResponses(): the next item is asked for only after the state has taken in the
// result of this one, so there is one request at a time.
void TranslationWorker::translateItems(const std::shared_ptr<Run>& run, qsizetype next)
{
    if (next >= run->batch.items.size()) {
        finish(run);
        return;
    }
    const PivotBatch::PivotItem item = run->batch.items[next];
    after(this,
          state_.idleChains().translators().pivot().translate(item.text, run->batch.language, pivotTarget, cancel_))
        .next([this, run, item, next](const Translation& result) {
            switch (result.outcome) {
            case TranslationOutcome::translated:
                after(this, state_.idleChains().completePivot(item.id, result.text)).next([this, run, next] {
                    translateItems(run, next + 1);
                });
                return;
            case TranslationOutcome::failed: {
                qInfo().noquote() << QStringLiteral("Tallowpin pivot item failed (%1, %2): %3")
                                         .arg(run->batch.language, item.id, result.message);
                // A batch of this single item, so that only the failing post is marked; the run
                // then goes on with the next.
                const PivotBatch alone{run->batch.language, {item}};
                after(this, state_.idleChains().markPivotBatchUnavailable(alone)).next([this, run, next] {
                    translateItems(run, next + 1);
                });
                return;
            }
            case TranslationOutcome::unavailable:
                // The items not reached stay as they are.
                skip(run, result.message);
                return;
            case TranslationOutcome::cancelled:
                // Ends without finish() or skip(), so a cancelled run neither counts as finished
                // nor sets its language aside.
                endRun();
                return;
            }
        });
}

void TranslationWorker::finish(const std::shared_ptr<Run>&)
{
    state_.idleChains().pivotBatchFinished();
    endRun();
}

void TranslationWorker::skip(const std::shared_ptr<Run>& run, const QString& message)
{
    qInfo().noquote() << QStringLiteral("Tallowpin pivot batch unavailable (%1): %2").arg(run->batch.language, message);
    // The state gets the whole batch, even when some of its items were already completed in this
    // run.
    state_.idleChains().skipPivotLanguage(run->batch);
    endRun();
}

void TranslationWorker::endRun()
{
    // Cleared before the signal, so a listener that asks isRunning() is told no, and before
    // startRun(), which sets it again for a waiting run.
    running_ = false;
    emit runEnded();
    if (waitingRuns_ > 0) {
        --waitingRuns_;
        startRun();
    }
}

}   // namespace tallowpin

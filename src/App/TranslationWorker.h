#pragma once

#include "App/PivotBatch.h"
#include "Platform/Translator.h"

#include <QObject>

#include <memory>

namespace tallowpin {

class AppState;

// Translates each batch the pivot chain publishes into English and reports back to the state: every
// translated post through completePivot() (one at a time, in the order of the answers), then
// pivotBatchFinished(). One run per published batch, also when it equals the one before.
//
// When the batch's language cannot be served (no engine for it now, or the engine becomes
// unavailable during the run), nothing is marked: the state skips the language until the engines'
// availability changes. When the engine ran and refused the batch, each item is tried alone and only
// an item that fails alone gets the empty pivot text, so one bad post neither costs its batch nor
// comes back forever. An engine that translates one text at a time anyway (the language model) is
// asked item by item from the start, and each translation is stored as it arrives. The main window owns one worker for its whole life; a run still under way when
// the worker goes is cancelled and reports nothing.
class TranslationWorker : public QObject {
    Q_OBJECT
public:
    explicit TranslationWorker(AppState& state, QObject* parent = nullptr);
    ~TranslationWorker() override;

    // A run is under way.
    bool isRunning() const { return running_; }

signals:
    // A run ended (after its last report to the state), or found no batch.
    void runEnded();

private:
    struct Run;

    void scheduleRun();
    void startRun();
    void reportResponses(const std::shared_ptr<Run>& run, const QList<TranslationResponse>& responses, qsizetype next);
    void translateItems(const std::shared_ptr<Run>& run, qsizetype next);
    void finish(const std::shared_ptr<Run>& run);
    void skip(const std::shared_ptr<Run>& run, const QString& message);
    void endRun();

    AppState& state_;
    std::shared_ptr<TranslationCancel> cancel_;
    bool running_ = false;
    int waitingRuns_ = 0;
};

}   // namespace tallowpin

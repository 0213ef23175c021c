#pragma once

#include "Database/DatabaseQueue.h"
#include "Intelligence/PipelineSteps.h"
#include "Platform/SerialExecutor.h"

#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tallowpin {

// The background service that takes posts through enrichment. Its queue state lives on one serial
// executor: `enqueue` and the other calls return a future at once and take effect there, one at a time,
// so the main thread never waits for the pipeline. Up to two workers, each on a thread of its own, take
// the waiting ids and enrich one post at a time.
//
// After each post a worker tells the application state through the two callbacks and waits for the
// state's answer before it takes its next id. The callbacks are called on pipeline threads (the progress
// callback always on the queue's own thread, in the order of the counts it reports) and must return at
// once: the state does the work on the main thread and finishes the `Done` it was handed there.
//
// A write that fails for lack of room (the disk is full) puts its post back at the front of the queue
// and pauses the pipeline: no post is taken until a small probe write, made every
// `Steps::storageProbeInterval`, goes through; then the queue goes on where it stopped.
class Pipeline {
    struct Gate;

public:
    // The state's answer to one callback. `finish` may be called from any thread, more than once; when
    // the last copy goes unfinished (the state was gone, or the work was dropped) that counts as
    // finished too, so an answer that never comes cannot hold a worker.
    class Done {
    public:
        void finish() const;

    private:
        friend class Pipeline;
        explicit Done(std::shared_ptr<Gate> handle) : handle_(std::move(handle)) {}
        std::shared_ptr<Gate> handle_;
    };

    // Called once for each post whose enrichment reached its final write.
    using BookmarkUpdated = std::function<void(const QString& id, Done done)>;
    // Called with the number of ids waiting in the queue (posts being enriched are not counted).
    using Progress = std::function<void(int waiting, Done done)>;

    using Steps = PipelineSteps;

    static constexpr int workerCount = 2;
    // A transcript is fetched only while at most this many ids wait.
    static constexpr int transcriptBacklogLimit = 49;

    // `db` is the library store shared with the application state; the pipeline reaches the store
    // only through it, from its worker threads. `steps` are the services an enrichment uses; what it
    // leaves empty is the application's own.
    Pipeline(std::shared_ptr<DatabaseQueue> db, BookmarkUpdated onBookmarkUpdated, Progress onProgress,
             Steps steps = {});
    // Lets the posts in flight finish their current step and stops the workers; ids still waiting stay
    // unprocessed (the application queues pending and processing posts again at its next start).
    ~Pipeline();

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Queues `ids` in the given order. An id that is already waiting is skipped and keeps its place;
    // any other id is recorded as waiting (and, with `revising`, as being revised), then put at the front
    // with `priority` (so a priority batch ends up at the front in reverse order) or at the end. Then the
    // queue length is reported through the progress callback and workers are started while fewer than
    // two run. The future finishes once the queue is updated; it never waits for a post to be processed.
    QFuture<void> enqueue(const QStringList& ids, bool priority = false, bool revising = false);
    // enqueue(ids) at the back, leaving out the ids being enriched as well: for posts whose stored status
    // says that they wait, which a post in flight says too (it is "processing"), so that none of them is
    // enriched (and its video fetched) a second time for nothing.
    QFuture<void> enqueueNotTaken(const QStringList& ids);

    // Takes no post any more, for the rest of its life: the posts in flight end at their next step,
    // the ids waiting stay unprocessed and later ones are not queued. For a store that writes nothing
    // any more.
    void stop() { stopping_ = true; }
    bool isStopped() const { return stopping_; }

    // The classification switch, true at creation; a change applies to posts that reach the step later.
    QFuture<void> setClassifyEnabled(bool enabled);
    QFuture<bool> classifyEnabled() const;

    // The number of ids waiting, read at the moment the call runs.
    QFuture<int> waitingCount() const;
    // The waiting ids, the next one first.
    QFuture<QStringList> waitingIds() const;
    // Whether `id` was queued for revision and its enrichment has not yet reached the classification gate.
    QFuture<bool> isRevising(const QString& id) const;
    // The number of worker loops running.
    QFuture<int> activeWorkers() const;

private:
    QFuture<void> queue(const QStringList& ids, bool priority, bool revising, bool leaveInFlight);
    // Everything below is touched only on `state_`'s thread.
    void startIfNeeded();
    std::optional<QString> takeNext(int slot);
    // The gate the worker waits on for the state's answer, or null when nothing was reported.
    std::shared_ptr<Gate> reportProgress(int waiting);

    // How one enrichment ended: cut off by a write that found no room (the post is to be taken again),
    // and whether it had consumed a revision mark.
    struct Outcome {
        bool storageFull = false;
        bool revising = false;
    };

    // Worker side.
    void runWorker(int slot);
    // The enrichment of one post, on the worker's thread: every step in order, each store call waited
    // for; a post that cannot be read is left alone, a write without room ends it, every other
    // failure is passed over.
    Outcome process(const QString& id);
    // While the disk is full: a small write (the post back to "pending") every storage probe interval
    // until one goes through. False when the pipeline is stopping first.
    bool waitForRoom(const QString& id);
    // Tells the state about the post and waits for its answer.
    void reportUpdated(const QString& id);
    // A gate that a `Done` opens, and the wait for it.
    static std::pair<std::shared_ptr<Gate>, Done> makeGate();
    void await(const std::shared_ptr<Gate>& gate) const;

    std::shared_ptr<DatabaseQueue> db_;
    Steps steps_;
    BookmarkUpdated onBookmarkUpdated_;
    Progress onProgress_;

    std::deque<QString> queue_;
    QSet<QString> queued_;
    QSet<QString> revising_;
    // Ids a worker has taken and not yet finished; the other worker leaves such an id waiting until
    // the first enrichment has ended, so one post is never enriched twice at the same time.
    QSet<QString> inFlight_;
    int activeWorkers_ = 0;
    std::array<bool, workerCount> slotBusy_{};
    bool classifyEnabled_ = true;
    // No post is taken while a write has found the disk full and no probe has got through since.
    bool paused_ = false;

    std::atomic<bool> stopping_{false};
    // Declared after the state it guards and before the workers, which call into it: the workers stop first.
    mutable SerialExecutor state_;
    std::array<std::unique_ptr<SerialExecutor>, workerCount> workers_;
};

}   // namespace tallowpin

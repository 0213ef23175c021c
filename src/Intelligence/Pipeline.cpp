#include "Intelligence/Pipeline.h"

#include "Models/Bookmark.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tallowpin {

// Opened from whichever thread answers the callback; only a mutex, a condition variable and a flag.
struct Pipeline::Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

void Pipeline::Done::finish() const
{
    if (handle_)
        handle_->release();
}

std::pair<std::shared_ptr<Pipeline::Gate>, Pipeline::Done> Pipeline::makeGate()
{
    auto gate = std::make_shared<Gate>();
    // The state's copies share one handle that opens the gate when the last of them goes.
    std::shared_ptr<Gate> handle(gate.get(), [gate](Gate*) { gate->release(); });
    return {std::move(gate), Done(std::move(handle))};
}

Pipeline::Pipeline(std::shared_ptr<DatabaseQueue> db, BookmarkUpdated onBookmarkUpdated, Progress onProgress)
    : db_(std::move(db))
    , onBookmarkUpdated_(std::move(onBookmarkUpdated))
    , onProgress_(std::move(onProgress))
    , state_(QStringLiteral("tallowpin.pipeline"))
{
    for (int slot = 0; slot < workerCount; ++slot)
        workers_[size_t(slot)] = std::make_unique<SerialExecutor>(QStringLiteral("pipeline.w%1").arg(slot + 1));
}

Pipeline::~Pipeline()
{
    stopping_ = true;
    for (auto& worker : workers_)
        worker.reset();
    // `state_` finishes its remaining jobs when it is destroyed; they see `stopping_` and report nothing.
}

QFuture<void> Pipeline::enqueue(const QStringList& ids, bool priority, bool revising)
{
    return state_.submit([this, ids, priority, revising] {
        for (const QString& id : ids) {
            if (queued_.contains(id))
                continue;
            queued_.insert(id);
            if (revising)
                revising_.insert(id);
            if (priority)
                queue_.push_front(id);
            else
                queue_.push_back(id);
        }
        // A task of its own, which reads the length when it runs; nobody waits for this report.
        state_.submit([this] { reportProgress(int(queue_.size())); });
        startIfNeeded();
    });
}

QFuture<void> Pipeline::setClassifyEnabled(bool enabled)
{
    return state_.submit([this, enabled] { classifyEnabled_ = enabled; });
}

QFuture<bool> Pipeline::classifyEnabled() const
{
    return state_.submit([this] { return classifyEnabled_; });
}

QFuture<int> Pipeline::waitingCount() const
{
    return state_.submit([this] { return int(queue_.size()); });
}

QFuture<QStringList> Pipeline::waitingIds() const
{
    return state_.submit([this] { return QStringList(queue_.begin(), queue_.end()); });
}

QFuture<bool> Pipeline::isRevising(const QString& id) const
{
    return state_.submit([this, id] { return revising_.contains(id); });
}

QFuture<int> Pipeline::activeWorkers() const
{
    return state_.submit([this] { return activeWorkers_; });
}

void Pipeline::startIfNeeded()
{
    while (activeWorkers_ < workerCount && !queue_.empty() && !stopping_) {
        int slot = 0;
        while (slotBusy_[size_t(slot)])
            ++slot;
        slotBusy_[size_t(slot)] = true;
        ++activeWorkers_;
        workers_[size_t(slot)]->submit([this, slot] { runWorker(slot); });
    }
}

std::optional<QString> Pipeline::takeNext(int slot)
{
    auto next = queue_.begin();
    while (next != queue_.end() && inFlight_.contains(*next))
        ++next;
    if (next == queue_.end() || stopping_) {
        // Nothing this worker may take: an id still waiting here is in flight on the other worker,
        // which takes it again once its current enrichment has ended.
        slotBusy_[size_t(slot)] = false;
        --activeWorkers_;
        return std::nullopt;
    }
    QString id = *next;
    queue_.erase(next);
    queued_.remove(id);
    inFlight_.insert(id);
    return id;
}

std::shared_ptr<Pipeline::Gate> Pipeline::reportProgress(int waiting)
{
    if (stopping_ || !onProgress_)
        return nullptr;
    auto [gate, done] = makeGate();
    onProgress_(waiting, std::move(done));
    return gate;
}

void Pipeline::runWorker(int slot)
{
    for (;;) {
        const std::optional<QString> id = state_.submit([this, slot] { return takeNext(slot); }).result();
        if (!id)
            return;
        process(*id);
        // The report is made on the state's thread, so reports reach the state in the order of the
        // counts they carry; the worker then waits for the state to have taken it.
        const std::shared_ptr<Gate> reported = state_.submit([this, id] {
            inFlight_.remove(*id);
            return reportProgress(int(queue_.size()));
        }).result();
        await(reported);
    }
}

// Until the enrichment steps exist, a post is only read: a post that is gone or cannot be read is
// skipped without a callback, any other one keeps its status and is reported as updated.
void Pipeline::process(const QString& id)
{
    const StoreResult<std::optional<Bookmark>> read =
        db_->attempt([id](Database& db) { return db.fetchOne(id); }).result();
    if (!read.ok() || !read.value->has_value() || stopping_)
        return;
    if (!onBookmarkUpdated_)
        return;
    auto [gate, done] = makeGate();
    onBookmarkUpdated_(id, std::move(done));
    await(gate);
}

// The worker blocks on a plain mutex and condition variable that the answering thread sets: nothing is
// attached to a QFuture here, so no continuation of this thread ever races the main thread finishing
// that future (Qt 6.4 runs such a continuation twice when the two meet, and crashes). The timed wake-ups
// only notice a pipeline that is stopping while the state still holds its answer.
void Pipeline::await(const std::shared_ptr<Gate>& gate) const
{
    if (!gate)
        return;
    std::unique_lock lock(gate->mutex);
    while (!gate->open && !stopping_)
        gate->opened.wait_for(lock, std::chrono::milliseconds(20));
}

} // namespace tallowpin

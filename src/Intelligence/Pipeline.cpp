#include "Intelligence/Pipeline.h"

#include "Models/Bookmark.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tallowpin {

namespace {

// Opened from whichever thread finishes the awaited future.
struct Gate {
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

} // namespace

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

QFuture<void> Pipeline::reportProgress(int waiting)
{
    if (stopping_ || !onProgress_)
        return QFuture<void>();
    return onProgress_(waiting);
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
        const QFuture<void> reported = state_.submit([this, id] {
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
    if (onBookmarkUpdated_)
        await(onBookmarkUpdated_(id));
}

void Pipeline::await(QFuture<void> future) const
{
    if (future.isFinished())
        return;
    auto gate = std::make_shared<Gate>();
    auto release = [gate] { gate->release(); };
    future.then(QtFuture::Launch::Sync, release).onCanceled(release);
    std::unique_lock lock(gate->mutex);
    // The timed wake-ups only notice a pipeline that is stopping, or a future that finished with a
    // failure, which runs no continuation.
    while (!gate->open && !stopping_ && !future.isFinished())
        gate->opened.wait_for(lock, std::chrono::milliseconds(20));
}

} // namespace tallowpin

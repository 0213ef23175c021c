#pragma once

#include "Database/Database.h"
#include "Database/StoreResult.h"
#include "Platform/Delivery.h"
#include "Platform/SerialExecutor.h"

#include <QFuture>

#include <memory>
#include <type_traits>

namespace tallowpin {

// Runs the one Database on its own thread, one job at a time, in submission order. Callers on the
// main thread take the result with `ask(context, job)` (or `deliver`); a worker thread may wait for it.
class DatabaseQueue {
public:
    explicit DatabaseQueue(std::unique_ptr<Database> database);
    ~DatabaseQueue();

    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // Runs job(Database&) -> R on the database thread. A job that throws completes with R's failure
    // or empty value (see SerialExecutor); attempt() is the form that keeps the store's error text.
    template <typename F>
    auto submit(F job) -> QFuture<std::invoke_result_t<F&, Database&>>
    {
        return executor_.submit([this, job = std::move(job)]() mutable { return job(*database_); });
    }

    // Runs job(Database&) -> R and turns a DatabaseError into a failed StoreResult.
    template <typename F>
    auto attempt(F job) -> QFuture<StoreResult<std::invoke_result_t<F&, Database&>>>
    {
        using R = std::invoke_result_t<F&, Database&>;
        return executor_.submit([this, job = std::move(job)]() mutable -> StoreResult<R> {
            try {
                if constexpr (std::is_void_v<R>) {
                    job(*database_);
                    return StoreResult<void>::success();
                } else {
                    return StoreResult<R>::success(job(*database_));
                }
            } catch (const DatabaseError& error) {
                // Once the library is kept as found, a failing write is one SQLite refused.
                if (database_->isKeptAsFound() && error.kind() == DatabaseError::Kind::stepFailed)
                    return StoreResult<R>::failure(Database::readOnlyText(), false, true);
                return StoreResult<R>::failure(error.description(), error.isStorageFull());
            }
        });
    }

    // attempt(job) whose StoreResult is delivered on the thread of `context` (see Delivery):
    //   store.ask(this, [](Database& db) { return db.categories(); }).next([this](const auto& r) { ... });
    // The chain's steps run on that thread; none runs once the context has gone.
    template <typename F>
    auto ask(QObject* context, F job) -> Delivery<StoreResult<std::invoke_result_t<F&, Database&>>>
    {
        return after(context, attempt(std::move(job)));
    }

    // The same with its one step: onResult(const StoreResult<R>&) runs on the thread of `context`.
    template <typename F, typename G>
    auto ask(QObject* context, F job, G onResult)
    {
        return deliver(attempt(std::move(job)), context, std::move(onResult));
    }

    // Inside a job: what read() gives, or `fallback` when the store fails with a DatabaseError (a
    // failed read that the caller treats as an empty one).
    template <typename T, typename F>
    static T readOr(T fallback, F&& read)
    {
        try {
            return read();
        } catch (const DatabaseError&) {
            return fallback;
        }
    }

    // Inside a job: runs write(); whether it went through. A DatabaseError is dropped, for a write
    // whose failure the caller does not report.
    template <typename F>
    static bool tryWrite(F&& write)
    {
        try {
            write();
            return true;
        } catch (const DatabaseError&) {
            return false;
        }
    }

    // Whether the library is kept as found (see Database::keepAsFound): readable on any thread, also
    // through the flag's own copy once the store has gone.
    bool isReadOnly() const { return readOnly_->load(); }
    std::shared_ptr<const std::atomic<bool>> readOnlyFlag() const { return readOnly_; }
    // The database itself, for tests and for code that already runs inside a job.
    Database& direct() { return *database_; }
    // True on the database thread, that is inside a job.
    bool isCurrentThread() const { return executor_.isCurrentThread(); }
    // Jobs submitted and not yet finished, and the time the thread has spent in jobs so far.
    int pendingJobs() const { return executor_.pendingJobs(); }
    std::chrono::nanoseconds busyTime() const { return executor_.busyTime(); }

private:
    std::unique_ptr<Database> database_;
    std::shared_ptr<const std::atomic<bool>> readOnly_ = database_->keptAsFoundFlag();
    // Declared after the database: destroyed first, so every submitted job finishes before it closes.
    SerialExecutor executor_;
};

}   // namespace tallowpin

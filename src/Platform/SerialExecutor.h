#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace tallowpin {

namespace detail {

// A result type that can say why a job failed (`static R failure(QString)`).
template <typename R>
concept HasFailureForm = requires(QString text)
{
    {
        R::failure(std::move(text))
        } -> std::same_as<R>;
};

}   // namespace detail

// One thread that runs submitted jobs one at a time, in submission order. Each submission returns a
// QFuture of the job's result; callers on the main thread continue with `deliver(future, this, ...)`
// (see Delivery), a worker thread may simply wait for it. Failures travel as result values: a job that throws all the
// same is logged, and its future completes with the result type's failure (its `failure(text)`), or
// with an empty value for a type without one, so the chain goes on and the next job runs.
class SerialExecutor {
public:
    explicit SerialExecutor(QString name);
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    template <typename F>
    auto submit(F&& job) -> QFuture<std::invoke_result_t<std::decay_t<F>>>
    {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        enqueue([this, promise, job = std::forward<F>(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                } else {
                    promise->addResult(job());
                }
            } catch (...) {
                const QString reason = describeFailure(std::current_exception());
                if constexpr (detail::HasFailureForm<R>) {
                    promise->addResult(R::failure(reason));
                } else if constexpr (!std::is_void_v<R>) {
                    static_assert(std::is_default_constructible_v<R>,
                                  "a job's result needs a failure form or an empty value");
                    promise->addResult(R{});
                }
            }
            promise->finish();
        });
        return future;
    }

    // True when called from this executor's own thread.
    bool isCurrentThread() const;
    // Jobs submitted and not yet finished, the running one included.
    int pendingJobs() const { return pending_.load(); }
    // The time spent running jobs so far.
    std::chrono::nanoseconds busyTime() const { return std::chrono::nanoseconds(busyNanoseconds_.load()); }
    const QString& name() const { return name_; }

private:
    void enqueue(std::function<void()> job);
    // Logs the exception a job let out; its text.
    QString describeFailure(std::exception_ptr failure) const;
    void run();

    QString name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::atomic<int> pending_{0};
    std::atomic<std::int64_t> busyNanoseconds_{0};
    std::thread thread_;
};

}   // namespace tallowpin

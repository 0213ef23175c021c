#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace tallowpin {

// One thread that runs submitted jobs one at a time, in submission order. Each submission returns a
// QFuture of the job's result; callers on the main thread continue with `future.then(this, ...)`, a
// worker thread may simply wait for it. Jobs must not throw: failures travel as result values.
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
        enqueue([promise, job = std::forward<F>(job)]() mutable {
            if constexpr (std::is_void_v<R>) {
                job();
            } else {
                promise->addResult(job());
            }
            promise->finish();
        });
        return future;
    }

    // True when called from this executor's own thread.
    bool isCurrentThread() const;
    const QString& name() const { return name_; }

private:
    void enqueue(std::function<void()> job);
    void run();

    QString name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tallowpin

/*
 * Runs queued jobs one at a time, in the order they were queued, on a thread of its own. enqueue()
 * appends under the mutex and wakes run(), which takes the front job and calls it with the lock
 * released, so a running job may itself enqueue. Destruction waits until the queue is drained.
 */
#include "Platform/SerialExecutor.h"

#include <pthread.h>

namespace tallowpin {

SerialExecutor::SerialExecutor(QString name) : name_(std::move(name))
{
    // Started in the body, once every member is constructed, because run() uses them at once.
    thread_ = std::thread([this] { run(); });
}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the change cannot fall between the worker's predicate check and
        // its sleep, which would lose the wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

QString SerialExecutor::describeFailure(std::exception_ptr failure) const
{
    QString reason;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
    } catch (...) {
        reason = QStringLiteral("unknown exception");
    }
    qWarning("Tallowpin %s: a job failed: %s", qUtf8Printable(name_), qUtf8Printable(reason));
    return reason;
}

bool SerialExecutor::isCurrentThread() const
{
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialExecutor::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ++pending_;
    }
    wake_.notify_one();
}

void SerialExecutor::run()
{
    // Linux limits thread names to 15 bytes.
    const QByteArray threadName = name_.toUtf8().left(15);
    pthread_setname_np(pthread_self(), threadName.constData());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Jobs already submitted still run before the thread ends, so no future is left unfinished.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        const auto began = std::chrono::steady_clock::now();
        job();
        busyNanoseconds_ +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count();
        // Lowered only after the job returns, so the count covers the running job as well as those
        // waiting.
        --pending_;
    }
}

}   // namespace tallowpin

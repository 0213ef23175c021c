#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

namespace tallowpin::test {

// Every thread of the shared thread pool held busy while it lives, each for `limitMs` at most: a
// paint that hands its work to the pool and waits for it is held up until the limit has passed.
// `outlasted()` tells whether that happened before the holder was let go.
class HeldSharedPool {
public:
    explicit HeldSharedPool(int limitMs) : pool_(*QThreadPool::globalInstance()), threads_(pool_.maxThreadCount())
    {
        for (int i = 0; i < threads_; ++i)
            pool_.start([this, limitMs] {
                holding_.release();
                if (!release_.tryAcquire(1, limitMs))
                    outlasted_ = true;
            });
        held_ = holding_.tryAcquire(threads_, 5000);
    }
    ~HeldSharedPool()
    {
        release_.release(threads_);
        pool_.waitForDone();
    }
    HeldSharedPool(const HeldSharedPool&) = delete;
    HeldSharedPool& operator=(const HeldSharedPool&) = delete;

    bool held() const { return held_; }
    bool outlasted() const { return outlasted_; }

private:
    QThreadPool& pool_;
    const int threads_;
    QSemaphore holding_;
    QSemaphore release_;
    std::atomic<bool> outlasted_{false};
    bool held_ = false;
};

}   // namespace tallowpin::test

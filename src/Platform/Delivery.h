#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// How a result reaches the thread of the object that waits for it (the main thread for the state, the
// views and the application). There is one way: `deliver(future, context, step)` runs `step` once on the
// context's thread after `future` finished, whichever thread finished it and whenever it is called.
// A watcher owned by the context carries the result over, so a step whose context has gone never runs,
// and a future finished at the very moment the step is attached is still delivered exactly once.
namespace tallowpin {

template <typename T>
class Delivery;

namespace detail {

template <typename T>
struct IsFuture : std::false_type {};
template <typename T>
struct IsFuture<QFuture<T>> : std::true_type {};
template <typename T>
struct IsFuture<Delivery<T>> : std::true_type {};

// What a step gives back once flattened: a step that returns a future stands for that future's result.
template <typename R>
struct Flattened {
    using type = R;
};
template <typename T>
struct Flattened<QFuture<T>> {
    using type = T;
};
template <typename T>
struct Flattened<Delivery<T>> {
    using type = T;
};

// A step takes the future's result, or nothing.
template <typename T, typename F>
struct StepResult {
    using type = std::invoke_result_t<F&, const T&>;
};
template <typename F>
struct StepResult<void, F> {
    using type = std::invoke_result_t<F&>;
};

template <typename T, typename F>
    requires(!std::is_void_v<T> && !std::is_invocable_v<F&, const T&> && std::is_invocable_v<F&>)
struct StepResult<T, F> {
    using type = std::invoke_result_t<F&>;
};

// Whether a step takes the future's result (rather than nothing).
template <typename T, typename F>
constexpr bool takesResult()
{
    if constexpr (std::is_void_v<T>)
        return false;
    else
        return std::is_invocable_v<F&, const T&>;
}

template <typename T>
QFuture<T> asFuture(QFuture<T> future)
{
    return future;
}
template <typename T>
QFuture<T> asFuture(const Delivery<T>& delivery)
{
    return delivery.future();
}

// A future finished with a value to hand on: not cancelled, and holding a result when it has a type.
template <typename T>
bool carriesResult(const QFuture<T>& future)
{
    if (future.isCanceled())
        return false;
    if constexpr (std::is_void_v<T>)
        return true;
    else
        return future.resultCount() > 0;
}

// Puts what `from` finished with into `promise` and finishes it.
template <typename T>
void settle(QPromise<T>& promise, const QFuture<T>& from)
{
    if (!carriesResult(from)) {
        promise.future().cancel();
    } else if constexpr (!std::is_void_v<T>) {
        promise.addResult(from.result());
    }
    promise.finish();
}

// Calls `onFinished(future)` once on the thread of `context` after `future` finished, unless the
// context goes away first. Called on any thread.
template <typename T, typename G>
void watch(QObject* context, QFuture<T> future, G onFinished)
{
    if (!context)
        return;
    if (QThread::currentThread() != context->thread()) {
        // The watcher must be made where its owner lives.
        QMetaObject::invokeMethod(
            context,
            [context, future = std::move(future), onFinished = std::move(onFinished)]() mutable {
                watch(context, std::move(future), std::move(onFinished));
            },
            Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, onFinished = std::move(onFinished)]() mutable {
                         // The step may end its own context: the watcher leaves it first and goes later.
                         watcher->setParent(nullptr);
                         watcher->deleteLater();
                         onFinished(watcher->future());
                     });
    watcher->setFuture(std::move(future));
}

}   // namespace detail

// Runs `step` on the thread of `context` once `future` has finished, with its result (or with nothing,
// for a step that takes nothing). The returned future finishes with what the step returns; a step that
// returns a future stands for that future, which is awaited on the same terms. A cancelled future, or a
// context that is null or destroyed before the step could run, skips the step (and every later one) and
// cancels the returned future.
template <typename T, typename F>
auto deliver(QFuture<T> future, QObject* context, F step)
    -> QFuture<typename detail::Flattened<typename detail::StepResult<T, F>::type>::type>
{
    using R = typename detail::StepResult<T, F>::type;
    using Out = typename detail::Flattened<R>::type;
    auto promise = std::make_shared<QPromise<Out>>();
    promise->start();
    QFuture<Out> result = promise->future();
    QPointer<QObject> guard(context);
    detail::watch(context, std::move(future),
                  [promise, guard, step = std::move(step)](const QFuture<T>& finished) mutable {
                      if (!guard || !detail::carriesResult(finished)) {
                          promise->future().cancel();
                          promise->finish();
                          return;
                      }
                      auto run = [&]() -> decltype(auto) {
                          if constexpr (detail::takesResult<T, F>())
                              return step(finished.result());
                          else
                              return step();
                      };
                      if constexpr (detail::IsFuture<R>::value) {
                          QFuture<Out> inner = detail::asFuture(run());
                          detail::watch(guard.data(), std::move(inner),
                                        [promise](const QFuture<Out>& done) { detail::settle(*promise, done); });
                      } else if constexpr (std::is_void_v<R>) {
                          run();
                          promise->finish();
                      } else {
                          promise->addResult(run());
                          promise->finish();
                      }
                  });
    // With no watcher (no context) the promise goes here, which cancels and finishes its future.
    return result;
}

template <typename T, typename F>
auto deliver(const Delivery<T>& delivery, QObject* context, F step)
{
    return deliver(delivery.future(), context, std::move(step));
}

// A chain of steps that all run on the thread of one context:
//   after(this, store.load()).next([this](const Rows& rows) { ... }).next([this] { ... });
// Each `next` is `deliver` with the chain's context; the chain converts to the future of its last step.
template <typename T>
class Delivery {
public:
    Delivery(QObject* context, QFuture<T> future) : context_(context), future_(std::move(future)) {}

    template <typename F>
    auto next(F step) const
    {
        using Out = typename detail::Flattened<typename detail::StepResult<T, F>::type>::type;
        return Delivery<Out>(context_, deliver(future_, context_, std::move(step)));
    }

    // Runs `fallback` on the context's thread when the chain ends cancelled (a step skipped because its
    // future was cancelled), and never when the context has gone.
    template <typename F>
    void ifCanceled(F fallback) const
    {
        detail::watch(context_, future_, [fallback = std::move(fallback)](const QFuture<T>& finished) mutable {
            if (!detail::carriesResult(finished))
                fallback();
        });
    }

    const QFuture<T>& future() const { return future_; }
    operator QFuture<T>() const { return future_; }
    // The chain's result with its value dropped.
    operator QFuture<void>() const requires(!std::is_void_v<T>) { return QFuture<void>(future_); }

private:
    QObject* context_;
    QFuture<T> future_;
};

template <typename T>
Delivery<T> after(QObject* context, QFuture<T> future)
{
    return Delivery<T>(context, std::move(future));
}

// Runs `work` later on the thread of `context`, from any thread. The future finishes once `work` has
// run there, or without running it when the context is absent or goes away first.
template <typename F>
QFuture<void> onMainThread(QObject* context, F work)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> finished = promise->future();
    const bool posted = context
        && QMetaObject::invokeMethod(
                            context,
                            [promise, work = std::move(work)]() mutable {
                                work();
                                promise->finish();
                            },
                            Qt::QueuedConnection);
    if (!posted)
        promise->finish();
    return finished;
}

}   // namespace tallowpin

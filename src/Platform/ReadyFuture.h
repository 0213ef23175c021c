#pragma once

#include <QFuture>
#include <QPromise>

#include <utility>

namespace tallowpin {

// A finished future holding exactly one result, `value`. Unlike QtFuture::makeReadyFuture, a list
// stays one result instead of becoming one result per element.
template <typename T>
QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

}   // namespace tallowpin

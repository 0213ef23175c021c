#pragma once

#include "Platform/ImageLabeler.h"

#include <QList>
#include <QSize>

#include <mutex>

namespace tallowpin::test {

// An image labeler with scripted answers: the n-th call gets the n-th list (no labels once the script
// is used up). It keeps the size of every image it was shown, in order.
class FakeImageLabeler : public ImageLabeler {
public:
    explicit FakeImageLabeler(QList<QList<ImageLabel>> script = {}) : script_(std::move(script)) {}

    QList<ImageLabel> labels(const QImage& image) const override
    {
        std::lock_guard lock(mutex_);
        const qsizetype call = seen_.size();
        seen_.append(image.size());
        return call < script_.size() ? script_.at(call) : QList<ImageLabel>{};
    }

    QList<QSize> seen() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    QList<QList<ImageLabel>> script_;
    mutable std::mutex mutex_;
    mutable QList<QSize> seen_;
};

}   // namespace tallowpin::test

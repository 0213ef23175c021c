#pragma once

#include "Models/Bookmark.h"

#include <QFuture>
#include <QList>

#include <memory>
#include <utility>

namespace tallowpin {

// A page of the loaded list that the store has read, on its way to be appended (AppState::pageRead).
// Its rows are only read until they are appended. Work on them elsewhere (the views' work on the
// cards a page brings) is handed over as its future, and the page waits for every such future before
// it is appended.
class PageOnItsWay {
public:
    explicit PageOnItsWay(std::shared_ptr<const QList<Bookmark>> rows) : rows_(std::move(rows)) {}

    const std::shared_ptr<const QList<Bookmark>>& rows() const { return rows_; }
    // The page is appended only once `work` has finished.
    void waitFor(QFuture<void> work) { work_.append(std::move(work)); }
    const QList<QFuture<void>>& work() const { return work_; }

private:
    std::shared_ptr<const QList<Bookmark>> rows_;
    QList<QFuture<void>> work_;
};

}   // namespace tallowpin

#include "App/SelectedIds.h"

#include <algorithm>

namespace tallowpin {

bool SelectedIds::contains(const QString& id) const
{
    if (firstRows_ < 0)
        return ids_.contains(id);
    const qsizetype row = rows_.value(id, -1);
    return row >= 0 && row < firstRows_;
}

const QSet<QString>& SelectedIds::ids() const
{
    if (!listed_) {
        ids_.clear();
        ids_.reserve(distinct_);
        for (qsizetype row = 0; row < firstRows_; ++row)
            ids_.insert(loaded_.at(row).id);
        listed_ = true;
    }
    return ids_;
}

bool SelectedIds::assign(const QSet<QString>& ids)
{
    if (firstRows_ < 0) {
        if (ids_ == ids)
            return false;
        ids_ = ids;
        return true;
    }
    if (ids.size() == distinct_) {
        bool same = true;
        for (const QString& id : ids) {
            if (!contains(id)) {
                same = false;
                break;
            }
        }
        if (same)
            return false;
    }
    firstRows_ = -1;
    distinct_ = 0;
    ids_ = ids;
    listed_ = true;
    return true;
}

bool SelectedIds::assignFirstRows(qsizetype rows)
{
    rows = std::clamp<qsizetype>(rows, 0, loaded_.size());
    if (firstRows_ == rows)
        return false;
    // Each id counts once, at its first row, which is the one the index gives.
    qsizetype distinct = rows;
    if (rows_.size() != loaded_.size() || rows < loaded_.size()) {
        distinct = 0;
        for (qsizetype row = 0; row < rows; ++row)
            distinct += rows_.value(loaded_.at(row).id, -1) == row ? 1 : 0;
    }
    const bool changed = firstRows_ >= 0 ? distinct != distinct_ || rows != firstRows_ : ids_.size() != distinct;
    // The same ids as a set already held (select all twice, or over what was selected row by row) are no change.
    if (!changed && firstRows_ < 0) {
        bool same = true;
        for (const QString& id : ids_) {
            const qsizetype row = rows_.value(id, -1);
            if (row < 0 || row >= rows) {
                same = false;
                break;
            }
        }
        if (same)
            return false;
    }
    firstRows_ = rows;
    distinct_ = distinct;
    // The old set is dropped now or when the ids are listed; the rows stand for the selection meanwhile.
    ids_ = QSet<QString>();
    listed_ = false;
    if (rows == 0) {
        firstRows_ = -1;
        listed_ = true;
    }
    return true;
}

void SelectedIds::listIds()
{
    if (firstRows_ < 0)
        return;
    ids();
    firstRows_ = -1;
    distinct_ = 0;
}

bool operator==(const SelectedIds& selection, const QSet<QString>& ids)
{
    if (selection.firstRows() < 0)
        return selection.ids() == ids;
    if (selection.size() != ids.size())
        return false;
    for (const QString& id : ids) {
        if (!selection.contains(id))
            return false;
    }
    return true;
}

}   // namespace tallowpin

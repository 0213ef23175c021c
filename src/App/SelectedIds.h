#pragma once

#include "App/LoadedRowIndex.h"
#include "Models/Bookmark.h"

#include <QList>
#include <QSet>
#include <QString>

namespace tallowpin {

// The ids of the selected posts. Read as a set, but select all keeps it as "the first rows of the
// loaded list" without listing their ids: its count, a look-up and the rows a view marks come from the
// loaded list and its index of rows, and the set is built only when something asks for the ids
// themselves (an action over the selection, a copy). The loaded rows it stands for must not change
// while it is kept that way: the state lists the ids first (`listIds`) before it replaces the list or
// gives one of those rows another post; appended rows are past them and stay unselected.
class SelectedIds {
public:
    using const_iterator = QSet<QString>::const_iterator;

    SelectedIds(const QList<Bookmark>& loaded, const LoadedRowIndex& rows) : loaded_(loaded), rows_(rows) {}
    SelectedIds(const SelectedIds&) = delete;
    SelectedIds& operator=(const SelectedIds&) = delete;

    qsizetype size() const { return firstRows_ >= 0 ? distinct_ : ids_.size(); }
    bool isEmpty() const { return size() == 0; }
    bool contains(const QString& id) const;
    // The ids as a set, built once when the selection is the first rows.
    const QSet<QString>& ids() const;
    operator const QSet<QString>&() const { return ids(); }
    QList<QString> values() const { return ids().values(); }
    const_iterator begin() const { return ids().begin(); }
    const_iterator end() const { return ids().end(); }

    // How many of the first loaded rows the selection is, or -1 when it is a set of ids.
    qsizetype firstRows() const { return firstRows_; }

    // Becomes `ids`; whether that changed the selection (the same ids are no change).
    bool assign(const QSet<QString>& ids);
    // Becomes the first `rows` loaded rows; whether that changed the selection.
    bool assignFirstRows(qsizetype rows);
    // Keeps the ids as a set from now on: called before the loaded rows it stands for change.
    void listIds();

private:
    const QList<Bookmark>& loaded_;
    const LoadedRowIndex& rows_;
    qsizetype firstRows_ = -1;
    // The distinct ids of those rows (an id loaded twice counts once).
    qsizetype distinct_ = 0;
    mutable QSet<QString> ids_;
    mutable bool listed_ = true;
};

bool operator==(const SelectedIds& selection, const QSet<QString>& ids);
inline bool operator==(const QSet<QString>& ids, const SelectedIds& selection)
{
    return selection == ids;
}

}   // namespace tallowpin

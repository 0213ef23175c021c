#pragma once

#include "Models/TagCount.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace tallowpin {

// Every tag of the library with its count, most frequent first, and the ones a filter text keeps: all
// of them for an empty filter, otherwise those containing the text in any letter case (the text is
// taken as typed, spaces included), in the same order.
class TagListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { tagRole = Qt::UserRole + 1, countRole };

    explicit TagListModel(QObject* parent = nullptr);

    void setTags(QList<TagCount> tags);
    void setFilter(const QString& filter);

    const QList<TagCount>& tags() const { return tags_; }
    const QString& filter() const { return filter_; }
    const TagCount& shown(int row) const { return tags_[shown_[row]]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void refilter();

    QList<TagCount> tags_;
    QString filter_;
    QList<int> shown_;   // positions in tags_
};

}   // namespace tallowpin

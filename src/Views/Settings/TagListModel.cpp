/*
 * Serves the tag list to a view through a list of positions instead of a filtered copy. New tags
 * or a new filter rebuild those positions inside a model reset, so a view never reads rows that
 * point into an older list.
 */
#include "Views/Settings/TagListModel.h"

namespace tallowpin {

TagListModel::TagListModel(QObject* parent) : QAbstractListModel(parent) {}

void TagListModel::setTags(QList<TagCount> tags)
{
    beginResetModel();
    tags_ = std::move(tags);
    refilter();
    endResetModel();
}

void TagListModel::setFilter(const QString& filter)
{
    if (filter == filter_)
        return;
    beginResetModel();
    filter_ = filter;
    refilter();
    endResetModel();
}

// Keeps positions in rising order, which preserves the order of tags_. For the tags cpp, Qt, qml
// and the filter "q", shown_ becomes 1, 2, and row 0 is then Qt.
void TagListModel::refilter()
{
    shown_.clear();
    shown_.reserve(tags_.size());
    for (int i = 0; i < tags_.size(); ++i) {
        if (filter_.isEmpty() || tags_[i].tag.contains(filter_, Qt::CaseInsensitive))
            shown_.append(i);
    }
}

int TagListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant TagListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= shown_.size())
        return {};
    const TagCount& entry = shown(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("#") + entry.tag;
    case tagRole:
        return entry.tag;
    case countRole:
        return entry.count;
    default:
        return {};
    }
}

}   // namespace tallowpin

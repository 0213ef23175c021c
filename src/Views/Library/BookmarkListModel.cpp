#include "Views/Library/BookmarkListModel.h"

#include "App/AppState.h"

#include <algorithm>

namespace tallowpin {

BookmarkListModel::BookmarkListModel(AppState& state, ThumbnailLoader& loader, double thumbnailPixels,
                                     double avatarPixels, QObject* parent)
    : QAbstractListModel(parent),
      state_(state),
      loader_(loader),
      thumbnailPixels_(thumbnailPixels),
      avatarPixels_(avatarPixels)
{
    connect(&state_, &AppState::bookmarksReset, this, &BookmarkListModel::onReset);
    connect(&state_, &AppState::bookmarksAppended, this, &BookmarkListModel::onAppended);
    connect(&state_, &AppState::bookmarkReplaced, this, &BookmarkListModel::onReplaced);
    connect(&loader_, &ThumbnailLoader::loaded, this, &BookmarkListModel::onLoaded);
    connect(&state_, &AppState::selectedIdsChanged, this, &BookmarkListModel::onMarks);
    connect(&state_, &AppState::focusedIdChanged, this, &BookmarkListModel::onMarks);
    selected_ = state_.selectedIds();
    focused_ = state_.focusedId();
    rows_ = int(state_.bookmarks().size());
    for (int row = 0; row < rows_; ++row)
        rememberKeys(row);
}

int BookmarkListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

const Bookmark& BookmarkListModel::bookmark(int row) const
{
    return state_.bookmarks().at(row);
}

ThumbnailLoader::Request BookmarkListModel::thumbnailRequest(const Bookmark& bookmark) const
{
    ThumbnailLoader::Request request;
    request.maxPixel = thumbnailPixels_;
    if (!bookmark.media.isEmpty()) {
        const MediaItem& first = bookmark.media.first();
        request.localPath = first.localPath.value_or(QString());
        request.remoteURL = first.url;
    }
    return request;
}

QImage BookmarkListModel::thumbnail(int row) const
{
    const Bookmark& post = bookmark(row);
    if (post.media.isEmpty())
        return QImage();
    return loader_.image(thumbnailRequest(post));
}

QImage BookmarkListModel::thumbnail(int row, double maxPixel) const
{
    const Bookmark& post = bookmark(row);
    if (post.media.isEmpty() || !(maxPixel > 0))
        return QImage();
    ThumbnailLoader::Request request = thumbnailRequest(post);
    request.maxPixel = maxPixel;
    return loader_.image(request);
}

QImage BookmarkListModel::avatar(int row) const
{
    return loader_.avatar(bookmark(row).author, avatarPixels_);
}

QImage BookmarkListModel::avatar(int row, double size) const
{
    return loader_.avatar(bookmark(row).author, size);
}

bool BookmarkListModel::isSelected(int row) const
{
    return selected_.contains(bookmark(row).id);
}

bool BookmarkListModel::isMarked(int row) const
{
    const QString& id = bookmark(row).id;
    return selected_.contains(id) || (focused_ && *focused_ == id);
}

void BookmarkListModel::onMarks()
{
    selected_ = state_.selectedIds();
    focused_ = state_.focusedId();
    emit marksChanged();
}

QVariant BookmarkListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    switch (role) {
    case PostRole:
        return QVariant::fromValue(bookmark(index.row()));
    case IdRole:
    case Qt::DisplayRole:
        return bookmark(index.row()).id;
    case ThumbnailRole:
        return thumbnail(index.row());
    case AvatarRole:
        return avatar(index.row());
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> BookmarkListModel::roleNames() const
{
    return {{PostRole, "post"}, {IdRole, "id"}, {ThumbnailRole, "thumbnail"}, {AvatarRole, "avatar"}};
}

void BookmarkListModel::rememberKeys(int row)
{
    const Bookmark& post = bookmark(row);
    const auto remember = [&](size_t key) {
        auto span = rowsByKey_.find(key);
        if (span == rowsByKey_.end()) {
            rowsByKey_.insert(key, {row, row});
        } else {
            span->first = std::min(span->first, row);
            span->last = std::max(span->last, row);
        }
    };
    if (!post.media.isEmpty())
        remember(qHash(ThumbnailLoader::key(thumbnailRequest(post))));
    const ThumbnailLoader::Request avatarRequest = loader_.avatarRequest(post.author, avatarPixels_);
    if (!avatarRequest.localPath.isEmpty() || !avatarRequest.remoteURL.isEmpty())
        remember(qHash(ThumbnailLoader::key(avatarRequest)));
}

void BookmarkListModel::onReset()
{
    beginResetModel();
    rowsByKey_.clear();
    rows_ = int(state_.bookmarks().size());
    for (int row = 0; row < rows_; ++row)
        rememberKeys(row);
    endResetModel();
}

void BookmarkListModel::onAppended(qsizetype first, qsizetype last)
{
    // The state already holds the rows; the model announces them in one step.
    if (last < first || first != rows_) {
        onReset();
        return;
    }
    beginInsertRows(QModelIndex(), int(first), int(last));
    rows_ = int(last) + 1;
    // As with the state's index of rows: room at once for a thumbnail key of every post the list can
    // grow to, so that the keys are not all placed again each time the growing list outgrows them.
    if (rowsByKey_.capacity() < state_.totalMatching())
        rowsByKey_.reserve(state_.totalMatching());
    for (qsizetype row = first; row <= last; ++row)
        rememberKeys(int(row));
    endInsertRows();
}

void BookmarkListModel::onReplaced(qsizetype row)
{
    if (row < 0 || row >= rows_)
        return;
    rememberKeys(int(row));
    const QModelIndex changed = createIndex(int(row), 0);
    emit dataChanged(changed, changed);
}

void BookmarkListModel::onLoaded(const QString& key)
{
    const auto span = rowsByKey_.constFind(qHash(key));
    if (span == rowsByKey_.cend())
        return;
    // One signal over the span: an image may stand on many rows, and views repaint only what shows.
    emit dataChanged(createIndex(span->first, 0), createIndex(span->last, 0), {ThumbnailRole, AvatarRole});
}

} // namespace tallowpin

#include "Views/Library/BookmarkListModel.h"

#include "App/AppState.h"
#include "App/PageOnItsWay.h"
#include "Media/MediaStore.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {

namespace {

// The thread the views' work on a page on its way runs on (one page is on its way at a time).
QThreadPool& pageWorkThreads()
{
    static QThreadPool pool;
    static const bool sized = (pool.setMaxThreadCount(1), true);
    Q_UNUSED(sized);
    return pool;
}

}   // namespace

BookmarkListModel::BookmarkListModel(AppState& state, ThumbnailLoader& loader, double thumbnailPixels,
                                     double avatarPixels, QObject* parent)
    : QAbstractListModel(parent), state_(state), loader_(loader), thumbnailPixels_(thumbnailPixels),
      avatarPixels_(avatarPixels)
{
    connect(&state_, &AppState::bookmarksReset, this, &BookmarkListModel::onReset);
    connect(&state_, &AppState::bookmarksAppended, this, &BookmarkListModel::onAppended);
    connect(&state_, &AppState::roomForWholeListWanted, this, &BookmarkListModel::takeRoomForWholeList);
    connect(&state_, &AppState::bookmarkReplaced, this, &BookmarkListModel::onReplaced);
    connect(&state_, &AppState::pageRead, this, &BookmarkListModel::onPageRead);
    connect(&loader_, &ThumbnailLoader::loaded, this, &BookmarkListModel::onLoaded);
    connect(&state_, &AppState::selectedIdsChanged, this, &BookmarkListModel::onMarks);
    connect(&state_, &AppState::focusedIdChanged, this, &BookmarkListModel::onMarks);
    focused_ = state_.focusedId();
    rows_ = int(state_.bookmarks().size());
    for (int row = 0; row < rows_; ++row)
        rememberKeys(row);
}

void BookmarkListModel::addPageWork(QObject* owner, std::function<void(const QList<Bookmark>&)> work)
{
    pageWork_.append({owner, std::move(work)});
    connect(owner, &QObject::destroyed, this,
            [this, owner] { pageWork_.removeIf([owner](const auto& entry) { return entry.first == owner; }); });
}

void BookmarkListModel::onPageRead(PageOnItsWay* page)
{
    if (pageWork_.isEmpty())
        return;
    QList<std::function<void(const QList<Bookmark>&)>> work;
    for (const auto& [owner, step] : pageWork_)
        work.append(step);
    // The views' work on the page runs between the store's read and the append, on a thread that is
    // neither the store's nor this one.
    page->waitFor(QtConcurrent::run(&pageWorkThreads(), [work = std::move(work), rows = page->rows()] {
        for (const auto& step : work)
            step(*rows);
    }));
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
    // At the pixels of the screens: a long scroll keeps many of them, so none holds more than shown.
    request.devicePixelRatio = MediaStore::screensPixelRatio();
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
    return sizedThumbnail(row, maxPixel, true);
}

QImage BookmarkListModel::decodedThumbnail(int row, double maxPixel) const
{
    return sizedThumbnail(row, maxPixel, false);
}

QImage BookmarkListModel::sizedThumbnail(int row, double maxPixel, bool load) const
{
    const Bookmark& post = bookmark(row);
    if (post.media.isEmpty() || !(maxPixel > 0))
        return QImage();
    ThumbnailLoader::Request request = thumbnailRequest(post);
    request.maxPixel = maxPixel;
    return load ? loader_.image(request) : loader_.decoded(request);
}

QImage BookmarkListModel::avatar(int row) const
{
    return loader_.avatar(bookmark(row).author, avatarPixels_);
}

QImage BookmarkListModel::avatar(int row, double size) const
{
    return loader_.avatar(bookmark(row).author, size);
}

QImage BookmarkListModel::decodedAvatar(int row, double size) const
{
    return loader_.decoded(loader_.avatarRequest(bookmark(row).author, size));
}

// The state's selection is read where a row is drawn: select all keeps it without a set of ids.
bool BookmarkListModel::isSelected(int row) const
{
    return state_.selectedIds().contains(bookmark(row).id);
}

bool BookmarkListModel::hasSelection() const
{
    return !state_.selectedIds().isEmpty();
}

bool BookmarkListModel::isMarked(int row) const
{
    const QString& id = bookmark(row).id;
    return state_.selectedIds().contains(id) || (focused_ && *focused_ == id);
}

void BookmarkListModel::onMarks()
{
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

std::pair<size_t, size_t> BookmarkListModel::keysOf(int row) const
{
    const Bookmark& post = bookmark(row);
    size_t thumb = 0;
    if (!post.media.isEmpty())
        thumb = qHash(ThumbnailLoader::key(thumbnailRequest(post))) | 1;
    size_t avatar = 0;
    const ThumbnailLoader::Request avatarRequest = loader_.avatarRequest(post.author, avatarPixels_);
    if (!avatarRequest.localPath.isEmpty() || !avatarRequest.remoteURL.isEmpty())
        avatar = qHash(ThumbnailLoader::key(avatarRequest)) | 1;
    return {thumb, avatar};
}

void BookmarkListModel::rememberKeys(int row)
{
    rememberKeys(row, keysOf(row));
}

void BookmarkListModel::rememberKeys(int row, std::pair<size_t, size_t> keys)
{
    const auto [thumb, avatar] = keys;
    if (std::size_t(row) >= keysByRow_.size())
        keysByRow_.resize(std::size_t(row) + 1);
    keysByRow_[std::size_t(row)] = {thumb, avatar};
    if (thumb)
        addToSpan(thumb, row);
    if (avatar)
        addToSpan(avatar, row);
}

void BookmarkListModel::forgetKeys(int row)
{
    if (std::size_t(row) >= keysByRow_.size())
        return;
    const auto [thumb, avatar] = keysByRow_[std::size_t(row)];
    keysByRow_[std::size_t(row)] = {0, 0};
    if (thumb)
        removeFromSpan(thumb, row);
    if (avatar)
        removeFromSpan(avatar, row);
}

void BookmarkListModel::addToSpan(size_t key, int row)
{
    const auto found = rowsByKey_.find(key);
    if (found == rowsByKey_.end()) {
        rowsByKey_.insert(key, {row, row, 1});
        return;
    }
    found->first = std::min(found->first, row);
    found->last = std::max(found->last, row);
    ++found->rows;
}

// `row` no longer shows the image of `key` (its keys are already cleared).
void BookmarkListModel::removeFromSpan(size_t key, int row)
{
    const auto found = rowsByKey_.find(key);
    if (found == rowsByKey_.end())
        return;
    if (--found->rows == 0) {
        rowsByKey_.erase(found);
        return;
    }
    if (row != found->first && row != found->last)
        return;
    // An end of the span went: the rows between the ends that still show it give the new ends.
    RowSpan span{found->last, found->first, found->rows};
    for (int other = found->first; other <= found->last; ++other) {
        const auto& [thumb, avatar] = keysByRow_[std::size_t(other)];
        if (thumb == key || avatar == key) {
            span.first = std::min(span.first, other);
            span.last = std::max(span.last, other);
        }
    }
    *found = span;
}

void BookmarkListModel::onReset()
{
    beginResetModel();
    rowsByKey_.clear();
    keysByRow_.clear();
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
    takeRoomForWholeList();
    for (qsizetype row = first; row <= last; ++row)
        rememberKeys(int(row));
    endInsertRows();
}

void BookmarkListModel::takeRoomForWholeList()
{
    // As with the state's index of rows: room at once for a thumbnail key of every post the list can
    // grow to, so that the keys are not all placed again each time the growing list outgrows them.
    if (rowsByKey_.capacity() < state_.totalMatching())
        rowsByKey_.reserve(state_.totalMatching());
    if (keysByRow_.capacity() < std::size_t(std::max(0, state_.totalMatching())))
        keysByRow_.reserve(std::size_t(state_.totalMatching()));
}

void BookmarkListModel::onReplaced(qsizetype row)
{
    if (row < 0 || row >= rows_)
        return;
    // Most refreshes (a status, a category) leave the images as they were.
    const std::pair<size_t, size_t> keys = keysOf(int(row));
    if (std::size_t(row) >= keysByRow_.size() || keysByRow_[std::size_t(row)] != keys) {
        forgetKeys(int(row));
        rememberKeys(int(row), keys);
    }
    const QModelIndex changed = createIndex(int(row), 0);
    emit dataChanged(changed, changed);
}

void BookmarkListModel::onLoaded(const QString& key)
{
    const auto found = rowsByKey_.constFind(qHash(key) | 1);
    if (found == rowsByKey_.cend())
        return;
    const int low = found->first, high = found->last;
    // One signal over the span: an avatar may stand on many rows, and views repaint only what shows.
    emit dataChanged(createIndex(low, 0), createIndex(high, 0), {ThumbnailRole, AvatarRole});
}

}   // namespace tallowpin

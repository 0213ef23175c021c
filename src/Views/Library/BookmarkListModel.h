#pragma once

#include "Media/ThumbnailLoader.h"
#include "Models/Bookmark.h"

#include <QAbstractListModel>
#include <QImage>
#include <QHash>
#include <QSet>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tallowpin {

class AppState;
class PageOnItsWay;

// The state's loaded posts as an item model. It follows the state's fine signals: a new list is a
// reset, a page appended is rows inserted at the end, a post refreshed in place is that row changed
// (never a reset for those). Each row also gives its first media item's thumbnail (at the pixels of
// the screens, see MediaStore::screensPixelRatio) and its author's avatar from the thumbnail loader;
// when one arrives, its rows change for that role. It also keeps
// the selection as the cards show it, so painting reads it here; one model serves every view of
// the main window, each asking for the images at its own size.
class BookmarkListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PostRole = Qt::UserRole + 1,   // the Bookmark
        IdRole,                        // its id
        ThumbnailRole,                 // QImage of the first media item, null while it loads or without media
        AvatarRole,                    // QImage of the author's avatar, null while it loads or without one
    };

    // `thumbnailPixels` and `avatarPixels`: the largest side the two images are shown at, in points.
    BookmarkListModel(AppState& state, ThumbnailLoader& loader, double thumbnailPixels, double avatarPixels,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Direct access for delegates, without copying the post into a variant.
    const Bookmark& bookmark(int row) const;
    QImage thumbnail(int row) const;
    // The thumbnail at another size than the model's own (a card's, say).
    QImage thumbnail(int row, double maxPixel) const;
    // That thumbnail if it is decoded already, else null; asks for nothing.
    QImage decodedThumbnail(int row, double maxPixel) const;
    QImage avatar(int row) const;
    QImage avatar(int row, double size) const;
    // That avatar if it is decoded already, else null; asks for nothing.
    QImage decodedAvatar(int row, double size) const;

    // The selection as it is marked on the posts: selected (in the selection set) or focused.
    bool isSelected(int row) const;
    bool isMarked(int row) const;
    bool hasSelection() const;
    ThumbnailLoader::Request thumbnailRequest(const Bookmark& bookmark) const;

    AppState& state() const { return state_; }
    ThumbnailLoader& loader() const { return loader_; }

    // Work a view does on the rows of a page on its way, off the main thread, before the page is
    // appended (the gallery lays out the texts of the cards that show first). While `owner` lives,
    // `work` runs for each page the state reads, on a thread of the model's own after the store has
    // read it; the page is appended once every work is done, in the order they were added. `work`
    // only reads the rows.
    void addPageWork(QObject* owner, std::function<void(const QList<Bookmark>&)> work);

signals:
    // The selection or the focus changed: every view repaints its marks.
    void marksChanged();

private:
    QImage sizedThumbnail(int row, double maxPixel, bool load) const;
    void onMarks();
    void onReset();
    void onAppended(qsizetype first, qsizetype last);
    void takeRoomForWholeList();
    void onReplaced(qsizetype row);
    void onPageRead(PageOnItsWay* page);
    void onLoaded(const QString& key);
    std::pair<size_t, size_t> keysOf(int row) const;
    void rememberKeys(int row);
    void rememberKeys(int row, std::pair<size_t, size_t> keys);
    void forgetKeys(int row);

    AppState& state_;
    ThumbnailLoader& loader_;
    double thumbnailPixels_;
    double avatarPixels_;
    // The rows announced so far: the state's list grows before the model tells its views.
    int rows_ = 0;
    // Which rows show which image, by the hash of its key (thumbnails and avatars alike; 0: none).
    // Hashes keep a long list small; two keys of one hash only repaint a row more. An image that
    // arrives changes the span of rows from the first to the last that show it, so each key keeps
    // only that span and how many rows show it: no entry for each row, however many share a photo
    // or an avatar.
    struct RowSpan {
        int first = 0;
        int last = 0;
        int rows = 0;
    };
    void addToSpan(size_t key, int row);
    void removeFromSpan(size_t key, int row);
    QHash<size_t, RowSpan> rowsByKey_;
    std::optional<QString> focused_;
    // Each row's two keys (thumbnail, avatar).
    std::vector<std::pair<size_t, size_t>> keysByRow_;
    // What the views do with a page on its way (addPageWork), by their owners.
    QList<std::pair<const QObject*, std::function<void(const QList<Bookmark>&)>>> pageWork_;
};

}   // namespace tallowpin

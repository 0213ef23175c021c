#pragma once

#include "Media/ThumbnailLoader.h"
#include "Models/Bookmark.h"

#include <QAbstractListModel>
#include <QImage>
#include <QHash>
#include <QSet>

#include <optional>
#include <vector>

namespace tallowpin {

class AppState;

// The state's loaded posts as an item model. It follows the state's fine signals: a new list is a
// reset, a page appended is rows inserted at the end, a post refreshed in place is that row changed
// (never a reset for those). Each row also gives its first media item's thumbnail and its author's
// avatar from the thumbnail loader; when one arrives, its rows change for that role. It also keeps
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
    QImage avatar(int row) const;
    QImage avatar(int row, double size) const;

    // The selection as it is marked on the posts: selected (in the selection set) or focused.
    bool isSelected(int row) const;
    bool isMarked(int row) const;
    bool hasSelection() const { return !selected_.isEmpty(); }
    ThumbnailLoader::Request thumbnailRequest(const Bookmark& bookmark) const;

    AppState& state() const { return state_; }
    ThumbnailLoader& loader() const { return loader_; }

signals:
    // The selection or the focus changed: every view repaints its marks.
    void marksChanged();

private:
    void onMarks();
    void onReset();
    void onAppended(qsizetype first, qsizetype last);
    void onReplaced(qsizetype row);
    void onLoaded(const QString& key);
    void rememberKeys(int row);

    AppState& state_;
    ThumbnailLoader& loader_;
    double thumbnailPixels_;
    double avatarPixels_;
    // The rows announced so far: the state's list grows before the model tells its views.
    int rows_ = 0;
    // The first and the last row that show an image, by the hash of its key (thumbnails and avatars
    // alike), so an image that arrives is announced in one step however many rows share it. A row
    // refreshed with another image joins that image's rows and is not taken out of its former ones:
    // like two keys of one hash, that only repaints a row more.
    struct RowSpan {
        int first = 0;
        int last = 0;
    };
    QHash<size_t, RowSpan> rowsByKey_;
    QSet<QString> selected_;
    std::optional<QString> focused_;
};

} // namespace tallowpin

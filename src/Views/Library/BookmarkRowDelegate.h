#pragma once

#include "Views/Library/CardGeometry.h"
#include "Views/Library/ScaledImageCache.h"

#include <QCache>
#include <QDateTime>
#include <QStyledItemDelegate>

namespace tallowpin {

class AppState;

// Paints one row of the list presentation: avatar, a header with name, handle, relative date and
// status, up to two lines of text, the counts and marks, and the media thumbnail at the trailing end.
// Each row is as tall as its own content (a text-only row with one line is shorter than one with two
// lines beside a thumbnail). The option's State_Selected and State_MouseOver give the row's look.
class BookmarkRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr double thumbnailPixels = 160;
    static constexpr double thumbnailSide = 64;
    static constexpr double avatarSize = 36;
    static constexpr double inset = 10;     // the inset list's margin on both sides
    static constexpr double padding = 10;   // inside the row, leading and trailing
    static constexpr double paddingVertical = 6;
    static constexpr int textLines = 2;

    explicit BookmarkRowDelegate(AppState& state, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The tallest row: two text lines beside a thumbnail.
    static double rowHeight();
    // The height of the post's row at that width.
    double rowHeight(const Bookmark& bookmark, double rowWidth) const;
    // The row's height at that width told from its data alone, without laying its text out: no
    // text line without text, one when the text would fit on one line at an average width a
    // character, else two. A list shows its rows at this height until it measures them.
    static double estimatedRowHeight(const Bookmark& bookmark, double rowWidth);
    // The width the row's text lines get.
    static double textWidth(const QRectF& row, bool hasMedia);
    // The width rows are measured at (the list's viewport), in place of the option's.
    void setRowWidth(double width) { rowWidth_ = width; }
    // The angle the status spinners are drawn at.
    void setSpinnerAngle(double degrees) { spinnerAngle_ = degrees; }
    bool showsSpinner(const Bookmark& bookmark) const;

    // Where the row's counts and marks go: the top of the counts row, the link mark and the mark of
    // text recognised in the media (each empty when the post has none).
    struct Marks {
        double indicatorTop = 0;
        QRectF link;
        QRectF recognisedText;
    };
    Marks marks(const QRectF& row, const Bookmark& bookmark) const;
    // The help text at `point` of a row: the recognised-text mark's, else none.
    QString helpTextAt(const QRectF& row, const Bookmark& bookmark, const QPointF& point) const;
    // The thumbnail's rectangle within a row of that rectangle (whether or not the post has media).
    static QRectF thumbnailRect(const QRectF& row);
    // The row's display name: the author's name, or "Unknown" when it is empty.
    static QString displayName(const Author& author);
    // The date the row shows: when the post was written, else when it was saved.
    static QDateTime shownDate(const Bookmark& bookmark);
    // The header's parts as drawn in `room` logical pixels: the name, the handle ("@…", none when
    // empty), "·" and the date. The name is cut first, to what the others leave; they stay whole unless
    // even they alone do not fit. A part with no room is empty.
    static QStringList headerParts(const QString& name, const QString& handle, const QString& date, double room);

    void paintRow(QPainter& painter, const QRectF& rect, const Bookmark& bookmark, const QImage& thumbnail,
                  const QImage& avatar, bool selected, bool hovered) const;

private:
    const CardGeometry::TextBlock& text(const Bookmark& bookmark, double width) const;

    AppState& state_;
    mutable ScaledImageCache scaled_;
    struct CachedText {
        QString text;
        CardGeometry::TextBlock block;
    };
    mutable QCache<QString, CachedText> texts_;
    double rowWidth_ = 0;
    double spinnerAngle_ = 0;
};

}   // namespace tallowpin

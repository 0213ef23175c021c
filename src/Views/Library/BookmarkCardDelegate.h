#pragma once

#include "Views/Library/CardGeometry.h"
#include "Views/Library/ScaledImageCache.h"

#include <QStyledItemDelegate>

namespace tallowpin {

class AppState;
class BookmarkListModel;

// Paints one gallery card of a BookmarkListModel row into the option's rectangle: media with its
// badges and play symbol, the text, the footer with avatar, name and status, the selected edge, and
// over the media the hover button (while the pointer is over the card) and the selection circle
// (while hovered or while anything is selected). The option's State_MouseOver means hovered.
class BookmarkCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr double thumbnailPixels = 700;

    explicit BookmarkCardDelegate(AppState& state, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The card's height at the option's width.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // How the selection marks a card: its edge (selected or focused), its circle's check, and
    // whether anything is selected (then every card shows its circle).
    struct Marks {
        bool marked = false;
        bool member = false;
        bool anySelected = false;
    };
    static Marks marks(const BookmarkListModel& model, int row);

    // How much of the buttons drawn over the card shows, 0 to 1: the hover button, and the selection
    // circle (the gallery fades them in and out).
    struct ButtonFade {
        double hoverButton = 0;
        double circle = 0;
    };
    // Hovered: both buttons; otherwise the circle only while a selection exists.
    static ButtonFade settledFade(bool hovering, const Marks& marks);

    void paintCard(QPainter& painter, const QRectF& rect, const Bookmark& bookmark, const QImage& thumbnail,
                   const QImage& avatar, bool hovering, const Marks& marks) const;
    void paintCard(QPainter& painter, const QRectF& rect, const Bookmark& bookmark, const QImage& thumbnail,
                   const QImage& avatar, bool hovering, const Marks& marks, const ButtonFade& fade) const;

    CardGeometry& geometry() const { return geometry_; }
    // The card's layout as drawn now: a card without media makes room for the selection circle while
    // a selection exists (the circle shows on every card then).
    CardGeometry::Layout cardLayout(const Bookmark& bookmark, double width) const;
    bool circlesShown() const;
    // The turn of the status spinners, in degrees.
    void setSpinnerAngle(double degrees) { spinnerAngle_ = degrees; }
    // While on, images are scaled to their cards without filtering (the gallery's width is changing);
    // once off, the quick images are let go.
    void setQuickImages(bool quick)
    {
        if (quickImages_ && !quick)
            scaled_.dropQuick();
        quickImages_ = quick;
    }
    bool quickImages() const { return quickImages_; }
    // While on (the gallery's width is moving), a card draws the image it already holds for its
    // picture stretched to its new size, else a quick image drawn without being kept: the size is
    // gone by the next frame. Once the width stays, the cards are drawn as before.
    void setWidthMoving(bool moving) { widthMoving_ = moving; }
    // Starts scaling the media image of a card `width` points wide at `devicePixelRatio` off the main
    // thread (quick or filtered, as quickImages() tells), so that card draws it at once when it comes
    // into view.
    void prepareMedia(const Bookmark& bookmark, const QImage& thumbnail, double width, qreal devicePixelRatio) const;
    // As prepareMedia(), unless the image for the card is at hand already: whether it is on its way
    // now (started by this call or before), so the card is best painted once it is back.
    bool scaleMediaAhead(const Bookmark& bookmark, const QImage& thumbnail, double width, qreal devicePixelRatio) const;
    // Whether the image prepareMedia() scales for the card is still being scaled.
    bool mediaOnItsWay(const Bookmark& bookmark, const QImage& thumbnail, double width, qreal devicePixelRatio) const;
    // Called each time an image prepareMedia() started is back.
    void setMediaPreparedHandler(std::function<void()> handler) { scaled_.setPreparedHandler(std::move(handler)); }
    // The card images scaled so far.
    const ScaledImageCache& scaledImages() const { return scaled_; }
    // Whether the card shows a spinner (unfiled and not done).
    bool showsSpinner(const Bookmark& bookmark) const;

    // The footer's display name: the author's name, or "@" and the handle when the name is empty.
    static QString displayName(const Author& author);

private:
    void paintMedia(QPainter& painter, const QRectF& card, const QRectF& media, const Bookmark& bookmark,
                    const QImage& thumbnail, bool hovering) const;
    void paintFooter(QPainter& painter, const QRectF& card, const CardGeometry::Layout& layout,
                     const Bookmark& bookmark, const QImage& avatar) const;
    void paintButtons(QPainter& painter, const QRectF& card, const CardGeometry::Layout& layout, const Marks& marks,
                      const ButtonFade& fade) const;

    AppState& state_;
    mutable CardGeometry geometry_;
    mutable ScaledImageCache scaled_;
    double spinnerAngle_ = 0;
    bool quickImages_ = false;
    bool widthMoving_ = false;
};

}   // namespace tallowpin

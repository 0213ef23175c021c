#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <utility>
#include <vector>

namespace tallowpin {

class BookmarkCardDelegate;
class BookmarkListModel;
class GalleryView;

// Which images the gallery's cards draw, and when they are asked for: the image of the size a card
// shows (else one of a width that stayed before), quick images while the width or the scroll position
// follow each other fast and filtered ones once they stay, the images of the screens ahead of a
// scroll, and, in a fast scroll, an arriving image scaled off this thread before its card is
// repainted. It keeps which images each card drew, so an arriving image repaints only the cards it
// changes. The gallery asks it for a card's images as it paints it; it tells the gallery which cards
// to repaint.
class GalleryImages : public QObject {
    Q_OBJECT
public:
    // The cards are the view's, where it has placed them now.
    explicit GalleryImages(GalleryView& view);
    ~GalleryImages() override;

    // The image a card draws: the one decoded at the size it shows it, else (until that arrives, and
    // while the width moves, when it is not there) one decoded at a width that stayed before.
    // With `load` false it asks for nothing, only tells what is at hand.
    QImage cardImage(int row, bool load = true) const;
    // What a card is painted with.
    struct CardImages {
        QImage thumbnail;
        QImage avatar;
    };
    // A paint begins; `wholeViewport` when it paints every card on the screen.
    void paintBegins(bool wholeViewport);
    // The images the card on `row` is painted with now. `whole`: the paint draws all of the card
    // that is on the screen.
    CardImages paintedImages(int row, bool whole);
    // An image of the card on `row` (on the screen) has arrived: the card is repainted, at once or
    // once its image is scaled, when it shows other images than it drew.
    void imageArrived(int row);
    // A new list: no card waits for its scaled image.
    void forgetRows();

    // A new width: while widths follow each other, images are scaled quickly and the sizes they pass
    // through are not asked for.
    void widthChanges();
    // The width is about to change from frame to frame: the next one is taken as following another.
    void widthStartsMoving();
    // A new scroll position: while they follow each other fast, images are scaled quickly.
    void followQuickly();
    // Whether the width follows another within that moment.
    bool widthMoving() const { return widthMoving_; }
    // Starts loading the images of the two screens ahead in the direction of a scroll by `dy`.
    void requestAhead(int dy);

    // For tests: how long a width or a scroll position must stay to count as staying. A long moment
    // keeps frames that a busy machine draws slowly following each other; a moment of zero lets a
    // change stay at the next turn of the event loop. A moment running starts again at the new length.
    void setSettleInterval(std::chrono::milliseconds interval);

signals:
    // The card on `row` is to be repainted with the images it has now.
    void cardChanged(int row);
    // The width and the scroll position have stayed for a moment; the images are filtered again.
    void settled();

private:
    // Whether the card on `row` shows other images than the ones it drew at its last paint.
    bool showsOtherImages(int row) const;
    // Whether the card's image is best scaled off this thread before it is repainted (a fast scroll),
    // and is on its way there now.
    bool scalesImageFirst(int row) const;
    // Repaints the cards waiting for their scaled images whose images are back.
    void takeScaledImages();

    GalleryView& view_;
    BookmarkListModel& model_;
    BookmarkCardDelegate& delegate_;

    // While the width or the scroll position changes fast the images are scaled quickly; once they
    // have stayed for a moment they are scaled with filtering.
    QTimer widthSettled_;
    // Runs for a moment after each new width (scrolling does not restart it).
    QTimer widthChanged_;
    // The cards requestAhead() visits, by their distance ahead (kept for its memory).
    std::vector<std::pair<double, int>> ahead_;
    // Whether the width follows another within that moment (only the screen's cards are measured).
    bool widthMoving_ = false;
    // The card widths at which the width stayed last and the time before (their images were asked
    // for then).
    std::array<double, 2> imageWidths_{};
    // The images each card drew at its last paint (their cache keys; 0 for none), so that an arriving
    // image repaints only the cards it changes. Started afresh by a paint of the whole viewport.
    struct DrawnImages {
        qint64 thumbnail = 0;
        qint64 avatar = 0;
        bool operator==(const DrawnImages&) const = default;
    };
    QHash<int, DrawnImages> drawnImages_;
    // The cards whose arrived images are being scaled to them on another thread in a fast scroll:
    // each is repainted once its image is back.
    std::vector<int> awaitingScaled_;
};

}   // namespace tallowpin

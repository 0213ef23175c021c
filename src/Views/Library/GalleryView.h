#pragma once

#include "Views/Library/ColumnStack.h"
#include "Views/Library/BookmarkCardDelegate.h"
#include "Views/Library/GalleryLayout.h"

#include <QAbstractItemView>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMenu;

namespace tallowpin {

class AppState;
class BookmarkCardDelegate;
class BookmarkListModel;
class GalleryImages;
class GalleryPointer;
class GalleryTextsAhead;
class ThumbnailLoader;

// The masonry gallery of the loaded posts: two to five columns after the width, each post in the
// column its estimated height chooses, cards stacked at their painted heights. Only the visible cards
// are painted; a page appended places only its new cards, continuing from the columns' running
// heights; a post refreshed in place keeps its column.
//
// The view keeps its place by the first visible post, not by an offset in points: through a new
// width (every frame of a slide or a live resize), new heights of cards above it and the selection
// circles appearing, that post's top stays where it was on the screen, and a selected card that was
// on the screen stays on it. Only a scroll by the user, or a new list, lets go of it.
//
// The view places and paints the cards; three rooms of its own do the rest: what the pointer does on
// them (GalleryPointer), which images they draw and when those are asked for (GalleryImages), and
// which texts are laid out ahead of time on other threads (GalleryTextsAhead).
class GalleryView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit GalleryView(AppState& state, QWidget* parent = nullptr);
    // With another thumbnail loader than the application's (tests, benchmarks).
    GalleryView(AppState& state, ThumbnailLoader& loader, QWidget* parent = nullptr);
    // Over a model the window shares between its views (it outlives the view).
    GalleryView(AppState& state, BookmarkListModel& model, QWidget* parent = nullptr);
    ~GalleryView() override;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    int columnCount() const { return columns_; }
    double columnWidth() const { return columnWidth_; }
    // The column a row was placed in; -1 for a row not placed.
    int columnOf(int row) const;
    // Whether the row's card stands at its drawn height yet (else at its estimate).
    bool isMeasured(int row) const;
    // The model row under the pointer; -1 for none.
    int hoveredRow() const;
    // The first visible post: the card the viewport's top edge crosses, from the column nearest the
    // left (else, the edge lying in gaps, the highest card below it), with its top in viewport
    // coordinates; row -1 without cards. Nothing is measured.
    struct TopPost {
        int row = -1;
        double top = 0;
    };
    TopPost firstVisible() const;
    // The card's rectangle in viewport coordinates as it stands now, nothing measured for it (unlike
    // visualRect()); empty for a row not placed.
    QRectF placedRect(int row) const;
    // The menu a right click at `point` (viewport coordinates) opens; null off the cards.
    std::unique_ptr<QMenu> contextMenuAt(const QPoint& point);
    // The help text the pointer at `point` shows: the selection circle's, or none.
    QString helpTextAt(const QPoint& point) const;

    BookmarkListModel* bookmarkModel() const { return model_; }
    BookmarkCardDelegate* cardDelegate() const { return delegate_; }

    // How much of a card's hover button and selection circle show now, 0 to 1 (they fade).
    BookmarkCardDelegate::ButtonFade buttonFade(int row) const;
    // The whole pixels of a column a card takes.
    double cardWidth() const { return cardWidth_; }
    // The scroll position: the content's height at the viewport's top edge.
    int verticalOffset() const override;
    // The top of the card on a placed row, in content coordinates, nothing measured for it.
    double cardTop(int row) const;
    // Rows whose cards meet the content band [top, bottom), column by column, as they stand now.
    template <typename F>
    void forEachRowIn(double top, double bottom, F&& visit) const
    {
        for (const ColumnStack& stack : stacks_) {
            for (std::size_t index = stack.firstEndingBelow(top - GalleryLayout::verticalPadding); index < stack.size();
                 ++index) {
                if (GalleryLayout::verticalPadding + stack.top(index) >= bottom)
                    break;
                visit(stack.row(index));
            }
        }
    }

    // Scrolls the least that shows the row's card whole, with the gallery's padding above and below
    // it, its drawn height taken first.
    void revealRow(int row);

    // The width is about to change from frame to frame (a side column starts to slide): the first
    // new width is drawn as the ones that follow it (quick images, the screen's cards measured), not
    // as a width that stays.
    void widthStartsMoving();

    // For tests: how long a width or a scroll position must stay before it counts as staying (the
    // images are filtered again); see GalleryImages::setSettleInterval().
    void setSettleInterval(std::chrono::milliseconds interval);
    // Whether a single click on a card waits for the double-click interval to pass.
    bool clickWaiting() const;

protected:
    // Item-view plumbing: the selection lives in the state, so Qt's selection stays empty.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return QRegion(); }
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void verticalScrollbarValueChanged(int value) override;

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

protected slots:
    void reset() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    // Where a card stands: its column, its place in the column, and whether its height is the
    // drawn one yet (cards are measured only once they come near the screen; until then they take
    // their estimated height).
    // A new width writes one for every loaded card, so it is kept in four bytes: the index above,
    // the measured flag and the column (below maxColumns) in the low bits.
    class Placement {
    public:
        Placement() = default;
        Placement(int column, int index) : bits_(std::uint32_t(index) << 4 | std::uint32_t(column)) {}
        int column() const { return int(bits_ & 7); }
        int index() const { return int(bits_ >> 4); }
        bool measured() const { return (bits_ & 8) != 0; }
        void setMeasured() { bits_ |= 8; }

    private:
        std::uint32_t bits_ = 0;
    };

    // The post the view keeps in its place, `y` its top below the viewport's top edge; and a card of
    // the selection that was on the screen, kept on it: `keptShown` points of it, or, for the card a
    // click selected, the pointer's height in the viewport and its distance below the card's top.
    struct Anchor {
        int row = -1;
        QString id;
        double y = 0;
        int keptRow = -1;
        QString keptId;
        double keptShown = 0;
        std::optional<std::pair<double, double>> keptUnderPointer;
    };
    // The anchor kept since the last change that moved cards, else the layout's as it stands.
    Anchor anchorNow() const;
    // Takes the card of the selection to keep on the screen from the screen as it stands.
    void keepSelectionOf(Anchor& anchor) const;
    // Scrolls so that the anchor's top stands at its place, the cards on the screen measured (and the
    // kept selection brought back on the screen); it is kept until the user scrolls. True when the view
    // scrolled or a card measured changed its height.
    bool holdAnchor(const Anchor& anchor);
    // Scrolls to `value`, clamped, without taking it for a scroll of the user's.
    void scrollQuietly(double value);

    // The rectangles of `region`, the ones above each other with the same edges joined into one.
    static QList<QRect> tallParts(const QRegion& region);
    // Places every row again; with `reread` the rows' facts are gathered again too (a new list).
    // With an anchor, the view scrolls to hold it before the screen's cards are measured.
    void relayout(bool reread = true, const std::optional<Anchor>& anchor = std::nullopt);
    double measuredWidth() const;
    // Room in the cards' tables for a list of `rows` posts, so pages appended up to it move none.
    void reserveForList(int rows);
    // The column the row's estimate chooses (the running heights take it on) and the height its
    // card stands at until measured.
    std::pair<std::size_t, double> placeEstimate(int row);
    void place(int row);
    // The card's height after a change of its post; true when it changed.
    bool remeasure(int row);
    // The card's height as drawn at the current width.
    double measuredHeight(int row) const;
    void measure(int row);
    // Measures the cards meeting the content band [top, bottom) that are not measured yet, top down
    // in each column; true when a height changed.
    bool measureBand(double top, double bottom);
    // The band of the viewport and a little more below it, measured before the cards are shown.
    bool measureVisible();
    // Lays out at once, on several threads, the texts of the cards measureBand() is about to measure
    // in the content band [top, bottom).
    void prepareTexts(double top, double bottom);
    // The card's rectangle in viewport coordinates, as it stands now.
    QRectF cardRect(int row) const;
    double columnX(int column) const;
    double contentHeight() const;
    void updateRow(int row);
    void checkVisibleRows();
    void updateSpinners();

    AppState& state_;
    BookmarkListModel* model_ = nullptr;
    BookmarkCardDelegate* delegate_ = nullptr;

    int columns_ = GalleryLayout::minColumns;
    double columnWidth_ = 0;   // as the layout computes it
    double cardWidth_ = 1;     // the whole pixels of it a card takes
    double layoutWidth_ = -1;
    GalleryLayout::Columns estimates_;
    // What the estimate reads of each row, gathered when the row arrives.
    GalleryLayout::FactTable facts_;
    // The estimates of a new width, kept to spare their allocation.
    std::vector<double> estimateScratch_;
    std::vector<Placement> placements_;
    std::vector<ColumnStack> stacks_;
    std::vector<ColumnStack> spareStacks_;   // columns given up by a smaller count, kept for their memory
    // Per column, how many cards from the top are known to be measured.
    std::vector<std::size_t> measuredPrefix_;

    // The rows near the end that were visible at the last check, so each asks for more once.
    std::vector<int> visibleTail_;
    QVariantAnimation* spin_ = nullptr;   // turns the spinners of the cards on screen
    // Whether the placed heights make room for the selection circles.
    bool laidOutWithCircles_ = false;
    std::optional<Anchor> anchor_;
    // Set while the view scrolls itself to hold the anchor, and while the scroll range clamps the offset.
    bool holding_ = false;
    bool clamping_ = false;
    // Hit targets, clicks, hover and the fades of the buttons.
    std::unique_ptr<GalleryPointer> pointer_;
    // The cards' images: their choice, their scaling and the ones asked for ahead.
    std::unique_ptr<GalleryImages> images_;
    // The texts of the cards that show next, laid out on other threads.
    std::unique_ptr<GalleryTextsAhead> textsAhead_;
};

}   // namespace tallowpin

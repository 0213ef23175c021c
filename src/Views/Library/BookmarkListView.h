#pragma once

#include "Views/Library/ColumnStack.h"

#include <QAbstractItemView>
#include <QSet>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QVariantAnimation;

namespace tallowpin {

class AppState;
class BookmarkListModel;
class BookmarkRowDelegate;
class ThumbnailLoader;

// The list presentation of the loaded posts, one row each, with the list's own extended selection
// tied to the state's: the list shows the selected posts, or the focused one when nothing is
// selected; a click on one row focuses it, and more than one row (or any change while a selection
// exists) becomes the selection. A click on a row's thumbnail follows the media rule instead, a
// double click opens the post, a right click opens the menu of the rows it applies to, and rows
// coming into view near the end ask for the next page.
//
// Rows are as tall as their content, and only the rows on the screen and near it are measured: the
// others stand at an estimate from their data (media or none, the length of their text) until they
// come near the screen, so a long list is laid out in one pass over its posts and never has its
// texts measured all at once. A row measured above the screen moves the view with it, so what is on
// the screen stays where it is. A hidden list does nothing for the list it does not show: it lays
// its rows out and shows the state's selection once it shows.
//
// The list keeps its place by the row at its top: through a new width, a post refreshed in place or
// a time hidden that row's top stays where it was, and a selected row that showed stays on the
// screen. A scroll by the user, or a new list, lets go of it.
class BookmarkListView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit BookmarkListView(AppState& state, QWidget* parent = nullptr);
    // With another thumbnail loader than the application's (tests, benchmarks).
    BookmarkListView(AppState& state, ThumbnailLoader& loader, QWidget* parent = nullptr);
    // Over a model the window shares between its views (it outlives the view).
    BookmarkListView(AppState& state, BookmarkListModel& model, QWidget* parent = nullptr);
    ~BookmarkListView() override;

    // The ids the list shows selected: the state's selection, else its focused post.
    QSet<QString> listSelection() const;
    // Whether the list shows the post selected, and how many it shows selected; neither lists the
    // ids of a selection made by select all.
    bool inListSelection(const QString& id) const;
    qsizetype listSelectionSize() const;
    // The menu a right click at `point` (viewport coordinates) opens; null when none applies.
    std::unique_ptr<QMenu> contextMenuAt(const QPoint& point);
    // The help text at `point` (viewport coordinates): the recognised-text mark's, else none.
    QString helpTextAt(const QPoint& point) const;

    BookmarkListModel* bookmarkModel() const { return model_; }
    BookmarkRowDelegate* rowDelegate() const { return delegate_; }

    // Whether the row's height is measured from its content (else it stands at its estimate).
    bool isRowMeasured(int row) const;
    // How many rows have been measured since the rows were last laid out.
    int measuredRowCount() const { return measuredCount_; }
    // Whether the rows wait to be laid out until the list shows.
    bool layoutPending() const { return stale_; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

protected slots:
    void reset() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    // The arrows, Home, End and the page keys move the state's focus, the selection following
    // (KeyboardNavigation), and the list scrolls to the row; true when the key was one of them.
    bool moveByKey(const QKeyEvent& event);
    void showStateSelection();
    void takeListSelection();
    void checkVisibleRows();
    // Turns the spinners of the visible rows one step; stops when none shows.
    void turnSpinners();

    // The first row on the screen, its post, and how far the screen's top lies into it; and a
    // selected row that showed (the focused one first), `keptShown` points of it.
    struct Anchor {
        int row = -1;
        QString id;
        int into = 0;
        QString keptId;
        int keptShown = 0;
    };
    // The row held at the top since the last change, else the first on the screen as it stands.
    Anchor topAnchor() const;
    // Takes the selected row to keep on the screen from the screen as it stands.
    void keepSelectionOf(Anchor& anchor) const;
    // Every row at its estimate for the viewport's width; the row kept (when there is one) stays at
    // the top, as far into it as it was, and is held until the user scrolls or a new list comes; the
    // selected row that showed is brought back on the screen by the least scroll.
    void layOutRows(Anchor keep);
    void holdSelection(const Anchor& anchor);
    // Measures the rows near the screen that are not yet; a change above the screen moves the view
    // by as much. True when a height changed.
    bool measureNearScreen();
    bool measureRow(std::size_t row);
    void setOffsetQuietly(int value);
    int rowCount() const;
    void setHovered(int row);

    AppState& state_;
    BookmarkListModel* model_ = nullptr;
    BookmarkRowDelegate* delegate_ = nullptr;
    // Set while the list's selection is being made to match the state, so that the change is not
    // written back.
    bool showing_ = false;
    // Above 0 while the list handles the user's input.
    int userInput_ = 0;
    struct UserInput {
        explicit UserInput(int& depth) : depth_(depth) { ++depth_; }
        ~UserInput() { --depth_; }
        UserInput(const UserInput&) = delete;
        UserInput& operator=(const UserInput&) = delete;
        int& depth_;
    };
    std::vector<int> visibleTail_;
    QVariantAnimation* spin_ = nullptr;   // turns the spinners of the rows on screen

    // The rows' heights and tops, one stack of the whole list.
    ColumnStack rows_;
    std::vector<std::uint8_t> measured_;
    int measuredCount_ = 0;
    int laidOutWidth_ = -1;
    // The rows are laid out again once the list shows (it was hidden when the list changed).
    bool stale_ = true;
    // The state's selection is shown once the list shows.
    bool selectionStale_ = false;
    // The row held at the top through new widths, changes in place and a time hidden.
    std::optional<Anchor> kept_;
    // Above 0 while the offset changes for the list's own reasons (a new range, a new size).
    int holding_ = 0;
    // Set while the view moves by what the rows above the screen gained: the screen stays as it is.
    bool quietScroll_ = false;
    int hovered_ = -1;
};

}   // namespace tallowpin

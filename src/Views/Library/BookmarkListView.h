#pragma once

#include <QListView>
#include <QSet>
#include <QTimer>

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
// The list keeps its place by the row at its top: when the rows take other heights (a new width, a
// post refreshed in place) that row's top stays where it was, and a selected row that showed stays
// on the screen. A scroll by the user, or a new list, lets go of it.
class BookmarkListView : public QListView {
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
    // The menu a right click at `point` (viewport coordinates) opens; null when none applies.
    std::unique_ptr<QMenu> contextMenuAt(const QPoint& point);
    // The help text at `point` (viewport coordinates): the recognised-text mark's, else none.
    QString helpTextAt(const QPoint& point) const;

    BookmarkListModel* bookmarkModel() const { return model_; }
    BookmarkRowDelegate* rowDelegate() const { return delegate_; }

protected:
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

public:
    // A hidden list (the gallery is showing) lays out its rows once it shows: with a long list every
    // page appended would otherwise measure rows nobody sees.
    void doItemsLayout() override;

protected:

protected slots:
    void reset() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    // The arrows, Home, End and the page keys move the state's focus, the selection following
    // (KeyboardNavigation), and the list scrolls to the row; true when the key was one of them.
    bool moveByKey(const QKeyEvent& event);
    void showStateSelection();
    void takeListSelection();
    void checkVisibleRows();
    // The row kept in its place, `y` its top in the viewport, and a selected row that showed,
    // `keptShown` points of it.
    struct Anchor {
        int row = -1;
        QString id;
        int y = 0;
        int keptRow = -1;
        QString keptId;
        int keptShown = 0;
    };
    // Takes the row at the top as the anchor, unless one is kept already (the rows as laid out now).
    void noteAnchor();
    // Scrolls so the anchor's row stands where it stood, the kept selected row on the screen.
    void holdAnchor();
    std::optional<Anchor> anchor_;
    bool holding_ = false;
    // Measures the rows again at the viewport's width, once it changed.
    void remeasureRows();
    bool layoutPending_ = false;
    // Turns the spinners of the visible rows one step; stops when none shows.
    void turnSpinners();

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
    int measuredWidth_ = -1;
    QVariantAnimation* spin_ = nullptr;   // turns the spinners of the rows on screen
};

} // namespace tallowpin

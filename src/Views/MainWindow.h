#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

#include <QDialog>
class QShortcut;
class QStackedWidget;

namespace tallowpin {

class AppState;
class BookmarkListModel;
class BookmarkListView;
class CenteredNotice;
class ContentHeader;
class DetailPanel;
class GalleryView;
class MediaViewer;
class LibraryErrorView;
class OnboardingView;
class SideColumn;
class Sidebar;
class ToastOverlay;
class TranslationWorker;

// The main window: the sidebar, the content header over the list area, and the details column side
// by side on the window background; the toasts and the bulk-action bar floating at the bottom; the
// media viewer over everything but the toasts while a viewer target is set; the three sheets while
// their flags are set. Every decision reads a field of the state, and every action is one call of a
// state operation.
//
// Every time it is shown it starts the application state, which opens the library the first time and
// does nothing once it is open (a start that failed is tried again at the next showing). Closing it
// only hides it, so the same window with the same state comes back when it is opened again.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 230;
    static constexpr int inspectorWidth = 330;
    static constexpr int minimumContentWidth = 1080;
    static constexpr int minimumContentHeight = 660;
    static constexpr QSize preferredSize{1440, 900};
    // The narrowest the side columns become when the window is too narrow for the middle column.
    static constexpr int narrowestSidebar = 170;
    static constexpr int narrowestInspector = 240;

    // The size the window opens at on a screen with that available area: 1440 × 900 where it fits,
    // else as much of the area as there is, never below the minimum content size.
    static QSize openingSize(const QSize& available);

    explicit MainWindow(AppState& state, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppState& state() const { return state_; }
    // Translates the pivot chain's batches for as long as the window exists.
    TranslationWorker& translationWorker() const { return *translationWorker_; }

    // The parts, for the application and for tests.
    SideColumn* sidebarColumn() const { return sidebarColumn_; }
    SideColumn* inspectorColumn() const { return inspectorColumn_; }
    QWidget* middleColumn() const { return middle_; }
    QStackedWidget* listArea() const { return listArea_; }
    OnboardingView* onboardingView() const { return onboarding_; }
    LibraryErrorView* libraryErrorView() const { return libraryError_; }
    CenteredNotice* noResultsView() const { return noResults_; }
    GalleryView* galleryView() const { return gallery_; }
    BookmarkListView* listView() const { return list_; }
    ContentHeader* contentHeader() const { return header_; }
    Sidebar* sidebar() const { return sidebar_; }
    DetailPanel* detailPanel() const { return detailPanel_; }
    MediaViewer* mediaViewer() const { return viewer_; }
    // The viewer's entrance or exit while one plays; null otherwise.
    QWidget* viewerTransition() const { return viewerTransition_; }
    ToastOverlay* toastOverlay() const { return toasts_; }
    // The sheet on screen for each flag; null while none is.
    QDialog* categoryManagerSheet() const { return categoryManager_; }
    QDialog* newBoardSheet() const { return newBoard_; }
    QDialog* briefSheet() const { return brief_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitColumns();
    void buildColumns(QWidget* central);
    void buildCommands();
    void refreshListArea();
    void refreshViewer();
    void clearSelection();
    // After the Delete key: the post `next` (when it is still loaded) takes the focus, and the view
    // showing the posts takes the keys and shows it.
    void focusAfterDelete(const std::optional<QString>& next);
    // Opens the sheet while `wanted`, closes it otherwise; its dismissal calls `reset`.
    void presentSheet(QPointer<QDialog>& slot, bool wanted, const std::function<QDialog*()>& make,
                      const std::function<void()>& reset);
    void refreshBriefSheet();

    AppState& state_;
    TranslationWorker* translationWorker_;
    QWidget* central_ = nullptr;
    SideColumn* sidebarColumn_ = nullptr;
    SideColumn* inspectorColumn_ = nullptr;
    QWidget* middle_ = nullptr;
    QStackedWidget* listArea_ = nullptr;
    OnboardingView* onboarding_ = nullptr;
    LibraryErrorView* libraryError_ = nullptr;
    CenteredNotice* noResults_ = nullptr;
    BookmarkListModel* listModel_ = nullptr;
    GalleryView* gallery_ = nullptr;
    BookmarkListView* list_ = nullptr;
    ContentHeader* header_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    DetailPanel* detailPanel_ = nullptr;
    MediaViewer* viewer_ = nullptr;
    ToastOverlay* toasts_ = nullptr;
    QShortcut* escape_ = nullptr;
    QPointer<QWidget> focusBeforeViewer_;
    // The viewer's entrance or exit while it plays.
    QPointer<QWidget> viewerTransition_;
    bool viewerOpen_ = false;
    QPointer<QDialog> categoryManager_;
    QPointer<QDialog> newBoard_;
    QPointer<QDialog> brief_;
    std::optional<QString> briefBoardId_;
};

}   // namespace tallowpin

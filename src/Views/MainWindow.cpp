#include "Views/MainWindow.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "App/TranslationWorker.h"
#include "Media/ThumbnailLoader.h"
#include "Views/Boards/BriefSheet.h"
#include "Views/Library/BulkActionBar.h"
#include "Views/Header/ContentHeader.h"
#include "Views/Sidebar/Sidebar.h"
#include "Views/Boards/NewBoardSheet.h"
#include "Views/Categories/CategoryManagerView.h"
#include "Views/Components/CenteredNotice.h"
#include "Views/Components/PaintedWidget.h"
#include "Views/Components/TextFieldRule.h"
#include "Views/Inspector/DetailPanel.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/BookmarkListView.h"
#include "Views/Library/BookmarkRowDelegate.h"
#include "Views/Library/GalleryView.h"
#include "Views/Library/KeyboardNavigation.h"
#include "Views/Motion.h"
#include "Views/Onboarding/LibraryErrorView.h"
#include "Views/Onboarding/OnboardingView.h"
#include "Views/Components/Divider.h"
#include "Views/Components/FocusRing.h"
#include "Views/Components/SideColumn.h"
#include "Views/Theme.h"
#include "Views/Components/ToastOverlay.h"
#include "Views/Viewer/MediaViewer.h"
#include "Views/Viewer/ViewerTransition.h"
#include "Platform/Delivery.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tallowpin {

namespace {

// The window's content, filled with the window background.
class WindowBackground : public PaintedWidget {
public:
    using PaintedWidget::PaintedWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::background().resolve(palette())); }
};

}   // namespace

MainWindow::MainWindow(AppState& state, QWidget* parent)
    : QMainWindow(parent), state_(state), translationWorker_(new TranslationWorker(state, this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tallowpin"));
    // The side columns' slides relay the gallery out at every step: one step a frame of the screen.
    Motion::paceToScreen();
    // The control the keyboard reaches shows it, in every window of the application.
    FocusRing::install();
    // Within the screen's available area, centred on it, so the header's controls and the sidebar's
    // footer are never off-screen on a small display.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        QRect frame(QPoint(), openingSize(available.size()));
        frame.moveCenter(available.center());
        frame.moveTopLeft(QPoint(std::max(available.left(), frame.left()), std::max(available.top(), frame.top())));
        setGeometry(frame);
    } else {
        resize(preferredSize);
    }

    central_ = new WindowBackground;
    central_->setAttribute(Qt::WA_OpaquePaintEvent);
    central_->setMinimumSize(minimumContentWidth, minimumContentHeight);
    setCentralWidget(central_);
    buildColumns(central_);

    // The overlays: the toasts and the bulk-action bar, then the viewer over everything but them.
    toasts_ = new ToastOverlay(state_, central_);
    toasts_->setBar(new BulkActionBar(state_));
    viewer_ = new MediaViewer(state_, central_);
    viewer_->hide();
    central_->installEventFilter(this);

    buildCommands();

    connect(&state_, &AppState::countsChanged, this, &MainWindow::refreshListArea);
    // The sidebar's library rows need room for their counts.
    connect(&state_, &AppState::countsChanged, this, &MainWindow::fitColumns);
    connect(&state_, &AppState::bookmarksChanged, this, &MainWindow::refreshListArea);
    connect(&state_, &AppState::viewModeChanged, this, &MainWindow::refreshListArea);
    connect(&state_, &AppState::libraryErrorChanged, this, &MainWindow::refreshListArea);
    connect(&state_, &AppState::showSidebarChanged, this, [this] {
        fitColumns();
        sidebarColumn_->setShown(state_.showSidebar());
        if (sidebarColumn_->isAnimating())
            gallery_->widthStartsMoving();
    });
    connect(&state_, &AppState::showInspectorChanged, this, [this] {
        fitColumns();
        inspectorColumn_->setShown(state_.showInspector());
        if (inspectorColumn_->isAnimating())
            gallery_->widthStartsMoving();
    });
    connect(&state_, &AppState::viewerChanged, this, &MainWindow::refreshViewer);
    connect(&state_, &AppState::showCategoryManagerChanged, this, [this] {
        presentSheet(
            categoryManager_, state_.showCategoryManager(), [this] { return new CategoryManagerView(state_, this); },
            [this] { state_.setShowCategoryManager(false); });
    });
    connect(&state_, &AppState::showNewBoardSheetChanged, this, [this] {
        presentSheet(
            newBoard_, state_.showNewBoardSheet(), [this] { return new NewBoardSheet(state_, this); },
            [this] { state_.setShowNewBoardSheet(false); });
    });
    connect(&state_, &AppState::briefBoardChanged, this, &MainWindow::refreshBriefSheet);

    sidebarColumn_->setShown(state_.showSidebar(), false);
    inspectorColumn_->setShown(state_.showInspector(), false);
    refreshListArea();
    refreshViewer();
}

QSize MainWindow::openingSize(const QSize& available)
{
    return preferredSize.boundedTo(available).expandedTo(QSize(minimumContentWidth, minimumContentHeight));
}

MainWindow::~MainWindow()
{
    // A sheet still open goes first, without answering for its flag: the window is going, not the user
    // dismissing it.
    for (QPointer<QDialog>* sheet : {&categoryManager_, &newBoard_, &brief_}) {
        if (*sheet) {
            (*sheet)->disconnect(this);
            delete sheet->data();
        }
    }
}

void MainWindow::buildColumns(QWidget* central)
{
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sidebar_ = new Sidebar(state_);
    sidebarColumn_ = new SideColumn(SideColumn::Edge::leading, sidebar_, sidebarWidth);

    middle_ = new QWidget;
    auto* stack = new QVBoxLayout(middle_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    listArea_ = new QStackedWidget;
    onboarding_ = new OnboardingView(state_);
    noResults_ = new CenteredNotice({QStringLiteral("magnifyingglass"),
                                     QStringLiteral("No bookmarks match"),
                                     {QStringLiteral("Try different keywords or clear the filters.")}});
    listArea_->addWidget(onboarding_);
    libraryError_ = new LibraryErrorView(state_);
    listArea_->addWidget(libraryError_);
    listArea_->addWidget(noResults_);
    // One model of the loaded posts for both presentations, so a new list is taken in once.
    listModel_ = new BookmarkListModel(state_, *state_.viewServices().thumbnails, BookmarkRowDelegate::thumbnailPixels,
                                       BookmarkRowDelegate::avatarSize);
    // The gallery's spacing (14) and side padding (20) are its own defaults.
    gallery_ = new GalleryView(state_, *listModel_);
    listArea_->addWidget(gallery_);
    list_ = new BookmarkListView(state_, *listModel_);
    listArea_->addWidget(list_);
    // Parented after the views, so it goes after them.
    listModel_->setParent(listArea_);
    header_ = new ContentHeader(state_);
    stack->addWidget(header_);
    stack->addWidget(new Divider(Qt::Horizontal));
    stack->addWidget(listArea_, 1);

    detailPanel_ = new DetailPanel(state_);
    inspectorColumn_ = new SideColumn(SideColumn::Edge::trailing, detailPanel_, inspectorWidth);

    row->addWidget(sidebarColumn_);
    row->addWidget(middle_, 1);
    row->addWidget(inspectorColumn_);
}

void MainWindow::buildCommands()
{
    // Delete and Backspace both delete: PC keyboards label the key that deletes backwards Backspace.
    // A text field with the focus keeps both keys for editing.
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Text that has the focus, editable or only selectable (the inspector's summary), keeps
            // the key: a post is never deleted by a key meant for the text.
            if (takesText(QApplication::focusWidget()))
                return;
            const std::optional<QString> next = KeyboardNavigation::nextAfterDeleting(state_);
            after(this, state_.posts().deleteSelected()).next([this, next] { focusAfterDelete(next); });
        });
    }
    // While the viewer is open it handles Escape itself, so the window's Escape steps aside.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    connect(escape_, &QShortcut::activated, this, &MainWindow::clearSelection);
}

void MainWindow::clearSelection()
{
    if (state_.viewer())
        return;
    state_.setSelectedIds({});
    state_.setSelectionAnchorId(std::nullopt);
}

void MainWindow::focusAfterDelete(const std::optional<QString>& next)
{
    if (state_.viewer())
        return;
    const qsizetype row = next ? state_.rowOfBookmark(*next) : -1;
    if (row >= 0) {
        state_.setSelectedIds({});
        state_.setFocusedId(next);
        state_.setSelectionAnchorId(next);
    }
    QWidget* shown = listArea_->currentWidget();
    if (shown != gallery_ && shown != list_)
        return;
    shown->setFocus(Qt::OtherFocusReason);
    if (row >= 0 && shown == gallery_)
        gallery_->revealRow(int(row));
    else if (row >= 0)
        list_->scrollTo(list_->model()->index(int(row), 0));
}

void MainWindow::refreshListArea()
{
    QWidget* page = nullptr;
    // A library that could not be opened is not an empty one.
    if (state_.libraryError())
        page = libraryError_;
    else if (state_.counts().total == 0)
        page = onboarding_;
    else if (state_.bookmarks().isEmpty())
        page = noResults_;
    else
        page = state_.viewMode() == ViewMode::list ? static_cast<QWidget*>(list_) : gallery_;
    listArea_->setCurrentWidget(page);
}

void MainWindow::refreshViewer()
{
    const bool open = state_.viewer().has_value();
    escape_->setEnabled(!open);
    if (open == viewerOpen_)
        return;
    viewerOpen_ = open;
    if (viewerTransition_) {
        // A new turn: the one playing stops where it is.
        viewerTransition_->hide();
        viewerTransition_->deleteLater();
    }
    const bool animated = Motion::enabled() && isVisible();
    if (open) {
        focusBeforeViewer_ = QApplication::focusWidget();
        // The window as it was, for the viewer to fade in over.
        const QPixmap backdrop = animated ? central_->grab() : QPixmap();
        viewer_->setGeometry(central_->rect());
        viewer_->show();
        viewer_->raise();
        if (animated) {
            // The live viewer waits beneath its own picture, which grows in over the window.
            viewerTransition_ =
                ViewerTransition::play(central_, viewer_->grab(), backdrop, ViewerTransition::Direction::in);
        }
        // The toasts stay above the viewer: what the viewer's actions report must be seen.
        toasts_->raise();
    } else {
        const bool hadFocus = viewer_->hasFocus();
        const QPixmap picture = animated ? viewer_->grab() : QPixmap();
        viewer_->hide();
        if (animated) {
            viewerTransition_ = ViewerTransition::play(central_, picture, QPixmap(), ViewerTransition::Direction::out);
            toasts_->raise();
        }
        if (hadFocus && focusBeforeViewer_)
            focusBeforeViewer_->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::presentSheet(QPointer<QDialog>& slot, bool wanted, const std::function<QDialog*()>& make,
                              const std::function<void()>& reset)
{
    if (wanted && !slot) {
        QDialog* sheet = make();
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        slot = sheet;
        QPointer<QDialog>* where = &slot;
        connect(sheet, &QDialog::finished, this, [sheet, where, reset] {
            // Only the sheet on screen answers for its flag; one already replaced says nothing.
            if (*where != sheet)
                return;
            *where = nullptr;
            reset();
        });
        sheet->open();
    } else if (!wanted && slot) {
        QDialog* sheet = slot;
        slot = nullptr;
        sheet->close();
    }
}

void MainWindow::refreshBriefSheet()
{
    const std::optional<Board>& board = state_.briefBoard();
    // Another board while a brief is on screen: that sheet goes and the new board's comes.
    if (brief_ && board && briefBoardId_ != board->id)
        presentSheet(brief_, false, {}, {});
    briefBoardId_ = board ? std::optional<QString>(board->id) : std::nullopt;
    presentSheet(
        brief_, board.has_value(), [this] { return new BriefSheet(state_, this); },
        [this] { state_.setBriefBoard(std::nullopt); });
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Every showing starts the state; it opens the library only once, and a start that failed is
    // tried again here.
    state_.start();
}

void MainWindow::fitColumns()
{
    // The middle column keeps room for the header with a usable search field: the side columns give
    // way first, the details column before the sidebar, each down to its narrowest.
    const bool sidebar = state_.showSidebar(), inspector = state_.showInspector();
    const int room = central_->width() - (sidebar ? sidebarWidth + 1 : 0) - (inspector ? inspectorWidth + 1 : 0);
    int missing = std::max(0, header_->comfortableWidth() - room);
    const int inspectorGives = inspector ? std::min(missing, inspectorWidth - narrowestInspector) : 0;
    missing -= inspectorGives;
    // The sidebar never so narrow that its library rows are cut.
    const int sidebarNarrowest = std::clamp(sidebar_->narrowestWidth(), narrowestSidebar, sidebarWidth);
    const int sidebarGives = sidebar ? std::min(missing, sidebarWidth - sidebarNarrowest) : 0;
    inspectorColumn_->setSqueeze(inspectorGives);
    sidebarColumn_->setSqueeze(sidebarGives);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == central_ && event->type() == QEvent::Resize) {
        viewer_->setGeometry(central_->rect());
        fitColumns();
    }
    return QMainWindow::eventFilter(watched, event);
}

}   // namespace tallowpin

#include "Views/MainWindow.h"

#include "App/AppState.h"
#include "App/TranslationWorker.h"
#include "Views/Boards/BriefSheet.h"
#include "Views/BulkActionBar.h"
#include "Views/Header/ContentHeader.h"
#include "Views/Sidebar/Sidebar.h"
#include "Views/Boards/NewBoardSheet.h"
#include "Views/Categories/CategoryManagerView.h"
#include "Views/CenteredNotice.h"
#include "Views/Components/PaintedWidget.h"
#include "Views/Inspector/DetailPanel.h"
#include "Views/Library/BookmarkListView.h"
#include "Views/Library/GalleryView.h"
#include "Views/Onboarding/OnboardingView.h"
#include "Views/PaneDivider.h"
#include "Views/SideColumn.h"
#include "Views/Theme.h"
#include "Views/ToastOverlay.h"
#include "Views/Viewer/MediaViewer.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tallowpin {

namespace {

// The window's content, filled with the window background.
class WindowBackground : public PaintedWidget {
public:
    using PaintedWidget::PaintedWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Theme::background().resolve(palette()));
    }
};

} // namespace

MainWindow::MainWindow(AppState& state, QWidget* parent)
    : QMainWindow(parent), state_(state), translationWorker_(new TranslationWorker(state, this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tallowpin"));
    resize(1440, 900);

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
    connect(&state_, &AppState::bookmarksChanged, this, &MainWindow::refreshListArea);
    connect(&state_, &AppState::viewModeChanged, this, &MainWindow::refreshListArea);
    connect(&state_, &AppState::showSidebarChanged, this, [this] { sidebarColumn_->setShown(state_.showSidebar()); });
    connect(&state_, &AppState::showInspectorChanged, this,
            [this] { inspectorColumn_->setShown(state_.showInspector()); });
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
    noResults_ = new CenteredNotice({QStringLiteral("magnifyingglass"), QStringLiteral("No bookmarks match"),
                                     {QStringLiteral("Try different keywords or clear the filters.")}});
    listArea_->addWidget(onboarding_);
    listArea_->addWidget(noResults_);
    // The gallery's spacing (14) and side padding (20) are its own defaults.
    gallery_ = new GalleryView(state_);
    listArea_->addWidget(gallery_);
    list_ = new BookmarkListView(state_);
    listArea_->addWidget(list_);
    header_ = new ContentHeader(state_);
    stack->addWidget(header_);
    stack->addWidget(new PaneDivider(Qt::Horizontal));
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
        connect(shortcut, &QShortcut::activated, this, [this] { state_.deleteSelected(); });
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

void MainWindow::refreshListArea()
{
    QWidget* page = nullptr;
    if (state_.counts().total == 0)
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
    if (open == !viewer_->isHidden())
        return;
    if (open) {
        focusBeforeViewer_ = QApplication::focusWidget();
        viewer_->setGeometry(central_->rect());
        viewer_->show();
        viewer_->raise();
        // The toasts stay above the viewer: what the viewer's actions report must be seen.
        toasts_->raise();
    } else {
        const bool hadFocus = viewer_->hasFocus();
        viewer_->hide();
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

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == central_ && event->type() == QEvent::Resize)
        viewer_->setGeometry(central_->rect());
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tallowpin

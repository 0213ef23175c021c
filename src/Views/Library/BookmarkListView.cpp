#include "Views/Library/BookmarkListView.h"

#include "App/AppState.h"
#include "Views/Components/HelpText.h"
#include "Media/ThumbnailLoader.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/BookmarkRowDelegate.h"
#include "Views/Library/CardParts.h"
#include "Views/Library/KeyboardNavigation.h"
#include "Views/Library/MenuFactory.h"
#include "Views/Motion.h"
#include "Views/Theme.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tallowpin {

BookmarkListView::BookmarkListView(AppState& state, QWidget* parent)
    : BookmarkListView(state, *state.processServices().thumbnails, parent)
{
}

BookmarkListView::BookmarkListView(AppState& state, ThumbnailLoader& loader, QWidget* parent)
    : BookmarkListView(state,
                       *new BookmarkListModel(state, loader, BookmarkRowDelegate::thumbnailPixels,
                                              BookmarkRowDelegate::avatarSize),
                       parent)
{
    // A model of its own goes with the view.
    model_->setParent(this);
}

BookmarkListView::BookmarkListView(AppState& state, BookmarkListModel& model, QWidget* parent)
    : QListView(parent), state_(state)
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    // Rows are as tall as their content (their texts are measured once per width and kept).
    setUniformItemSizes(false);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoScroll(false);

    delegate_ = new BookmarkRowDelegate(state_, this);
    setItemDelegate(delegate_);
    model_ = &model;
    setModel(model_);
    verticalScrollBar()->setSingleStep(int(BookmarkRowDelegate::rowHeight() / 2));

    connect(&state_, &AppState::selectedIdsChanged, this, &BookmarkListView::showStateSelection);
    connect(&state_, &AppState::focusedIdChanged, this, &BookmarkListView::showStateSelection);
    connect(&state_, &AppState::categoriesChanged, viewport(), qOverload<>(&QWidget::update));
    // A post refreshed in place may need another height: the rows are measured again (images alone
    // change no height).
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                const bool imagesOnly = !roles.isEmpty() && std::all_of(roles.begin(), roles.end(), [](int role) {
                    return role == BookmarkListModel::ThumbnailRole || role == BookmarkListModel::AvatarRole;
                });
                if (!imagesOnly) {
                    noteAnchor();
                    scheduleDelayedItemsLayout();
                }
            });
    spin_ = Motion::spinAnimation(
        this,
        [this](double angle) {
            delegate_->setSpinnerAngle(angle);
            turnSpinners();
        },
        CardParts::spinnerStepDegrees);
    showStateSelection();
}

BookmarkListView::~BookmarkListView() = default;

QSet<QString> BookmarkListView::listSelection() const
{
    if (!state_.selectedIds().isEmpty())
        return state_.selectedIds();
    if (state_.focusedId())
        return {*state_.focusedId()};
    return {};
}

void BookmarkListView::showStateSelection()
{
    // The selected row kept on the screen is taken afresh at the next change.
    anchor_.reset();
    const QSet<QString> ids = listSelection();
    // The rows of the ids, found without a walk over the list, joined into runs.
    std::vector<int> rows;
    rows.reserve(std::size_t(ids.size()));
    for (const QString& id : ids) {
        const qsizetype row = state_.rowOfBookmark(id);
        if (row >= 0 && row < model_->rowCount())
            rows.push_back(int(row));
    }
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        selection.select(model_->index(rows[i], 0), model_->index(rows[end - 1], 0));
        i = end;
    }
    showing_ = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The focused row is the list's current row, where its ranges start.
    if (const std::optional<QString>& focus = state_.focusedId()) {
        const qsizetype row = state_.rowOfBookmark(*focus);
        if (row >= 0 && row < model_->rowCount())
            selectionModel()->setCurrentIndex(model_->index(int(row), 0), QItemSelectionModel::NoUpdate);
    }
    showing_ = false;
    viewport()->update();
}

void BookmarkListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QListView::selectionChanged(selected, deselected);
    // Only the user's clicks and keys are written to the state: a change the list makes by itself
    // (a new model, the state's own selection shown) is not.
    if (!showing_ && userInput_ > 0)
        takeListSelection();
}

void BookmarkListView::takeListSelection()
{
    QSet<QString> ids;
    const QList<Bookmark>& posts = state_.bookmarks();
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (row < posts.size())
                ids.insert(posts[row].id);
        }
    }
    if (!state_.selectedIds().isEmpty() || ids.size() > 1) {
        state_.setSelectedIds(ids);
    } else {
        state_.setFocusedId(ids.isEmpty() ? std::nullopt : std::optional<QString>(*ids.begin()));
    }
}

void BookmarkListView::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(viewport());
        painter.fillRect(event->rect(), Theme::background().resolve(this));
    }
    QListView::paintEvent(event);
    // Spinners turn only while one shows, and only with motion on.
    if (Motion::enabled() && spin_->state() != QAbstractAnimation::Running)
        turnSpinners();
}

void BookmarkListView::turnSpinners()
{
    bool any = false;
    const int rows = model_->rowCount();
    const QModelIndex first = indexAt(QPoint(1, 1));
    for (int row = first.isValid() ? first.row() : 0; row < rows; ++row) {
        const QRect rect = visualRect(model_->index(row, 0));
        if (rect.top() > viewport()->height())
            break;
        if (!delegate_->showsSpinner(model_->bookmark(row)))
            continue;
        any = true;
        if (spin_->state() == QAbstractAnimation::Running)
            viewport()->update(rect);
    }
    if (!any || !isVisible() || !Motion::enabled()) {
        spin_->stop();
        return;
    }
    if (spin_->state() != QAbstractAnimation::Running)
        spin_->start();
}

QString BookmarkListView::helpTextAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return QString();
    return delegate_->helpTextAt(QRectF(visualRect(index)), model_->bookmark(index.row()), QPointF(point));
}

bool BookmarkListView::viewportEvent(QEvent* event)
{
    if (showHelpText(event, viewport(), [this](const QPoint& point) { return helpTextAt(point); }))
        return true;
    return QListView::viewportEvent(event);
}

void BookmarkListView::doItemsLayout()
{
    if (!isVisible()) {
        layoutPending_ = true;
        return;
    }
    layoutPending_ = false;
    noteAnchor();
    holding_ = true;
    QListView::doItemsLayout();
    holdAnchor();
    holding_ = false;
}

void BookmarkListView::noteAnchor()
{
    const int rows = model_->rowCount();
    if (anchor_ && anchor_->row < rows && model_->bookmark(anchor_->row).id == anchor_->id)
        return;
    anchor_.reset();
    // Rows that are not laid out (a new list, rows just inserted) have no place to keep.
    const QModelIndex top = indexAt(QPoint(1, 0));
    if (!top.isValid())
        return;
    Anchor anchor;
    anchor.row = top.row();
    anchor.id = model_->bookmark(top.row()).id;
    anchor.y = visualRect(top).top();
    // The focused row when it shows, else the first selected one that shows.
    const QSet<QString> selected = listSelection();
    const int height = viewport()->height();
    for (int row = top.row(); row < rows && !selected.isEmpty(); ++row) {
        const QRect rect = visualRect(model_->index(row, 0));
        if (!rect.isValid() || rect.top() >= height)
            break;
        const QString& id = model_->bookmark(row).id;
        if (!selected.contains(id))
            continue;
        const bool focused = state_.focusedId() == id;
        if (anchor.keptRow < 0 || focused) {
            anchor.keptRow = row;
            anchor.keptId = id;
            anchor.keptShown = std::min(rect.bottom() + 1, height) - std::max(rect.top(), 0);
        }
        if (focused)
            break;
    }
    anchor_ = anchor;
}

void BookmarkListView::holdAnchor()
{
    if (!anchor_)
        return;
    const Anchor& anchor = *anchor_;
    const auto rectOf = [&](int row, const QString& id) {
        return row >= 0 && row < model_->rowCount() && model_->bookmark(row).id == id ? visualRect(model_->index(row, 0))
                                                                                      : QRect();
    };
    const QRect rect = rectOf(anchor.row, anchor.id);
    if (!rect.isValid()) {
        anchor_.reset();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    const bool holding = std::exchange(holding_, true);
    bar->setValue(bar->value() + rect.top() - anchor.y);
    // The selected row that showed comes back by the least scroll.
    if (const QRect kept = rectOf(anchor.keptRow, anchor.keptId); kept.isValid()) {
        const int height = viewport()->height();
        const int wanted = std::min({anchor.keptShown, kept.height(), height});
        const int shown = std::min(kept.bottom() + 1, height) - std::max(kept.top(), 0);
        if (shown < wanted)
            bar->setValue(bar->value() + (kept.top() > 0 ? kept.top() + wanted - height : kept.bottom() + 1 - wanted));
    }
    holding_ = holding;
}

void BookmarkListView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    if (layoutPending_)
        doItemsLayout();
    checkVisibleRows();
}

void BookmarkListView::remeasureRows()
{
    const int width = viewport()->width();
    if (width == measuredWidth_)
        return;
    measuredWidth_ = width;
    delegate_->setRowWidth(width);
    scheduleDelayedItemsLayout();
}

void BookmarkListView::mousePressEvent(QMouseEvent* event)
{
    // A right click leaves the selection as it is; the menu decides what it acts on.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        const Bookmark& post = model_->bookmark(index.row());
        if (!post.media.isEmpty() &&
            BookmarkRowDelegate::thumbnailRect(QRectF(visualRect(index))).contains(event->position())) {
            CardParts::mediaClicked(state_, post, event->modifiers());
            event->accept();
            return;
        }
    }
    const UserInput input(userInput_);
    QListView::mousePressEvent(event);
}

void BookmarkListView::mouseMoveEvent(QMouseEvent* event)
{
    const UserInput input(userInput_);
    QListView::mouseMoveEvent(event);
}

void BookmarkListView::mouseReleaseEvent(QMouseEvent* event)
{
    const UserInput input(userInput_);
    QListView::mouseReleaseEvent(event);
}

void BookmarkListView::keyPressEvent(QKeyEvent* event)
{
    if (KeyboardNavigation::actOnFocused(state_, *event) || moveByKey(*event))
        return event->accept();
    const UserInput input(userInput_);
    QListView::keyPressEvent(event);
}

bool BookmarkListView::moveByKey(const QKeyEvent& event)
{
    using KeyboardNavigation::Step;
    const std::optional<Step> step = KeyboardNavigation::stepFor(event.key(), event.modifiers());
    const int rows = model_->rowCount();
    if (!step || state_.viewer() || rows == 0)
        return false;
    const qsizetype focused = state_.focusedId() ? state_.rowOfBookmark(*state_.focusedId()) : -1;
    int target = -1;
    if (focused < 0 || focused >= rows) {
        // Nothing focused: Home and End go to the ends, the other keys to the first row on the screen.
        const QModelIndex first = indexAt(QPoint(1, 1));
        target = KeyboardNavigation::listTarget(-1, rows, *step, -1);
        if (*step != Step::home && *step != Step::end)
            target = first.isValid() ? first.row() : 0;
    } else {
        int pageRow = -1;
        if (*step == Step::pageUp || *step == Step::pageDown) {
            // The row a screen above or below the focused one's top, else the first or the last.
            const int height = viewport()->height();
            const QRect current = visualRect(model_->index(int(focused), 0));
            const int y = current.top() + (*step == Step::pageDown ? height : -height);
            const QModelIndex there = indexAt(QPoint(1, y));
            pageRow = there.isValid() ? there.row() : (*step == Step::pageDown ? rows - 1 : 0);
            // At least one row, however tall the focused one.
            if (pageRow == focused)
                pageRow = int(focused) + (*step == Step::pageDown ? 1 : -1);
        }
        target = KeyboardNavigation::listTarget(int(focused), rows, *step, pageRow);
    }
    if (target >= 0) {
        KeyboardNavigation::moveTo(state_, target, event.modifiers());
        scrollTo(model_->index(target, 0));
    }
    return true;
}

void BookmarkListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    const Bookmark& post = model_->bookmark(index.row());
    // The thumbnail's clicks are its own.
    if (!post.media.isEmpty() && BookmarkRowDelegate::thumbnailRect(QRectF(visualRect(index))).contains(event->position()))
        return;
    state_.openInX(post);
}

std::unique_ptr<QMenu> BookmarkListView::contextMenuAt(const QPoint& point)
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return nullptr;
    const Bookmark& clicked = model_->bookmark(index.row());
    // The rows a right click applies to: the list's selection when it holds the clicked row.
    const QSet<QString> shown = listSelection();
    const QSet<QString> ids = shown.contains(clicked.id) ? shown : QSet<QString>{clicked.id};
    if (ids.size() >= 2)
        return MenuFactory::bulkMenu(state_, this);
    return MenuFactory::bookmarkMenu(state_, clicked, this);
}

void BookmarkListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The viewport's events arrive here in its own coordinates.
    std::unique_ptr<QMenu> menu = contextMenuAt(event->pos());
    if (menu)
        menu->exec(event->globalPos());
}

void BookmarkListView::reset()
{
    // A new list keeps the offset in points; it has no row to keep in its place.
    anchor_.reset();
    QListView::reset();
    visibleTail_.clear();
    showStateSelection();
    checkVisibleRows();
}

void BookmarkListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    // Appended rows may be in the selection already (select all, a similarity search).
    if (!listSelection().isEmpty())
        showStateSelection();
    checkVisibleRows();
}

void BookmarkListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // A scroll of the user's lets go of the row kept in place.
    if (dy != 0 && !holding_)
        anchor_.reset();
    checkVisibleRows();
}

void BookmarkListView::resizeEvent(QResizeEvent* event)
{
    // The row at the top at the size before, held once the rows are laid out at the new one.
    if (isVisible())
        noteAnchor();
    const bool holding = std::exchange(holding_, true);
    QListView::resizeEvent(event);
    holding_ = holding;
    remeasureRows();
    checkVisibleRows();
}

void BookmarkListView::checkVisibleRows()
{
    // Rows of a hidden list are not in view; it looks again once it shows.
    if (!isVisible())
        return;
    const int rows = model_->rowCount();
    if (rows == 0) {
        visibleTail_.clear();
        return;
    }
    // Rows differ in height: the first and last visible ones are found where they are drawn.
    const QModelIndex top = indexAt(QPoint(1, 0));
    const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : rows - 1;
    const int tailStart = std::max(first, rows - AppState::prefetchWindow);
    std::vector<int> tail;
    for (int row = tailStart; row <= last; ++row)
        tail.push_back(row);
    std::vector<int> appeared;
    std::set_difference(tail.begin(), tail.end(), visibleTail_.begin(), visibleTail_.end(), std::back_inserter(appeared));
    visibleTail_ = std::move(tail);
    for (int row : appeared)
        state_.loadMoreIfNeeded(model_->bookmark(row));
}

} // namespace tallowpin

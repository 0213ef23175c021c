#include "Views/Library/BookmarkListView.h"

#include "App/AppState.h"
#include "App/PostActions.h"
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
#include <QCursor>
#include <QHoverEvent>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tallowpin {

BookmarkListView::BookmarkListView(AppState& state, QWidget* parent)
    : BookmarkListView(state, *state.viewServices().thumbnails, parent)
{}

BookmarkListView::BookmarkListView(AppState& state, ThumbnailLoader& loader, QWidget* parent)
    : BookmarkListView(
        state,
        *new BookmarkListModel(state, loader, BookmarkRowDelegate::thumbnailPixels, BookmarkRowDelegate::avatarSize),
        parent)
{
    // A model of its own goes with the view.
    model_->setParent(this);
}

BookmarkListView::BookmarkListView(AppState& state, BookmarkListModel& model, QWidget* parent)
    : QAbstractItemView(parent), state_(state)
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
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

bool BookmarkListView::inListSelection(const QString& id) const
{
    if (!state_.selectedIds().isEmpty())
        return state_.selectedIds().contains(id);
    return state_.focusedId() == id;
}

qsizetype BookmarkListView::listSelectionSize() const
{
    if (!state_.selectedIds().isEmpty())
        return state_.selectedIds().size();
    return state_.focusedId() ? 1 : 0;
}

namespace {

// Ranges of rows from `first` to `last` whose posts are in `ids`, added to `selection`: a few ids are
// found by their rows, many by a walk over the rows that stops once every id was found.
void selectRowsOf(const QSet<QString>& ids, const AppState& state, const QAbstractItemModel& model, int first, int last,
                  QItemSelection& selection)
{
    if (ids.isEmpty() || first > last)
        return;
    if (ids.size() < last - first + 1) {
        std::vector<int> rows;
        rows.reserve(std::size_t(ids.size()));
        for (const QString& id : ids) {
            const qsizetype row = state.rowOfBookmark(id);
            if (row >= first && row <= last)
                rows.push_back(int(row));
        }
        std::sort(rows.begin(), rows.end());
        for (std::size_t i = 0; i < rows.size();) {
            std::size_t end = i + 1;
            while (end < rows.size() && rows[end] == rows[end - 1] + 1)
                ++end;
            selection.select(model.index(rows[i], 0), model.index(rows[end - 1], 0));
            i = end;
        }
        return;
    }
    const QList<Bookmark>& posts = state.bookmarks();
    int runStart = -1;
    qsizetype found = 0;
    for (int row = first; row <= last + 1 && (found < ids.size() || runStart >= 0); ++row) {
        const bool in = row <= last && found < ids.size() && ids.contains(posts[row].id);
        if (in && runStart < 0)
            runStart = row;
        if (!in && runStart >= 0) {
            selection.select(model.index(runStart, 0), model.index(row - 1, 0));
            found += row - runStart;
            runStart = -1;
        }
    }
}

// The same for the list's selection: the state's, else its focused post. A selection of the first
// loaded rows is one range; a row past them is selected only when it loads one of their posts again.
void selectListRows(const AppState& state, const QAbstractItemModel& model, int first, int last,
                    QItemSelection& selection)
{
    const SelectedIds& ids = state.selectedIds();
    if (ids.isEmpty()) {
        if (state.focusedId())
            selectRowsOf({*state.focusedId()}, state, model, first, last, selection);
        return;
    }
    const qsizetype prefix = ids.firstRows();
    if (prefix < 0) {
        selectRowsOf(ids.ids(), state, model, first, last, selection);
        return;
    }
    const int end = int(std::min<qsizetype>(prefix - 1, last));
    if (first <= end)
        selection.select(model.index(first, 0), model.index(end, 0));
    const QList<Bookmark>& posts = state.bookmarks();
    for (int row = std::max(first, int(prefix)); row <= last; ++row) {
        if (ids.contains(posts[row].id))
            selection.select(model.index(row, 0), model.index(row, 0));
    }
}

}   // namespace

int BookmarkListView::rowCount() const
{
    return model_ ? model_->rowCount() : 0;
}

void BookmarkListView::showStateSelection()
{
    // A hidden list shows the selection once it shows.
    if (!isVisible()) {
        selectionStale_ = true;
        return;
    }
    selectionStale_ = false;
    QItemSelection selection;
    const int rows = rowCount();
    selectListRows(state_, *model_, 0, rows - 1, selection);
    showing_ = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The focused row is the list's current row, where its ranges start.
    if (const std::optional<QString>& focus = state_.focusedId()) {
        const qsizetype row = state_.rowOfBookmark(*focus);
        if (row >= 0 && row < rows)
            selectionModel()->setCurrentIndex(model_->index(int(row), 0), QItemSelectionModel::NoUpdate);
    }
    showing_ = false;
    // The selected row kept on the screen is taken afresh from the screen as it stands.
    if (kept_ && !stale_)
        keepSelectionOf(*kept_);
    viewport()->update();
}

void BookmarkListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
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

// ---- the rows' layout ----

bool BookmarkListView::isRowMeasured(int row) const
{
    return !stale_ && row >= 0 && std::size_t(row) < measured_.size() && measured_[std::size_t(row)] != 0;
}

void BookmarkListView::layOutRows(Anchor keep)
{
    const int width = viewport()->width();
    laidOutWidth_ = width;
    delegate_->setRowWidth(width);
    const int count = rowCount();
    // One pass over the posts from their data alone; the rows near the screen are measured below.
    const ColumnStack::Fill fill = rows_.refill(std::size_t(count));
    const QList<Bookmark>& posts = state_.bookmarks();
    for (int row = 0; row < count; ++row) {
        fill.rows[row] = row;
        fill.heights[row] = delegate_->estimatedRowHeight(posts[row], width);
    }
    rows_.refilled(std::size_t(count));
    measured_.assign(std::size_t(count), 0);
    measuredCount_ = 0;
    stale_ = false;
    updateGeometries();
    if (keep.row >= 0 && keep.row < count) {
        measureRow(std::size_t(keep.row));
        updateGeometries();
        const int height = int(rows_.height(std::size_t(keep.row)));
        setOffsetQuietly(int(rows_.top(std::size_t(keep.row))) + std::clamp(keep.into, 0, std::max(0, height - 1)));
        // Held until the user scrolls or a new list comes: a clamp near the end lets go of nothing.
        kept_ = keep;
        measureNearScreen();
        holdSelection(keep);
    } else {
        kept_.reset();
        measureNearScreen();
    }
    viewport()->update();
}

void BookmarkListView::keepSelectionOf(Anchor& anchor) const
{
    anchor.keptId.clear();
    anchor.keptShown = 0;
    if (stale_ || rows_.empty() || listSelectionSize() == 0)
        return;
    // The focused row when it shows, else the first selected one that shows.
    const int offset = verticalOffset();
    const int screen = viewport()->height();
    const std::size_t count = std::min(rows_.size(), std::size_t(rowCount()));
    for (std::size_t row = rows_.firstEndingBelow(offset); row < count && rows_.top(row) < offset + screen; ++row) {
        const QString& id = model_->bookmark(int(row)).id;
        if (!inListSelection(id))
            continue;
        const bool focused = state_.focusedId() == id;
        if (anchor.keptId.isEmpty() || focused) {
            const int top = int(rows_.top(row)) - offset;
            anchor.keptId = id;
            anchor.keptShown = std::min(top + int(rows_.height(row)), screen) - std::max(top, 0);
        }
        if (focused)
            break;
    }
}

void BookmarkListView::holdSelection(const Anchor& anchor)
{
    if (anchor.keptId.isEmpty())
        return;
    const qsizetype found = state_.rowOfBookmark(anchor.keptId);
    if (found < 0 || found >= rowCount() || std::size_t(found) >= rows_.size())
        return;
    const std::size_t row = std::size_t(found);
    if (measureRow(row))
        updateGeometries();
    // The selected row that showed comes back by the least scroll.
    const int screen = viewport()->height();
    const int offset = verticalOffset();
    const int top = int(rows_.top(row)) - offset;
    const int height = int(rows_.height(row));
    const int wanted = std::min({anchor.keptShown, height, screen});
    const int shown = std::min(top + height, screen) - std::max(top, 0);
    if (shown >= wanted)
        return;
    setOffsetQuietly(offset + (top > 0 ? top + wanted - screen : top + height - wanted));
    measureNearScreen();
}

bool BookmarkListView::measureRow(std::size_t row)
{
    if (measured_[row])
        return false;
    measured_[row] = 1;
    ++measuredCount_;
    const double height = delegate_->rowHeight(state_.bookmarks().at(qsizetype(row)), laidOutWidth_);
    if (height == rows_.height(row))
        return false;
    rows_.setHeight(row, height);
    return true;
}

bool BookmarkListView::measureNearScreen()
{
    if (stale_ || rows_.empty())
        return false;
    const int height = viewport()->height();
    const int offset = verticalOffset();
    const std::size_t first = rows_.firstEndingBelow(offset);
    bool changed = false;
    // Half a screen above: what these rows gain or lose moves the view by as much, so the screen
    // shows what it showed.
    double gained = 0;
    for (std::size_t row = rows_.firstEndingBelow(std::max(0, offset - height / 2)); row < first; ++row) {
        const double before = rows_.height(row);
        if (measureRow(row)) {
            gained += rows_.height(row) - before;
            changed = true;
        }
    }
    // The screen and half a screen below it.
    const double bottom = offset + gained + 1.5 * height;
    for (std::size_t row = first; row < rows_.size() && rows_.top(row) < bottom; ++row)
        changed = measureRow(row) || changed;
    if (changed)
        updateGeometries();
    if (gained != 0)
        setOffsetQuietly(offset + int(gained));
    return changed;
}

BookmarkListView::Anchor BookmarkListView::topAnchor() const
{
    const int count = rowCount();
    // The row held since the last change, found by its post wherever it stands now.
    if (kept_) {
        const qsizetype row = state_.rowOfBookmark(kept_->id);
        if (row >= 0 && row < count) {
            Anchor anchor = *kept_;
            anchor.row = int(row);
            return anchor;
        }
    }
    if (stale_ || rows_.empty())
        return {};
    const int offset = verticalOffset();
    const std::size_t row = rows_.firstEndingBelow(offset);
    if (row >= rows_.size() || int(row) >= count)
        return {};
    Anchor anchor;
    anchor.row = int(row);
    anchor.id = model_->bookmark(int(row)).id;
    anchor.into = offset - int(rows_.top(row));
    keepSelectionOf(anchor);
    return anchor;
}

void BookmarkListView::setOffsetQuietly(int value)
{
    quietScroll_ = true;
    verticalScrollBar()->setValue(value);
    quietScroll_ = false;
}

void BookmarkListView::updateGeometries()
{
    // A hidden list keeps its scroll range (and offset) until it lays its rows out again.
    // A range that clamps the offset is no scroll of the user's.
    const UserInput holding(holding_);
    if (!stale_) {
        const int height = viewport()->height();
        verticalScrollBar()->setPageStep(height);
        verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(rows_.bottom())) - height));
    }
    QAbstractItemView::updateGeometries();
}

void BookmarkListView::doItemsLayout()
{
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    if (stale_ || laidOutWidth_ != viewport()->width())
        layOutRows(topAnchor());
    QAbstractItemView::doItemsLayout();
}

int BookmarkListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QRect BookmarkListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || stale_ || std::size_t(index.row()) >= rows_.size())
        return QRect();
    const std::size_t row = std::size_t(index.row());
    return QRect(0, int(rows_.top(row)) - verticalOffset(), viewport()->width(), int(rows_.height(row)));
}

QModelIndex BookmarkListView::indexAt(const QPoint& point) const
{
    if (stale_ || rows_.empty())
        return QModelIndex();
    const double y = point.y() + verticalOffset();
    if (y < 0 || y >= rows_.bottom())
        return QModelIndex();
    return model_->index(int(rows_.firstEndingBelow(y)), 0);
}

void BookmarkListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || stale_ || std::size_t(index.row()) >= rows_.size())
        return;
    const std::size_t row = std::size_t(index.row());
    if (measureRow(row))
        updateGeometries();
    const int top = int(rows_.top(row));
    const int height = int(rows_.height(row));
    const int screen = viewport()->height();
    const int offset = verticalOffset();
    int value = offset;
    switch (hint) {
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + height - screen;
        break;
    case PositionAtCenter:
        value = top - (screen - height) / 2;
        break;
    case EnsureVisible:
        if (top < offset)
            value = top;
        else if (top + height > offset + screen)
            value = std::min(top, top + height - screen);
        break;
    }
    verticalScrollBar()->setValue(value);
}

QModelIndex BookmarkListView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    // The keys that move go through KeyboardNavigation (keyPressEvent), as the gallery's do.
    return QModelIndex();
}

void BookmarkListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    QItemSelection selection;
    if (!stale_ && !rows_.empty()) {
        const int offset = verticalOffset();
        const double top = std::max(0, rect.top() + offset);
        const double bottom = rect.bottom() + offset;
        if (bottom >= 0 && top < rows_.bottom()) {
            const int first = int(rows_.firstEndingBelow(top));
            const int last = std::min(int(rows_.size()) - 1, int(rows_.firstEndingBelow(bottom)));
            selection.select(model_->index(first, 0), model_->index(last, 0));
        }
    }
    selectionModel()->select(selection, command);
}

QRegion BookmarkListView::visualRegionForSelection(const QItemSelection& selection) const
{
    // Only the rows on the screen: a selection of every row is one range, not a rectangle a row.
    QRegion region;
    if (stale_ || rows_.empty())
        return region;
    const int offset = verticalOffset();
    const int first = int(rows_.firstEndingBelow(offset));
    const int last = std::min(int(rows_.size()) - 1, int(rows_.firstEndingBelow(offset + viewport()->height())));
    for (const QItemSelectionRange& range : selection) {
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top > bottom)
            continue;
        const int y = int(rows_.top(std::size_t(top)));
        const int end = int(rows_.top(std::size_t(bottom)) + rows_.height(std::size_t(bottom)));
        region += QRect(0, y - offset, viewport()->width(), end - y);
    }
    return region;
}

// ---- painting ----

void BookmarkListView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), Theme::background().resolve(this));
    if (!stale_ && !rows_.empty()) {
        // The rows on the screen were measured before they came (a scroll, a new list, a new
        // width); one that was not is measured now, and the screen painted again below it.
        const int offset = verticalOffset();
        const int screen = viewport()->height();
        bool moved = false;
        for (std::size_t row = rows_.firstEndingBelow(offset); row < rows_.size() && rows_.top(row) < offset + screen;
             ++row)
            moved = measureRow(row) || moved;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QStyle::State base =
            option.state & ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
        const QRect area = event->rect();
        const QItemSelectionModel* selection = selectionModel();
        for (std::size_t row = rows_.firstEndingBelow(offset + area.top()); row < rows_.size(); ++row) {
            const QModelIndex index = model_->index(int(row), 0);
            const QRect rect = visualRect(index);
            if (rect.top() > area.bottom())
                break;
            option.rect = rect;
            option.state = base;
            if (selection->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (int(row) == hovered_)
                option.state |= QStyle::State_MouseOver;
            delegate_->paint(&painter, option, index);
        }
        if (moved) {
            updateGeometries();
            viewport()->update();
        }
    }
    // Spinners turn only while one shows, and only with motion on.
    if (Motion::enabled() && spin_->state() != QAbstractAnimation::Running)
        turnSpinners();
}

void BookmarkListView::turnSpinners()
{
    bool any = false;
    const int rows = rowCount();
    const QModelIndex first = indexAt(QPoint(1, 1));
    for (int row = first.isValid() ? first.row() : 0; row < rows && !stale_; ++row) {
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

void BookmarkListView::setHovered(int row)
{
    if (row == hovered_)
        return;
    for (int changed : {hovered_, row}) {
        if (changed >= 0 && changed < rowCount())
            viewport()->update(visualRect(model_->index(changed, 0)));
    }
    hovered_ = row;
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
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        setHovered(indexAt(static_cast<QHoverEvent*>(event)->position().toPoint()).row());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        setHovered(-1);
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void BookmarkListView::showEvent(QShowEvent* event)
{
    QAbstractItemView::showEvent(event);
    if (stale_ || laidOutWidth_ != viewport()->width())
        layOutRows(topAnchor());
    else if (measureNearScreen())
        viewport()->update();
    if (selectionStale_)
        showStateSelection();
    checkVisibleRows();
}

void BookmarkListView::hideEvent(QHideEvent* event)
{
    // The first visible row stays at the top when the list shows again.
    if (const Anchor anchor = topAnchor(); anchor.row >= 0)
        kept_ = anchor;
    QAbstractItemView::hideEvent(event);
}

// ---- input ----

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
        if (!post.media.isEmpty()
            && BookmarkRowDelegate::thumbnailRect(QRectF(visualRect(index))).contains(event->position())) {
            CardParts::mediaClicked(state_, post, event->modifiers());
            event->accept();
            return;
        }
    }
    const UserInput input(userInput_);
    QAbstractItemView::mousePressEvent(event);
}

void BookmarkListView::mouseMoveEvent(QMouseEvent* event)
{
    const UserInput input(userInput_);
    QAbstractItemView::mouseMoveEvent(event);
}

void BookmarkListView::mouseReleaseEvent(QMouseEvent* event)
{
    const UserInput input(userInput_);
    QAbstractItemView::mouseReleaseEvent(event);
}

void BookmarkListView::keyPressEvent(QKeyEvent* event)
{
    if (KeyboardNavigation::actOnFocused(state_, *event) || moveByKey(*event))
        return event->accept();
    const UserInput input(userInput_);
    QAbstractItemView::keyPressEvent(event);
}

bool BookmarkListView::moveByKey(const QKeyEvent& event)
{
    using KeyboardNavigation::Step;
    const std::optional<Step> step = KeyboardNavigation::stepFor(event.key(), event.modifiers());
    const int rows = rowCount();
    if (!step || state_.viewer() || rows == 0)
        return false;
    if (stale_)
        return true;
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
            // The row a screen above or below the focused one's top, else the first or the last; at
            // least one row, however tall the focused one.
            const double page = viewport()->height();
            const double top = rows_.top(std::size_t(focused));
            pageRow = *step == Step::pageDown ? std::min(rows - 1, int(rows_.firstEndingBelow(top + page)))
                                              : int(rows_.firstEndingBelow(std::max(0.0, top - page)));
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
    if (!post.media.isEmpty()
        && BookmarkRowDelegate::thumbnailRect(QRectF(visualRect(index))).contains(event->position()))
        return;
    state_.posts().openInX(post);
}

std::unique_ptr<QMenu> BookmarkListView::contextMenuAt(const QPoint& point)
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return nullptr;
    const Bookmark& clicked = model_->bookmark(index.row());
    // The rows a right click applies to: the list's selection when it holds the clicked row.
    const qsizetype applies = inListSelection(clicked.id) ? listSelectionSize() : 1;
    if (applies >= 2)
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

// ---- the model's changes ----

void BookmarkListView::reset()
{
    QAbstractItemView::reset();
    visibleTail_.clear();
    hovered_ = -1;
    // A new list: its rows are other posts, so none is kept at the top.
    kept_.reset();
    stale_ = true;
    if (isVisible())
        layOutRows({});
    showStateSelection();
    checkVisibleRows();
}

void BookmarkListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent.isValid())
        return;
    if (stale_ || !isVisible()) {
        stale_ = true;
        selectionStale_ = selectionStale_ || listSelectionSize() > 0;
        return;
    }
    if (std::size_t(start) != rows_.size()) {
        layOutRows(topAnchor());
    } else {
        // The new rows go below the last at their estimates; those near the screen are measured.
        rows_.reserve(std::size_t(std::max(end + 1, state_.totalMatching())));
        const QList<Bookmark>& posts = state_.bookmarks();
        for (int row = start; row <= end; ++row) {
            rows_.append(row, delegate_->estimatedRowHeight(posts[row], laidOutWidth_));
            measured_.push_back(0);
        }
        measureNearScreen();
        updateGeometries();
        const int from = int(rows_.top(std::size_t(start))) - verticalOffset();
        if (from < viewport()->height())
            viewport()->update(QRect(0, std::max(0, from - 1), viewport()->width(), viewport()->height()));
    }
    // Appended rows may be in the selection already (select all, a similarity search).
    if (listSelectionSize() > 0) {
        QItemSelection selection;
        selectListRows(state_, *model_, start, end, selection);
        showing_ = true;
        selectionModel()->select(selection, QItemSelectionModel::Select);
        showing_ = false;
    }
    checkVisibleRows();
}

void BookmarkListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // Laid out again once the rows are gone (the base view lays the list out on its next turn).
    stale_ = true;
    hovered_ = -1;
}

void BookmarkListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    // Images alone change no height.
    const bool imagesOnly = !roles.isEmpty() && std::all_of(roles.begin(), roles.end(), [](int role) {
        return role == BookmarkListModel::ThumbnailRole || role == BookmarkListModel::AvatarRole;
    });
    if (imagesOnly || stale_ || !topLeft.isValid() || !bottomRight.isValid())
        return;
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    const int first = std::max(0, topLeft.row());
    const int last = std::min(bottomRight.row(), int(rows_.size()) - 1);
    if (last - first > 64) {
        layOutRows(topAnchor());
        return;
    }
    // A post refreshed in place may need another height: it goes back to its estimate, and is
    // measured again when it is near the screen; a row above the screen moves the view by its change.
    const int offset = verticalOffset();
    double gained = 0;
    const QList<Bookmark>& posts = state_.bookmarks();
    for (int row = first; row <= last; ++row) {
        const std::size_t at = std::size_t(row);
        const bool above = rows_.top(at) + rows_.height(at) <= offset;
        const double before = rows_.height(at);
        if (measured_[at]) {
            measured_[at] = 0;
            --measuredCount_;
        }
        rows_.setHeight(at, delegate_->estimatedRowHeight(posts[row], laidOutWidth_));
        if (above)
            gained += rows_.height(at) - before;
    }
    updateGeometries();
    if (gained != 0)
        setOffsetQuietly(offset + int(gained));
    measureNearScreen();
    viewport()->update();
}

void BookmarkListView::scrollContentsBy(int dx, int dy)
{
    // The rows above the screen grew or shrank by this much: what is on the screen stays.
    if (quietScroll_)
        return;
    // A scroll of the user's (a wheel, the bar, a key) lets go of the row held at the top.
    if (dy != 0 && holding_ == 0)
        kept_.reset();
    QAbstractItemView::scrollContentsBy(dx, dy);
    if (measureNearScreen())
        viewport()->update();
    if (viewport()->underMouse())
        setHovered(indexAt(viewport()->mapFromGlobal(QCursor::pos())).row());
    checkVisibleRows();
}

void BookmarkListView::resizeEvent(QResizeEvent* event)
{
    const Anchor anchor = topAnchor();
    {
        const UserInput holding(holding_);
        QAbstractItemView::resizeEvent(event);
    }
    if (!stale_ && isVisible()) {
        // A new width measures the rows again; the first visible row stays at the top.
        if (viewport()->width() != laidOutWidth_)
            layOutRows(anchor);
        else if (measureNearScreen())
            viewport()->update();
    }
    checkVisibleRows();
}

void BookmarkListView::checkVisibleRows()
{
    // Rows of a hidden list are not in view; it looks again once it shows.
    if (!isVisible() || stale_)
        return;
    const int rows = rowCount();
    if (rows == 0) {
        visibleTail_.clear();
        return;
    }
    const QModelIndex top = indexAt(QPoint(1, 0));
    const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : rows - 1;
    const int tailStart = std::max(first, rows - AppState::prefetchWindow);
    std::vector<int> tail;
    for (int row = tailStart; row <= last; ++row)
        tail.push_back(row);
    std::vector<int> appeared;
    std::set_difference(tail.begin(), tail.end(), visibleTail_.begin(), visibleTail_.end(),
                        std::back_inserter(appeared));
    visibleTail_ = std::move(tail);
    for (int row : appeared)
        state_.loadMoreIfNeeded(model_->bookmark(row));
}

}   // namespace tallowpin

#include "Views/Library/GalleryView.h"

#include "App/AppState.h"
#include "Views/Components/HelpText.h"
#include "Views/Components/KeptGrooveStyle.h"
#include "Media/ThumbnailLoader.h"
#include "Views/Library/BookmarkCardDelegate.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/CardGeometry.h"
#include "Views/Library/CardParts.h"
#include "Views/Library/GalleryImages.h"
#include "Views/Library/GalleryPointer.h"
#include "Views/Library/GalleryTextsAhead.h"
#include "Views/Library/KeyboardNavigation.h"
#include "Views/Motion.h"
#include "Views/Theme.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace tallowpin {

namespace {

// A height rounded to whole points, as std::round gives it (halves away from zero), without a call
// for the heights a card can have.
double wholePoints(double height)
{
    if (!(height >= 0 && height < 1e15))
        return std::round(height);
    // The fraction is exact below 2^52; adding the comparison's 0 or 1 keeps the choice out of a
    // jump, which fractions of no pattern would mispredict half the time.
    const double whole = double(static_cast<long long>(height));
    return whole + double(height - whole >= 0.5);
}

}   // namespace

QList<QRect> GalleryView::tallParts(const QRegion& region)
{
    // A region keeps its rectangles in bands from the top, each band's from the left; a column's
    // part that several bands cut is joined again where the same edges continue.
    QList<QRect> parts;
    for (const QRect& rect : region) {
        auto above = std::find_if(parts.begin(), parts.end(), [&](const QRect& part) {
            return part.left() == rect.left() && part.right() == rect.right() && part.bottom() + 1 == rect.top();
        });
        if (above != parts.end())
            above->setBottom(rect.bottom());
        else
            parts.append(rect);
    }
    return parts;
}

GalleryView::GalleryView(AppState& state, QWidget* parent)
    : GalleryView(state, *state.viewServices().thumbnails, parent)
{}

GalleryView::GalleryView(AppState& state, ThumbnailLoader& loader, QWidget* parent)
    : GalleryView(
        state, *new BookmarkListModel(state, loader, BookmarkCardDelegate::thumbnailPixels, CardGeometry::avatarSize),
        parent)
{
    // A model of its own goes with the view.
    model_->setParent(this);
}

GalleryView::GalleryView(AppState& state, BookmarkListModel& model, QWidget* parent)
    : QAbstractItemView(parent), state_(state)
{
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    // The handle moves at every page that comes in; the groove under it is drawn once for its size.
    verticalScrollBar()->setStyle(KeptGrooveStyle::instance());
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The paint fills every rectangle it is given with the background, so the window beneath is not
    // painted first each time the gallery is (every frame of a new width).
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_Hover, false);

    delegate_ = new BookmarkCardDelegate(state_, this);
    setItemDelegate(delegate_);
    model_ = &model;
    // The rooms are there before the model is set: setting it resets the view.
    pointer_ = std::make_unique<GalleryPointer>(state_, *this);
    connect(pointer_.get(), &GalleryPointer::cardChanged, this, &GalleryView::updateRow);
    connect(pointer_.get(), &GalleryPointer::circlesChanged, this, [this] { viewport()->update(); });
    images_ = std::make_unique<GalleryImages>(*this);
    connect(images_.get(), &GalleryImages::cardChanged, this, &GalleryView::updateRow);
    connect(images_.get(), &GalleryImages::settled, this, [this] {
        // The width has stayed: the cards just below the screen take their drawn heights too.
        if (measureVisible())
            updateGeometries();
        viewport()->update();
    });
    textsAhead_ = std::make_unique<GalleryTextsAhead>(*this);
    setModel(model_);

    spin_ = Motion::spinAnimation(
        this,
        [this](double angle) {
            delegate_->setSpinnerAngle(angle);
            updateSpinners();
        },
        CardParts::spinnerStepDegrees);

    // The selection and the categories change how cards look, not where they are.
    const auto repaint = [this] { viewport()->update(); };
    connect(model_, &BookmarkListModel::marksChanged, this, repaint);
    connect(&state_, &AppState::selectedIdsChanged, this, [this] {
        // Cards without media make room for the circles while they show: the heights change when a
        // selection begins or ends (the columns stay), and the first visible post stays where it was.
        // The card a click just selected stays under the pointer.
        const bool shown = delegate_->circlesShown();
        // A hidden gallery (the list is showing) lays its cards out for the circles once it shows.
        if (shown != laidOutWithCircles_ && isVisible()) {
            Anchor anchor = anchorNow();
            keepSelectionOf(anchor);
            pointer_->fadeCircles(shown);
            relayout(false, anchor);
        } else if (anchor_) {
            keepSelectionOf(*anchor_);
        }
    });
    connect(&state_, &AppState::focusedIdChanged, this, [this] {
        if (anchor_)
            keepSelectionOf(*anchor_);
    });
    connect(&state_, &AppState::categoriesChanged, this, repaint);
    connect(&state_, &AppState::roomForWholeListWanted, this, [this] { reserveForList(state_.totalMatching()); });
    relayout();
}

GalleryView::~GalleryView() = default;

// ---- layout ----

double GalleryView::columnX(int column) const
{
    // Cards sit on whole pixels, so their edges stay crisp and their surfaces can be drawn from slices.
    return std::round(GalleryLayout::horizontalPadding + column * (columnWidth_ + GalleryLayout::spacing));
}

double GalleryView::contentHeight() const
{
    if (placements_.empty())
        return 0;
    double bottom = 0;
    for (const ColumnStack& stack : stacks_)
        bottom = std::max(bottom, stack.bottom());
    return GalleryLayout::verticalPadding + bottom + GalleryLayout::verticalPadding;
}

int GalleryView::columnOf(int row) const
{
    return row >= 0 && std::size_t(row) < placements_.size() ? placements_[std::size_t(row)].column() : -1;
}

bool GalleryView::isMeasured(int row) const
{
    return row >= 0 && std::size_t(row) < placements_.size() && placements_[std::size_t(row)].measured();
}

double GalleryView::measuredWidth() const
{
    // The gallery's own width, the scroll bar's strip included: the bar lies within the side padding,
    // so it never takes a column away.
    return width();
}

void GalleryView::relayout(bool reread, const std::optional<Anchor>& anchor)
{
    const double width = measuredWidth();
    const double available = GalleryLayout::availableWidth(width);
    columns_ = GalleryLayout::columnCount(available);
    columnWidth_ = std::max(1.0, GalleryLayout::columnWidth(available, columns_));
    cardWidth_ = std::max(1.0, std::floor(columnWidth_));
    layoutWidth_ = width;
    laidOutWithCircles_ = delegate_->circlesShown();
    estimates_ = GalleryLayout::Columns(columns_);
    const int rows = model_->rowCount();
    if (reread || facts_.size() != std::size_t(rows))
        facts_.clear();
    // The columns keep their memory from one layout to the next: a fresh block of this size is
    // untouched memory, and touching it page by page cost as much as the pass itself.
    // A column given up when the count falls waits with its memory for the count to rise again.
    while (stacks_.size() > std::size_t(columns_)) {
        spareStacks_.push_back(std::move(stacks_.back()));
        stacks_.pop_back();
    }
    while (stacks_.size() < std::size_t(columns_)) {
        if (spareStacks_.empty()) {
            stacks_.emplace_back(GalleryLayout::spacing);
        } else {
            stacks_.push_back(std::move(spareStacks_.back()));
            spareStacks_.pop_back();
        }
    }
    measuredPrefix_.assign(std::size_t(columns_), 0);
    visibleTail_.clear();
    // Every placement is written below: the list keeps its size and memory from the last layout.
    placements_.resize(std::size_t(rows));
    facts_.reserve(std::size_t(rows));
    // One pass over the posts from their facts alone, each column's running sums built once at its
    // end; only the cards near the screen are measured.
    for (int row = int(facts_.size()); row < rows; ++row)
        facts_.append(GalleryLayout::cardFacts(model_->bookmark(row)));
    facts_.estimatedHeights(columnWidth_, estimateScratch_);
    // Each card is filed in its column as the placement chooses it, in the same pass: its placement,
    // its row in the column's list and its height there, its estimate in whole points until it is
    // measured (so cards stay on pixels).
    std::array<ColumnStack::Fill, GalleryLayout::maxColumns> out{};
    const std::size_t expected = std::size_t(rows) / std::size_t(columns_) + std::size_t(rows) / 32 + 16;
    for (std::size_t column = 0; column < std::size_t(columns_); ++column)
        out[column] = stacks_[column].refill(expected);
    std::array<std::size_t, GalleryLayout::maxColumns> next{};
    Placement* placed = placements_.data();
    const double* estimate = estimateScratch_.data();
    estimates_.placeEach(estimateScratch_, [&](std::size_t row, std::size_t column) {
        const std::size_t index = next[column]++;
        if (index == out[column].room) [[unlikely]]
            out[column] = stacks_[column].moreRoom();
        placed[row] = Placement(int(column), int(index));
        out[column].rows[index] = int(row);
        out[column].heights[index] = wholePoints(estimate[row]);
    });
    for (std::size_t column = 0; column < std::size_t(columns_); ++column)
        stacks_[column].refilled(next[column]);
    textsAhead_->followWidth();
    // Held before anything is measured: the cards measured are the ones the screen shows then.
    if (anchor)
        holdAnchor(*anchor);
    else
        measureVisible();
    updateGeometries();
    viewport()->update();
}

GalleryView::TopPost GalleryView::firstVisible() const
{
    const double top = verticalOffset();
    TopPost below;
    double belowTop = std::numeric_limits<double>::infinity();
    for (const ColumnStack& stack : stacks_) {
        const std::size_t index = stack.firstEndingBelow(top - GalleryLayout::verticalPadding);
        if (index >= stack.size())
            continue;
        const double cardTop = GalleryLayout::verticalPadding + stack.top(index);
        if (cardTop <= top)
            return {stack.row(index), cardTop - top};
        if (cardTop < belowTop) {
            belowTop = cardTop;
            below = {stack.row(index), cardTop - top};
        }
    }
    return below;
}

QRectF GalleryView::placedRect(int row) const
{
    return row >= 0 && std::size_t(row) < placements_.size() ? cardRect(row) : QRectF();
}

GalleryView::Anchor GalleryView::anchorNow() const
{
    if (anchor_ && anchor_->row >= 0 && std::size_t(anchor_->row) < placements_.size()
        && model_->bookmark(anchor_->row).id == anchor_->id)
        return *anchor_;
    Anchor anchor;
    const TopPost first = firstVisible();
    if (first.row < 0)
        return anchor;
    anchor.row = first.row;
    anchor.id = model_->bookmark(first.row).id;
    anchor.y = first.top;
    keepSelectionOf(anchor);
    return anchor;
}

void GalleryView::keepSelectionOf(Anchor& anchor) const
{
    anchor.keptRow = -1;
    anchor.keptId.clear();
    anchor.keptShown = 0;
    anchor.keptUnderPointer.reset();
    if (const auto& clickedAt = pointer_->clickedAt()) {
        const auto [row, pointer] = *clickedAt;
        anchor.keptRow = row;
        anchor.keptId = model_->bookmark(row).id;
        anchor.keptUnderPointer = std::pair{pointer, pointer - cardRect(row).top()};
        return;
    }
    // The focused post's card when it shows, else the first selected one that shows.
    const SelectedIds& selected = state_.selectedIds();
    const std::optional<QString>& focused = state_.focusedId();
    if (selected.isEmpty() && !focused)
        return;
    const double top = verticalOffset();
    const double height = viewport()->height();
    int kept = -1;
    bool keptFocused = false;
    forEachRowIn(top, top + height, [&](int row) {
        if (keptFocused)
            return;
        const QString& id = model_->bookmark(row).id;
        if (focused && id == *focused) {
            kept = row;
            keptFocused = true;
        } else if (selected.contains(id) && (kept < 0 || row < kept)) {
            kept = row;
        }
    });
    if (kept < 0)
        return;
    const QRectF rect = cardRect(kept);
    const double shown = std::min(rect.bottom(), height) - std::max(rect.top(), 0.0);
    if (shown <= 0)
        return;
    anchor.keptRow = kept;
    anchor.keptId = model_->bookmark(kept).id;
    anchor.keptShown = shown;
}

void GalleryView::scrollQuietly(double value)
{
    const bool holding = std::exchange(holding_, true);
    updateGeometries();
    verticalScrollBar()->setValue(int(std::lround(value)));
    holding_ = holding;
}

bool GalleryView::holdAnchor(const Anchor& anchor)
{
    const auto holds = [&](int row, const QString& id) {
        return row >= 0 && std::size_t(row) < placements_.size() && model_->bookmark(row).id == id;
    };
    const int before = verticalOffset();
    if (!holds(anchor.row, anchor.id)) {
        anchor_.reset();
        const bool measured = measureVisible();
        updateGeometries();
        return measured;
    }
    // Measuring the screen's cards may move the anchor (a card above it in its column that reaches
    // onto the screen) or where the list ends (an offset clamped there): the scroll follows until
    // nothing moves, a pass or two.
    bool measured = false;
    for (int pass = 0; pass < 4; ++pass) {
        const double wanted = cardTop(anchor.row) - anchor.y;
        scrollQuietly(wanted);
        const bool changed = measureVisible();
        measured = measured || changed;
        if (!changed || (cardTop(anchor.row) - anchor.y == wanted && verticalOffset() == std::lround(wanted)))
            break;
    }
    // A card of the selection that showed comes back on the screen by the least scroll: as much of it
    // as showed, or the point of it under the pointer that selected it.
    if (holds(anchor.keptRow, anchor.keptId)) {
        const double height = viewport()->height();
        for (int pass = 0; pass < 2; ++pass) {
            measure(anchor.keptRow);
            const QRectF rect = cardRect(anchor.keptRow);
            double shift = 0;
            if (anchor.keptUnderPointer) {
                const auto [pointer, inside] = *anchor.keptUnderPointer;
                if (pointer < rect.top() || pointer >= rect.bottom())
                    shift = rect.top() - (pointer - std::min(inside, rect.height() - 1));
            } else {
                const double wanted = std::min({anchor.keptShown, rect.height(), height});
                const double shown = std::min(rect.bottom(), height) - std::max(rect.top(), 0.0);
                if (shown < wanted - 0.5)
                    shift = rect.top() > 0 ? rect.top() + wanted - height : rect.bottom() - wanted;
            }
            if (std::abs(shift) < 0.5)
                break;
            scrollQuietly(verticalOffset() + shift);
            measured = measureVisible() || measured;
        }
    }
    anchor_ = anchor;
    updateGeometries();
    if (verticalOffset() == before)
        return measured;
    checkVisibleRows();
    return true;
}

void GalleryView::reserveForList(int rows)
{
    // As the state's list does, the cards' tables take room at once for every post the list can grow
    // to: a table outgrown while pages come in would be moved whole to a larger block within one
    // page, tens of thousands of entries. (Each reserve leaves a table with room enough as it is.)
    if (stacks_.empty())
        return;
    placements_.reserve(std::size_t(rows));
    facts_.reserve(std::size_t(rows));
    // Columns differ in their counts by a few; one that still outgrows its room grows as before.
    const std::size_t perColumn = std::size_t(rows) / stacks_.size() + std::size_t(rows) / 32 + 16;
    for (ColumnStack& stack : stacks_)
        stack.reserve(perColumn);
    // The estimates of a layout over the whole list are written into a scratch table of that size.
    // Grown by that layout, its fresh pages were faulted in and zeroed one at a time within it (the
    // first selection's circles or the first new width after paging to the end); they are touched
    // here, at rest, and the table keeps its memory from then on.
    if (estimateScratch_.size() < std::size_t(rows)) {
        const std::size_t used = estimateScratch_.size();
        estimateScratch_.resize(std::size_t(rows));
        estimateScratch_.resize(used);
    }
}

std::pair<std::size_t, double> GalleryView::placeEstimate(int row)
{
    if (std::size_t(row) >= facts_.size())
        facts_.append(GalleryLayout::cardFacts(model_->bookmark(row)));
    const double estimate = GalleryLayout::estimatedHeight(facts_.at(std::size_t(row)), columnWidth_);
    // Until it is measured the card takes its estimate in whole points, so cards stay on pixels.
    return {std::size_t(estimates_.place(estimate)), std::round(estimate)};
}

void GalleryView::place(int row)
{
    const auto [column, height] = placeEstimate(row);
    const std::size_t index = stacks_[column].append(row, height);
    placements_.emplace_back(int(column), int(index));
}

double GalleryView::measuredHeight(int row) const
{
    return delegate_->cardLayout(model_->bookmark(row), cardWidth_).height;
}

void GalleryView::measure(int row)
{
    Placement& placement = placements_[std::size_t(row)];
    if (placement.measured())
        return;
    placement.setMeasured();
    stacks_[std::size_t(placement.column())].setHeight(std::size_t(placement.index()), measuredHeight(row));
}

bool GalleryView::measureBand(double top, double bottom)
{
    bool changed = false;
    for (ColumnStack& stack : stacks_) {
        // Each card measured may move the ones below it, so the next card's top is read afresh.
        for (std::size_t index = stack.firstEndingBelow(top - GalleryLayout::verticalPadding); index < stack.size();
             ++index) {
            if (GalleryLayout::verticalPadding + stack.top(index) >= bottom)
                break;
            Placement& placement = placements_[std::size_t(stack.row(index))];
            if (placement.measured())
                continue;
            const double before = stack.height(index);
            measure(stack.row(index));
            changed = changed || stack.height(index) != before;
        }
    }
    return changed;
}

bool GalleryView::measureVisible()
{
    // A hidden gallery (the list is showing) keeps its estimates until it shows again.
    if (!isVisible())
        return false;
    // While the width changes from frame to frame (a live resize, a side column sliding) each width
    // measures only the cards on the screen; the half screen below follows once the width stays.
    // The band reaches a pixel past the screen at both ends, as the paint's does (a card's edge is
    // drawn a pixel beyond it): a card there measured only by the paint would move the cards below
    // it after they were drawn, and the whole screen would be painted again.
    const double top = verticalOffset();
    const double height = viewport()->height();
    const double bottom = top + (images_->widthMoving() ? 1.0 : 1.5) * height + 1;
    prepareTexts(top - 1, bottom);
    return measureBand(top - 1, bottom);
}

void GalleryView::prepareTexts(double top, double bottom)
{
    // The cards the band measures are told by where they stand now, at their estimates. Measured, a
    // few come out shorter and bring up a card or two more, whose texts are laid out as they come.
    std::vector<const Bookmark*> posts;
    forEachRowIn(top, bottom, [&](int row) {
        if (!placements_[std::size_t(row)].measured())
            posts.push_back(&model_->bookmark(row));
    });
    delegate_->geometry().prepareTexts(posts, cardWidth_);
}

double GalleryView::cardTop(int row) const
{
    const Placement& p = placements_[std::size_t(row)];
    return GalleryLayout::verticalPadding + stacks_[std::size_t(p.column())].top(std::size_t(p.index()));
}

QRectF GalleryView::cardRect(int row) const
{
    const Placement& p = placements_[std::size_t(row)];
    const double height = stacks_[std::size_t(p.column())].height(std::size_t(p.index()));
    return QRectF(columnX(p.column()), cardTop(row) - verticalOffset(), cardWidth_, height);
}

bool GalleryView::remeasure(int row)
{
    if (row < 0 || std::size_t(row) >= placements_.size())
        return false;
    const Placement& placement = placements_[std::size_t(row)];
    // The card keeps its column; its height follows the new data, and the cards below it in its
    // column move by the difference.
    facts_.set(std::size_t(row), GalleryLayout::cardFacts(model_->bookmark(row)));
    const double height = placement.measured()
        ? measuredHeight(row)
        : std::round(GalleryLayout::estimatedHeight(facts_.at(std::size_t(row)), columnWidth_));
    ColumnStack& stack = stacks_[std::size_t(placement.column())];
    if (stack.height(std::size_t(placement.index())) == height)
        return false;
    stack.setHeight(std::size_t(placement.index()), height);
    return true;
}

void GalleryView::reset()
{
    QAbstractItemView::reset();
    images_->forgetRows();
    pointer_->forgetRows();
    // A new list keeps the offset in points; it has no post to keep in its place.
    anchor_.reset();
    relayout();
    textsAhead_->layOutListEnd();
    // The base view's own layout of a new list (its scroll range and a repaint of the whole screen)
    // would follow on the next turn of the event loop and paint the new list a second time; it runs
    // now, over the new layout, and the new list is painted once.
    executeDelayedItemsLayout();
    checkVisibleRows();
}

void GalleryView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent.isValid())
        return;
    if (std::size_t(start) != placements_.size()) {
        anchor_.reset();
        relayout();
    } else {
        // The new cards go to the ends of the columns and take their estimates; those that show are
        // measured. The cards above them stay where they were: only from the first card that is new
        // or measured now down to the bottom of the screen does a column change.
        std::array<std::size_t, GalleryLayout::maxColumns> changedFrom{};
        for (std::size_t column = 0; column < stacks_.size(); ++column)
            changedFrom[column] = stacks_[column].size();
        reserveForList(std::max(end + 1, state_.totalMatching()));
        for (int row = start; row <= end; ++row)
            place(row);
        const double top = verticalOffset();
        const double bottom = top + viewport()->height();
        for (std::size_t column = 0; column < stacks_.size(); ++column) {
            const ColumnStack& stack = stacks_[column];
            for (std::size_t index = stack.firstEndingBelow(top - GalleryLayout::verticalPadding);
                 index < changedFrom[column]; ++index) {
                if (!placements_[std::size_t(stack.row(index))].measured()) {
                    changedFrom[column] = index;
                    break;
                }
            }
        }
        measureVisible();
        updateGeometries();
        QRegion changed;
        for (std::size_t column = 0; column < stacks_.size(); ++column) {
            const ColumnStack& stack = stacks_[column];
            if (changedFrom[column] >= stack.size())
                continue;
            const double from = GalleryLayout::verticalPadding + stack.top(changedFrom[column]) - top;
            if (from >= bottom - top)
                continue;
            const QRect band = QRectF(columnX(int(column)), from, cardWidth_, bottom - top - from).toAlignedRect();
            changed += band.adjusted(-4, -4, 4, 4);
        }
        if (!changed.isEmpty())
            viewport()->update(changed);
    }
    checkVisibleRows();
}

void GalleryView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    const bool imagesOnly = !roles.isEmpty() && std::all_of(roles.begin(), roles.end(), [](int role) {
        return role == BookmarkListModel::ThumbnailRole || role == BookmarkListModel::AvatarRole;
    });
    if (!imagesOnly) {
        // Cards above the first visible post that change their heights leave it where it was.
        const Anchor anchor = anchorNow();
        bool changed = false;
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
            changed = remeasure(row) || changed;
        if (changed)
            holdAnchor(anchor);
        viewport()->update();
        return;
    }
    // Repaint only the visible cards of the span whose images are not the ones they drew: the span of
    // an image reaches from the first to the last row showing it, and the rows in between mostly show
    // others (a photo several posts share, far apart in the list).
    const double top = verticalOffset();
    forEachRowIn(top, top + viewport()->height(), [&](int row) {
        if (row >= topLeft.row() && row <= bottomRight.row())
            images_->imageArrived(row);
    });
}

void GalleryView::updateGeometries()
{
    QScrollBar* bar = verticalScrollBar();
    const int range = std::max(0, int(std::ceil(contentHeight())) - viewport()->height());
    // The end of the list coming up clamps the offset: no scroll of the user's, the post kept in
    // place stays kept.
    const bool clamping = std::exchange(clamping_, true);
    bar->setRange(0, range);
    clamping_ = clamping;
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(40);
    QAbstractItemView::updateGeometries();
}

void GalleryView::resizeEvent(QResizeEvent* event)
{
    // The first visible post at the size before, held at the new one.
    const Anchor anchor = anchorNow();
    holding_ = true;
    QAbstractItemView::resizeEvent(event);
    holding_ = false;
    bool laidOut = false;
    const double width = measuredWidth();
    if (width != layoutWidth_) {
        const double available = GalleryLayout::availableWidth(width);
        const int columns = GalleryLayout::columnCount(available);
        const double columnWidth = std::max(1.0, GalleryLayout::columnWidth(available, columns));
        if (columns != columns_ || columnWidth != columnWidth_) {
            images_->widthChanges();
            relayout(false, anchor);
            laidOut = true;
        }
        layoutWidth_ = width;
    }
    textsAhead_->followWidth();
    if (!laidOut) {
        // Only the height changed: the anchor stays unless the end of the list comes up.
        if (holdAnchor(anchor))
            viewport()->update();
    }
    updateGeometries();
    checkVisibleRows();
}

int GalleryView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void GalleryView::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy);
    // The view holding its anchor measures what it shows then itself.
    if (holding_)
        return;
    // A scroll of the user's lets go of the post kept in place; the next change keeps the one it finds.
    if (dy != 0 && !clamping_)
        anchor_.reset();
    // Cards coming into view take their drawn heights; those below them in a column move, so the
    // scrolled picture is painted afresh.
    if (measureVisible()) {
        viewport()->update();
        updateGeometries();
    }
    if (dy != 0)
        images_->followQuickly();
    images_->requestAhead(dy);
    checkVisibleRows();
}

void GalleryView::verticalScrollbarValueChanged(int)
{
    // The base view would move its own hover index to the card under the pointer and repaint the old
    // and the new one through visualRect(), which measures every card above the one asked for in its
    // column: after a jump far down, hundreds of cards laid out for a hover that nothing draws. The
    // gallery keeps its own hover (mouseMoveEvent), and its model has nothing to fetch.
}

void GalleryView::widthStartsMoving()
{
    images_->widthStartsMoving();
}

void GalleryView::setSettleInterval(std::chrono::milliseconds interval)
{
    images_->setSettleInterval(interval);
}

bool GalleryView::clickWaiting() const
{
    return pointer_->clickWaiting();
}

QRect GalleryView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || std::size_t(index.row()) >= placements_.size())
        return QRect();
    // Asked for a card by its index, the view tells where it is drawn: that card and the ones above
    // it in its column take their drawn heights first (the layout is a cache the answer fills).
    auto* self = const_cast<GalleryView*>(this);
    const Placement& p = placements_[std::size_t(index.row())];
    const ColumnStack& stack = stacks_[std::size_t(p.column())];
    std::size_t& prefix = self->measuredPrefix_[std::size_t(p.column())];
    bool changed = false;
    for (; prefix <= std::size_t(p.index()); ++prefix) {
        if (!placements_[std::size_t(stack.row(prefix))].measured()) {
            self->measure(stack.row(prefix));
            changed = true;
        }
    }
    if (changed)
        self->updateGeometries();
    return cardRect(index.row()).toAlignedRect();
}

QModelIndex GalleryView::indexAt(const QPoint& point) const
{
    if (stacks_.empty())
        return QModelIndex();
    const double x = point.x() - GalleryLayout::horizontalPadding;
    const double pitch = columnWidth_ + GalleryLayout::spacing;
    if (x < 0)
        return QModelIndex();
    const int column = int(x / pitch);
    if (column >= columns_ || point.x() < columnX(column) || point.x() >= columnX(column) + cardWidth_)
        return QModelIndex();
    const double y = point.y() + verticalOffset();
    const ColumnStack& stack = stacks_[std::size_t(column)];
    const std::size_t found = stack.firstEndingBelow(y - GalleryLayout::verticalPadding);
    if (found >= stack.size() || GalleryLayout::verticalPadding + stack.top(found) > y)
        return QModelIndex();
    return model_->index(stack.row(found), 0);
}

void GalleryView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || std::size_t(index.row()) >= placements_.size())
        return;
    const QRect rect = visualRect(index);   // measured on the way
    const double y = cardTop(index.row());
    const int top = int(std::floor(y - GalleryLayout::verticalPadding));
    const int bottom = int(std::ceil(y + rect.height() + GalleryLayout::verticalPadding));
    const int height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(top);
        break;
    case PositionAtBottom:
        bar->setValue(bottom - height);
        break;
    case PositionAtCenter:
        bar->setValue(int(y + rect.height() / 2.0 - height / 2.0));
        break;
    case EnsureVisible:
        if (top < bar->value())
            bar->setValue(top);
        else if (bottom > bar->value() + height)
            bar->setValue(std::min(top, bottom - height));
        break;
    }
}

QModelIndex GalleryView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    return QModelIndex();
}

// ---- painting ----

void GalleryView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QColor background = Theme::background().resolve(this);
    const QRegion& region = event->region();
    if (region.rectCount() <= 1)
        painter.fillRect(event->rect(), background);
    const double offset = verticalOffset();
    const QRectF dirty = QRectF(event->rect()).adjusted(0, -1, 0, 1);
    // Whatever moved the view there has measured the band already; this only catches a card that
    // changed in between, and the scroll range follows after the paint.
    if (measureBand(dirty.top() + offset, dirty.bottom() + offset))
        QMetaObject::invokeMethod(
            this,
            [this] {
                updateGeometries();
                viewport()->update();
            },
            Qt::QueuedConnection);
    images_->paintBegins(region.rectCount() <= 1 && event->rect().contains(viewport()->rect()));
    bool anySpinner = false;
    const QRectF shown(viewport()->rect());
    // Paints the background of `part` and the cards that meet it.
    const auto paintPart = [&](const QRect& part) {
        const QRectF reach = QRectF(part).adjusted(0, -1, 0, 1);
        forEachRowIn(reach.top() + offset, reach.bottom() + offset, [&](int row) {
            const QRectF rect = cardRect(row);
            if (!rect.intersects(reach))
                return;
            const Bookmark& post = model_->bookmark(row);
            const GalleryImages::CardImages images =
                images_->paintedImages(row, QRectF(part).contains(rect.intersected(shown)));
            delegate_->paintCard(painter, rect, post, images.thumbnail, images.avatar, row == pointer_->hoveredRow(),
                                 BookmarkCardDelegate::marks(*model_, row), pointer_->buttonFade(row));
            anySpinner = anySpinner || delegate_->showsSpinner(post);
        });
    };
    if (region.rectCount() <= 1) {
        paintPart(event->rect());
    } else {
        // Under a clip of several rectangles the raster engine fills and copies span by span, and
        // hands every long run of spans to the shared thread pool and waits for it. Each column's
        // part of the region is painted under a clip of that one rectangle instead, which takes the
        // paths of a plain rectangle; a card in two parts is painted in both, each clipped to its own.
        for (const QRect& part : tallParts(region)) {
            painter.save();
            painter.setClipRect(part);
            painter.fillRect(part, background);
            paintPart(part);
            painter.restore();
        }
    }
    // Spinners turn only while one shows, and only with motion on.
    if (anySpinner && Motion::enabled() && spin_->state() != QAbstractAnimation::Running)
        spin_->start();
}

void GalleryView::showEvent(QShowEvent* event)
{
    QAbstractItemView::showEvent(event);
    if (delegate_->circlesShown() != laidOutWithCircles_) {
        pointer_->showCircles(delegate_->circlesShown());
        relayout(false, anchorNow());
    }
    textsAhead_->followWidth();
    measureVisible();
    textsAhead_->layOutListEnd();
    state_.roomForListLater();
    updateGeometries();
    viewport()->update();
}

void GalleryView::hideEvent(QHideEvent* event)
{
    QAbstractItemView::hideEvent(event);
    textsAhead_->followWidth();
}

void GalleryView::updateRow(int row)
{
    if (row < 0 || std::size_t(row) >= placements_.size())
        return;
    // The card as it stands; a card off the screen is not worth measuring for a repaint.
    const QRect rect = cardRect(row).toAlignedRect();
    if (!rect.isEmpty())
        viewport()->update(rect.adjusted(-4, -4, 4, 4));
}

void GalleryView::updateSpinners()
{
    bool any = false;
    const double top = verticalOffset();
    forEachRowIn(top, top + viewport()->height(), [&](int row) {
        if (!delegate_->showsSpinner(model_->bookmark(row)))
            return;
        any = true;
        const CardGeometry::Layout layout = delegate_->cardLayout(model_->bookmark(row), cardWidth_);
        const QRectF footer = layout.footer.translated(cardRect(row).topLeft());
        viewport()->update(QRectF(footer.right() - 40, footer.top(), 40, footer.height()).toAlignedRect());
    });
    if (!any || !isVisible())
        spin_->stop();
}

// ---- paging ----

void GalleryView::checkVisibleRows()
{
    const int rows = model_->rowCount();
    const int tailStart = std::max(0, rows - AppState::prefetchWindow);
    std::vector<int> tail;
    const double top = verticalOffset();
    forEachRowIn(top, top + viewport()->height(), [&](int row) {
        if (row >= tailStart)
            tail.push_back(row);
    });
    std::sort(tail.begin(), tail.end());
    std::vector<int> appeared;
    std::set_difference(tail.begin(), tail.end(), visibleTail_.begin(), visibleTail_.end(),
                        std::back_inserter(appeared));
    visibleTail_ = std::move(tail);
    // Only rows near the end can ask for a page, so the others are not handed over.
    for (int row : appeared)
        state_.loadMoreIfNeeded(model_->bookmark(row));
}

// ---- pointer ----

int GalleryView::hoveredRow() const
{
    return pointer_->hoveredRow();
}

BookmarkCardDelegate::ButtonFade GalleryView::buttonFade(int row) const
{
    return pointer_->buttonFade(row);
}

void GalleryView::mouseMoveEvent(QMouseEvent* event)
{
    pointer_->move(*event);
}

bool GalleryView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        pointer_->leave();
    if (showHelpText(event, viewport(), [this](const QPoint& point) { return helpTextAt(point); }))
        return true;
    return QAbstractItemView::viewportEvent(event);
}

QString GalleryView::helpTextAt(const QPoint& point) const
{
    return pointer_->helpTextAt(point);
}

void GalleryView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    pointer_->press(*event);
}

void GalleryView::mouseReleaseEvent(QMouseEvent* event)
{
    pointer_->release(*event);
}

void GalleryView::mouseDoubleClickEvent(QMouseEvent* event)
{
    pointer_->doubleClick(*event);
}

void GalleryView::contextMenuEvent(QContextMenuEvent* event)
{
    // The viewport's events arrive here in its own coordinates.
    std::unique_ptr<QMenu> menu = contextMenuAt(event->pos());
    if (menu)
        menu->exec(event->globalPos());
}

std::unique_ptr<QMenu> GalleryView::contextMenuAt(const QPoint& point)
{
    return pointer_->contextMenuAt(point);
}

// ---- keys ----

void GalleryView::keyPressEvent(QKeyEvent* event)
{
    if (KeyboardNavigation::actOnFocused(state_, *event))
        return event->accept();
    const std::optional<KeyboardNavigation::Step> step = KeyboardNavigation::stepFor(event->key(), event->modifiers());
    if (!step || state_.viewer() || placements_.empty())
        return QAbstractItemView::keyPressEvent(event);
    event->accept();
    const int rows = int(placements_.size());
    const qsizetype focused = state_.focusedId() ? state_.rowOfBookmark(*state_.focusedId()) : -1;
    int target = -1;
    if (focused >= 0 && focused < rows) {
        const Placement& p = placements_[std::size_t(focused)];
        target = KeyboardNavigation::galleryTarget(stacks_, {std::size_t(p.column()), std::size_t(p.index())}, *step,
                                                   viewport()->height(), rows);
    } else if (*step == KeyboardNavigation::Step::home || *step == KeyboardNavigation::Step::end) {
        target = KeyboardNavigation::galleryTarget(stacks_, {}, *step, 0, rows);
    } else {
        // Nothing focused: the first post on the screen.
        const double top = verticalOffset();
        forEachRowIn(top, top + viewport()->height(),
                     [&](int row) { target = target < 0 ? row : std::min(target, row); });
    }
    if (target < 0)
        return;
    KeyboardNavigation::moveTo(state_, target, event->modifiers());
    revealRow(target);
}

void GalleryView::revealRow(int row)
{
    if (row < 0 || std::size_t(row) >= placements_.size())
        return;
    const Placement& placement = placements_[std::size_t(row)];
    if (!placement.measured()) {
        measure(row);
        updateGeometries();
    }
    // The cards the scroll brings in take their drawn heights on the way and may move the card: it is
    // looked at again where it stands then.
    QScrollBar* bar = verticalScrollBar();
    for (int pass = 0; pass < 3; ++pass) {
        const double top = cardTop(row);
        const double height = stacks_[std::size_t(placement.column())].height(std::size_t(placement.index()));
        const int above = int(std::floor(top - GalleryLayout::verticalPadding));
        const int below = int(std::ceil(top + height + GalleryLayout::verticalPadding));
        int value = bar->value();
        if (above < value)
            value = above;
        else if (below > value + viewport()->height())
            value = std::min(above, below - viewport()->height());
        if (value == bar->value())
            return;
        bar->setValue(value);
    }
}

}   // namespace tallowpin

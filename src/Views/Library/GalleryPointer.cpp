/*
 * Turns the mouse events GalleryView forwards into hover changes, selection changes, opened posts
 * and menus. An event's point is first resolved to a model row and a part of that card; a press
 * records both, and its release acts only when it lands on the same pair. A click on the media is
 * parked in a timer so that a double click can cancel it, while the other parts act on release.
 * The fades run beside this: hovering sets two rows and their amounts, signals ask for repaints,
 * and the view reads the amounts back while painting.
 */
#include "Views/Library/GalleryPointer.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/CardGeometry.h"
#include "Views/Library/CardParts.h"
#include "Views/Library/GalleryView.h"
#include "Views/Library/MenuFactory.h"
#include "Views/Motion.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>

#include <algorithm>

namespace tallowpin {

namespace {

constexpr int buttonFadeMs = 150;

}   // namespace

GalleryPointer::GalleryPointer(AppState& state, GalleryView& view)
    : state_(state), view_(view), model_(*view.bookmarkModel()), delegate_(*view.cardDelegate())
{
    // The hover button and the selection circle fade in and out (0.15 s, ease-out).
    hoverMotion_.setDuration(buttonFadeMs);
    hoverMotion_.setEasingCurve(QEasingCurve::OutQuad);
    hoverMotion_.setStartValue(0.0);
    hoverMotion_.setEndValue(1.0);
    // One animation drives both cards. The card left holds its value until the falling 1 -
    // hoverFade_ reaches it: left at 0.4, it stays there until the new card is at 0.6, and is at
    // 0.2 when that one is at 0.8.
    connect(&hoverMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverFade_ = value.toDouble();
        leftFade_ = std::min(leftFade_, 1 - hoverFade_);
        if (hoveredRow_ >= 0)
            emit cardChanged(hoveredRow_);
        if (leftRow_ >= 0)
            emit cardChanged(leftRow_);
    });
    // No start or end value is set here, because fadeCircles() sets both for each run.
    circleMotion_.setDuration(buttonFadeMs);
    circleMotion_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&circleMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        circlesFade_ = value.toDouble();
        emit circlesChanged();
    });
    // A selection may exist already when the view is made; its circles then show in full without a
    // fade.
    circlesFade_ = delegate_.circlesShown() ? 1 : 0;
    clickTimer_.setSingleShot(true);
    connect(&clickTimer_, &QTimer::timeout, this, &GalleryPointer::runPendingClick);
}

// Rows index the old list and would name other posts in a new one. With both fade rows at -1, a
// hover fade still running emits no cardChanged.
void GalleryPointer::forgetRows()
{
    hoveredRow_ = -1;
    leftRow_ = -1;
    pendingClick_.reset();
    clickTimer_.stop();
}

int GalleryPointer::rowAt(const QPointF& point) const
{
    const QModelIndex index = view_.indexAt(point.toPoint());
    return index.isValid() ? index.row() : -1;
}

// The parts overlap, so the order of the tests decides: the buttons come before the media under
// them, and what is left of the card comes last.
GalleryPointer::Target GalleryPointer::targetAt(int row, QPointF point) const
{
    if (row < 0)
        return Target::none;
    const QRectF card = view_.placedRect(row);
    // The layout's rectangles count from the card's corner: with the card at (20, 300), the point
    // (50, 340) becomes (30, 40).
    const QPointF local = point - card.topLeft();
    const Bookmark& post = model_.bookmark(row);
    const CardGeometry::Layout layout = delegate_.cardLayout(post, card.width());
    // The buttons are drawn over the media; each takes clicks only while it shows.
    const bool hovering = row == hoveredRow_;
    if (hovering && layout.hoverButton.contains(local))
        return Target::hoverButton;
    // While anything is selected every card offers its circle, hovered or not. The circle takes
    // clicks 4 points beyond its edge on each side.
    if ((hovering || !state_.selectedIds().isEmpty()) && layout.selectionCircle.adjusted(-4, -4, 4, 4).contains(local))
        return Target::circle;
    if (layout.media.contains(local))
        return Target::media;
    return Target::card;
}

void GalleryPointer::setHovered(int row)
{
    // Moves within one card end here, or each would start the fade again from 0.
    if (row == hoveredRow_)
        return;
    const int old = hoveredRow_;
    hoveredRow_ = row;
    // The card left fades its buttons out from where they are; the card entered fades them in.
    leftRow_ = old;
    leftFade_ = old >= 0 ? hoverFade_ : 0;
    hoverFade_ = 0;
    if (!Motion::enabled()) {
        hoverFade_ = 1;
        leftFade_ = 0;
    } else {
        // This also runs when the pointer goes off the cards (row -1), to fade out the card it
        // left.
        hoverMotion_.stop();
        hoverMotion_.start();
    }
    if (old >= 0)
        emit cardChanged(old);
    if (row >= 0)
        emit cardChanged(row);
}

BookmarkCardDelegate::ButtonFade GalleryPointer::buttonFade(int row) const
{
    double hover = 0;
    if (row == hoveredRow_)
        hover = hoverFade_;
    else if (row == leftRow_)
        hover = leftFade_;
    // The circle takes the stronger of the two fades: with a selection fully shown, a card not
    // hovered gets 0 for its button and 1 for its circle.
    return {hover, std::max(hover, circlesFade_)};
}

void GalleryPointer::fadeCircles(bool shown)
{
    const double target = shown ? 1 : 0;
    // No circlesChanged is emitted on this path; the view's relayout after the call repaints.
    if (!Motion::enabled()) {
        circleMotion_.stop();
        circlesFade_ = target;
        return;
    }
    circleMotion_.stop();
    // Starting from the present value lets a fade turn round midway without a jump.
    circleMotion_.setStartValue(circlesFade_);
    circleMotion_.setEndValue(target);
    circleMotion_.start();
}

void GalleryPointer::showCircles(bool shown)
{
    // A fade still running would overwrite the value set below at its next step.
    circleMotion_.stop();
    circlesFade_ = shown ? 1 : 0;
}

void GalleryPointer::move(const QMouseEvent& event)
{
    setHovered(rowAt(event.position()));
}

void GalleryPointer::leave()
{
    setHovered(-1);
}

QString GalleryPointer::helpTextAt(const QPoint& point) const
{
    const int row = rowAt(QPointF(point));
    if (row < 0 || targetAt(row, QPointF(point)) != Target::circle)
        return QString();
    return state_.selectedIds().contains(model_.bookmark(row).id) ? QStringLiteral("Remove from selection")
                                                                  : QStringLiteral("Add to selection");
}

void GalleryPointer::press(const QMouseEvent& event)
{
    // Cleared before any return, so a press of another button or off the cards leaves nothing for
    // a release to act on.
    pressedRow_ = -1;
    pressedTarget_ = Target::none;
    if (event.button() != Qt::LeftButton)
        return;
    const int row = rowAt(event.position());
    if (row < 0)
        return;
    // Must come before targetAt(), which finds the hover button only on the hovered row.
    setHovered(row);
    pressedRow_ = row;
    pressedTarget_ = targetAt(row, event.position());
}

void GalleryPointer::release(const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton || pressedRow_ < 0)
        return;
    const int row = pressedRow_;
    const Target target = pressedTarget_;
    pressedRow_ = -1;
    pressedTarget_ = Target::none;
    // A press dragged to another card, or to another part of the same one, does nothing.
    if (rowAt(event.position()) != row || targetAt(row, event.position()) != target)
        return;
    if (suppressRelease_) {
        // The release of a double click: the double click did the work.
        suppressRelease_ = false;
        return;
    }
    const Bookmark& post = model_.bookmark(row);
    // A selection this click starts keeps the card under the pointer.
    clickedAt_ = std::pair{row, event.position().y()};
    // The view reads clickedAt_ while the state's call below runs; the guard empties it on every
    // way out of the switch.
    const auto clicked = qScopeGuard([this] { clickedAt_.reset(); });
    switch (target) {
    case Target::hoverButton:
        state_.posts().openInX(post);
        return;
    case Target::circle:
        state_.posts().toggleSelection(post.id);
        return;
    case Target::card:
        // The selection follows at once; a second click still opens the post.
        state_.posts().select(post, event.modifiers());
        return;
    case Target::media:
        // A click on the media may open the viewer, which a double click must not: wait for a second
        // click before acting on the first.
        pendingClick_ = PendingClick{row, post.id, true, event.modifiers(), event.position().y()};
        clickTimer_.start(QApplication::doubleClickInterval());
        return;
    case Target::none:
        return;
    }
}

// Qt sends this event in place of the second press, and a release still follows it, so the pressed
// row and part are recorded here too.
void GalleryPointer::doubleClick(const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton)
        return;
    const int row = rowAt(event.position());
    if (row < 0)
        return;
    const Target target = targetAt(row, event.position());
    if (target == Target::circle || target == Target::hoverButton) {
        // A quick second press on a button is a second press, not a double click.
        pressedRow_ = row;
        pressedTarget_ = target;
        return;
    }
    clickTimer_.stop();
    pendingClick_.reset();
    suppressRelease_ = true;
    // Without these the release would return early, before it clears suppressRelease_, and the
    // flag would swallow a later click.
    pressedRow_ = row;
    pressedTarget_ = target;
    state_.posts().openInX(model_.bookmark(row));
}

void GalleryPointer::runPendingClick()
{
    if (!pendingClick_)
        return;
    const PendingClick click = *pendingClick_;
    pendingClick_.reset();
    // The list may have changed while the click waited: act only on the same post.
    if (click.row < 0 || click.row >= model_.rowCount() || model_.bookmark(click.row).id != click.id)
        return;
    // A copy, so that the post outlives any change the action makes to the list.
    const Bookmark post = model_.bookmark(click.row);
    clickedAt_ = std::pair{click.row, click.y};
    const auto clicked = qScopeGuard([this] { clickedAt_.reset(); });
    if (click.onMedia)
        CardParts::mediaClicked(state_, post, click.modifiers);
    else
        state_.posts().select(post, click.modifiers);
}

// The caller owns the menu and must keep it alive while it is open.
std::unique_ptr<QMenu> GalleryPointer::contextMenuAt(const QPoint& point)
{
    const int row = rowAt(QPointF(point));
    if (row < 0)
        return nullptr;
    return MenuFactory::contextMenu(state_, model_.bookmark(row), &view_);
}

}   // namespace tallowpin

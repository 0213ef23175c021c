/*
 * Keeps toasts and an optional bar in one centred stack that grows upwards from the host's bottom
 * edge, and animates them in, out and into place. items_ is the shared list: an entry with a null
 * toastId is the bar, and a leaving entry no longer takes up room. syncToasts and syncBar compare
 * the list with the AppState, then call relayout, which works out positions and hands them to
 * enter or animate. Departing entries go through leave and end in finishLeaving, which takes them
 * off the list.
 */
#include "Views/Components/ToastOverlay.h"

#include "App/AppState.h"
#include "Views/Components/Painting.h"
#include "Views/Components/ToastView.h"
#include "Views/Motion.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace tallowpin {

namespace {

// A toast draws itself at its opacity; the bar, a widget with children, goes through an effect.
double opacityOf(const QWidget& widget)
{
    if (const auto* toast = qobject_cast<const ToastView*>(&widget))
        return toast->opacity();
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void setOpacity(QWidget& widget, double opacity)
{
    if (auto* toast = qobject_cast<ToastView*>(&widget)) {
        toast->setOpacity(opacity);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    // At full opacity the effect is removed rather than set to 1, so a resting bar is painted
    // directly and not through an offscreen picture.
    if (opacity >= 1.0) {
        if (effect)
            widget.setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&widget);
        widget.setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

}   // namespace

ToastOverlay::ToastOverlay(AppState& state, QWidget* host) : QObject(host), state_(state), host_(host)
{
    host_->installEventFilter(this);
    connect(&state_, &AppState::toastsChanged, this, &ToastOverlay::syncToasts);
    connect(&state_, &AppState::selectedIdsChanged, this, &ToastOverlay::syncBar);
    connect(&state_, &AppState::viewerChanged, this, &ToastOverlay::syncBar);
    // Picks up toasts that were already in the state before this overlay was connected.
    syncToasts();
}

void ToastOverlay::setBar(QWidget* bar)
{
    // Only the first bar is taken; later calls do nothing.
    if (bar_)
        return;
    bar_ = bar;
    bar_->setParent(host_);
    // Hidden first, so that syncBar alone decides whether it enters.
    bar_->hide();
    syncBar();
}

bool ToastOverlay::barWanted() const
{
    return bar_ && !state_.selectedIds().isEmpty() && !state_.viewer();
}

QList<ToastView*> ToastOverlay::toastViews() const
{
    QList<ToastView*> views;
    for (const Item& item : items_) {
        // The cast relies on the rule that an entry with a toastId holds a ToastView.
        if (!item.leaving && !item.toastId.isNull() && item.widget)
            views.append(static_cast<ToastView*>(item.widget.data()));
    }
    return views;
}

// The view is larger than the visible capsule by the shadow's margins, so its own geometry would
// be too big.
QRectF ToastOverlay::capsuleRect(const ToastView& view)
{
    const QMarginsF m = Paint::toastShadowMargins();
    const QSizeF size = Paint::toastSize(view.toast());
    return QRectF(view.x() + m.left(), view.y() + m.top(), size.width(), size.height());
}

void ToastOverlay::raise()
{
    for (const Item& item : items_) {
        if (item.widget)
            item.widget->raise();
    }
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // While the host is being resized the stack follows at once; animating would make it trail
    // behind the edge.
    if (watched == host_ && event->type() == QEvent::Resize)
        relayout(false);
    return QObject::eventFilter(watched, event);
}

// The pointer goes into items_ and is valid only until an entry is added or removed.
ToastOverlay::Item* ToastOverlay::find(QWidget* widget)
{
    for (Item& item : items_) {
        if (item.widget == widget)
            return &item;
    }
    return nullptr;
}

void ToastOverlay::syncToasts()
{
    const QList<Toast>& toasts = state_.toasts();
    QList<Item> next;
    // Toasts that stay keep their view; new ones get one, in the state's order.
    for (const Toast& toast : toasts) {
        // A toast that is already leaving does not match, so the same id coming back gets a fresh
        // view.
        auto kept = std::find_if(items_.begin(), items_.end(),
                                 [&](const Item& item) { return !item.leaving && item.toastId == toast.id; });
        if (kept != items_.end()) {
            auto* view = static_cast<ToastView*>(kept->widget.data());
            view->setToast(toast);
            view->resize(view->sizeHint());
            next.append(*kept);
            // Taking kept entries out leaves in items_ just those that the state no longer lists.
            items_.erase(kept);
            continue;
        }
        auto* view = new ToastView(toast, host_);
        if (toast.lasting) {
            // The one kind the user dismisses, by a click.
            view->setCursor(Qt::PointingHandCursor);
            view->setToolTip(QStringLiteral("Click to dismiss"));
            // The id is copied for the lambda, since `toast` is a reference into the state's list,
            // which dismissing may change.
            const QUuid id = toast.id;
            connect(view, &ToastView::dismissRequested, this, [this, id] { state_.dismissToast(id); });
        } else {
            // Clicks pass through to whatever lies under a toast that goes away by itself.
            view->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        view->resize(view->sizeHint());
        Item item;
        item.widget = view;
        item.toastId = toast.id;
        next.append(item);
    }
    // What is left is gone from the state (or already leaving), and the bar.
    QList<Item> rest = items_;
    // The loop walks the copy in `rest` because leave can end at once and remove its entry from
    // items_. Each entry is appended before it leaves, so finishLeaving can find it there.
    items_ = next;
    for (Item& item : rest) {
        items_.append(item);
        if (!item.leaving && !item.toastId.isNull())
            leave(items_.last(), Motion::duration(toastLeaveMs), QEasingCurve::OutQuad);
    }
    relayout(true);
}

void ToastOverlay::syncBar()
{
    if (!bar_)
        return;
    Item* item = find(bar_);
    const bool wanted = barWanted();
    if (wanted && (!item || item->leaving)) {
        if (!item) {
            Item added;
            added.widget = bar_;
            items_.append(added);
        } else {
            // Coming back while it leaves: it turns round from where it is.
            item->leaving = false;
            item->widget->setProperty("tallowpinPlaced", true);
        }
        // relayout places the bar by its current size, so the size has to be settled first.
        bar_->resize(bar_->sizeHint());
        relayout(true);
    } else if (!wanted && item && !item->leaving) {
        leave(*item, Motion::duration(barAnimationMs));
        // The bar gives up its room as soon as it starts to leave, and the toasts sink into it
        // meanwhile.
        relayout(true);
    }
}

// Places run from the bottom up. With a host 600 high, a bottom padding of 20, a spacing of 8 and
// a bar 40 high, the bar's top is at 540 and the next capsule must end at 532; if it is 30 high,
// its top is at 502.
void ToastOverlay::relayout(bool animated)
{
    const int width = host_->width();
    double cursor = host_->height() - bottomPadding;   // the lowest visible edge still free
    const QMarginsF shadow = Paint::toastShadowMargins();

    QList<std::pair<Item*, QPoint>> targets;
    if (Item* bar = find(bar_); bar && !bar->leaving) {
        const QSize size = bar_->size();
        const QPoint at(int(std::lround((width - size.width()) / 2.0)), int(std::lround(cursor - size.height())));
        targets.append({bar, at});
        cursor = at.y() - spacing;
    }
    // Walking backwards puts the last toast in the state's order lowest, just above the bar.
    for (qsizetype i = items_.size() - 1; i >= 0; --i) {
        Item& item = items_[i];
        if (item.leaving || item.toastId.isNull() || !item.widget)
            continue;
        const QSizeF capsule = Paint::toastSize(static_cast<ToastView*>(item.widget.data())->toast());
        const double top = cursor - capsule.height();
        // Centring and spacing go by the visible capsule, so the view is moved left and up by its
        // shadow margins.
        const QPoint at(int(std::lround((width - capsule.width()) / 2.0 - shadow.left())),
                        int(std::lround(top - shadow.top())));
        targets.append({&item, at});
        cursor = top - spacing;
    }

    // Nothing in this loop removes an entry, so the pointers collected above stay valid.
    for (auto& [item, at] : targets) {
        QWidget& widget = *item->widget;
        const bool placed = widget.property("tallowpinPlaced").toBool();
        const int ms = Motion::duration(item->toastId.isNull() ? barAnimationMs : toastAnimationMs);
        if (!placed) {
            widget.setProperty("tallowpinPlaced", true);
            // An entry not yet placed has no position worth moving from, so it comes in from below
            // instead. Placed entries already at rest on their target at full opacity are left
            // alone, and those in mid-flight continue from where they are.
            enter(*item, at, animated ? ms : 0);
        } else if (widget.pos() != at || opacityOf(widget) < 1.0) {
            // A move that stays wholly above the host's top edge is never seen: a long run of notices
            // stacks far past it, and each would otherwise be moved at every frame.
            const bool unseen = widget.y() + widget.height() <= 0 && at.y() + widget.height() <= 0;
            animate(*item, widget.pos(), at, opacityOf(widget), 1.0, animated && !unseen ? ms : 0, false);
        }
    }
}

void ToastOverlay::enter(Item& item, const QPoint& target, int ms)
{
    item.widget->show();
    animate(item, target + QPoint(0, travel), target, 0.0, 1.0, ms, false);
}

// With no time to run, the entry is removed before this returns, so the caller must not use `item`
// afterwards.
void ToastOverlay::leave(Item& item, int ms, QEasingCurve::Type easing)
{
    item.leaving = true;
    QWidget& widget = *item.widget;
    // Above the host's top edge the leave is never seen.
    if (widget.y() + widget.height() <= 0)
        ms = 0;
    animate(item, widget.pos(), widget.pos() + QPoint(0, travel), opacityOf(widget), 0.0, ms, true, easing);
}

void ToastOverlay::animate(Item& item, const QPoint& from, const QPoint& to, double fromOpacity, double toOpacity,
                           int ms, bool removeAtEnd, QEasingCurve::Type easing)
{
    // An item has one animation at a time. The old one is disconnected before it is deleted, so it
    // can neither move the widget again nor finish a leave that has been called off.
    if (item.animation) {
        item.animation->disconnect();
        delete item.animation.data();
    }
    // A copy of the pointer, because finishLeaving may destroy `item` while this is still running.
    QPointer<QWidget> widget = item.widget;
    if (ms <= 0) {
        widget->move(to);
        setOpacity(*widget, toOpacity);
        if (removeAtEnd)
            finishLeaving(widget);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(ms);
    animation->setEasingCurve(easing);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Position and opacity share one eased progress value: going from y 120 to 100 while fading
    // from 0 to 1, a value of 0.25 gives y 115 and opacity 0.25. The widget is the connection's
    // context, so the steps stop if it is destroyed.
    connect(animation, &QVariantAnimation::valueChanged, widget, [=](const QVariant& value) {
        const double t = value.toDouble();
        widget->move(from + (to - from) * t);
        setOpacity(*widget, fromOpacity + (toOpacity - fromOpacity) * t);
    });
    connect(animation, &QVariantAnimation::finished, this, [this, widget, removeAtEnd] {
        if (widget && removeAtEnd)
            finishLeaving(widget);
    });
    item.animation = animation;
    // The starting state is applied before the first step, so the widget is not seen at its old
    // place.
    widget->move(from);
    setOpacity(*widget, fromOpacity);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastOverlay::finishLeaving(QWidget* widget)
{
    // Requiring `leaving` keeps an entry that has come back in the meantime.
    items_.removeIf([widget](const Item& item) { return item.leaving && item.widget == widget; });
    widget->setGraphicsEffect(nullptr);
    // Cleared so that the bar, which is used again, makes a full entrance next time. Toasts are
    // not reused and are deleted once control is back in the event loop.
    widget->setProperty("tallowpinPlaced", false);
    widget->hide();
    if (widget != bar_)
        widget->deleteLater();
}

}   // namespace tallowpin

/*
 * Follows keyboard focus through an application-wide event filter and lays a ring widget over the
 * control that holds it. Once install() has made the single filter, focus events reach
 * eventFilter(), which decides from the focus reason whether mark() puts the ring on, moves it or
 * removes it. The ring is a child of its control and both are held by guarded pointers, so they
 * turn null together when the control is destroyed. The filter returns false, so the events still
 * go on to their receivers.
 */
#include "Views/Components/FocusRing.h"

#include "Views/Components/TextFieldRule.h"
#include "Views/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace tallowpin {

namespace {

FocusRing* installed = nullptr;

// The ring over its control: it draws nothing else and lets every click through to the control.
class RingMark : public QWidget {
public:
    explicit RingMark(QWidget* control) : QWidget(control)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(control->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::accent().resolve(parentWidget()), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so an inset of 1 keeps the whole stroke
        // inside the widget. A control 24 high gives a ring 22 high with a capsule radius of 11,
        // so the default radius is 6; one 10 high gives 8 and 4, so the radius is 4.
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        const QVariant asked = parentWidget()->property(FocusRing::radiusProperty);
        const double capsule = ring.height() / 2;
        const double radius =
            asked.isValid() ? (asked.toDouble() < 0 ? capsule : asked.toDouble()) : std::min(6.0, capsule);
        painter.drawRoundedRect(ring, radius, radius);
    }
};

bool byKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// Reasons the focus leaves for a while and comes back for.
bool forAWhile(Qt::FocusReason reason)
{
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

}   // namespace

FocusRing::FocusRing(QObject* parent) : QObject(parent) {}

void FocusRing::install()
{
    // Before the application object exists nothing is installed, and a later call can still do it.
    if (installed || !qApp)
        return;
    installed = new FocusRing(qApp);
    qApp->installEventFilter(installed);
    connect(installed, &QObject::destroyed, [] { installed = nullptr; });
}

QWidget* FocusRing::marked()
{
    return installed && installed->ring_ ? installed->target_.data() : nullptr;
}

bool FocusRing::marks(const QWidget* widget)
{
    return widget && (widget->focusPolicy() & Qt::TabFocus) && !widget->isWindow() && !takesText(widget)
        && !qobject_cast<const QAbstractItemView*>(widget);
}

void FocusRing::mark(QWidget* widget)
{
    if (widget == target_ && ring_)
        return;
    delete ring_;
    target_ = widget;
    if (!widget)
        return;
    ring_ = new RingMark(widget);
    // A child created after its parent is on screen stays hidden until it is shown itself.
    ring_->show();
    ring_->raise();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto* widget = qobject_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (byKeyboard(reason) && marks(widget))
            mark(widget);
        else if (forAWhile(reason) && widget && widget == away_)
            mark(widget);
        else if (widget)
            mark(nullptr);
        // A remembered control is good for one focus arrival, whichever branch was taken.
        away_ = nullptr;
        break;
    }
    case QEvent::FocusOut:
        if (watched == target_ && target_) {
            // Must come before mark(nullptr), which clears target_.
            away_ = forAWhile(static_cast<QFocusEvent*>(event)->reason()) ? target_ : nullptr;
            mark(nullptr);
        }
        break;
    case QEvent::Resize:
        if (watched == target_ && ring_)
            ring_->setGeometry(target_->rect());
        break;
    case QEvent::ChildAdded:
        // A child the control adds later (a spinner) stays under the ring.
        if (watched == target_ && ring_)
            ring_->raise();
        break;
    default:
        break;
    }
    return false;
}

}   // namespace tallowpin

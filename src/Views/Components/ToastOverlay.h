#pragma once

#include <QEasingCurve>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QPointer>
#include <QUuid>

class QWidget;

namespace tallowpin {

class AppState;
class ToastView;

// The floating stack at the bottom centre of the window's content: one ToastView per toast of the
// state, oldest on top and 8 points apart, and under them the bulk-action bar while the selection is
// not empty and no viewer is open; the lowest item sits 18 points above the bottom edge. Items enter
// from below with a fade and leave the same way; the others move to their new places.
//
// The items are children of the host widget, placed over whatever the host holds; the overlay follows
// the host's size. raise() puts every item above the host's other children.
class ToastOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr int bottomPadding = 18;
    static constexpr int spacing = 8;
    // How far below its place an item starts (and ends when leaving).
    static constexpr int travel = 24;
    static constexpr int toastAnimationMs = 350;
    static constexpr int barAnimationMs = 300;
    // A toast that expires or is dismissed leaves with a short ease-out.
    static constexpr int toastLeaveMs = 250;

    ToastOverlay(AppState& state, QWidget* host);

    // The bulk-action bar, a child of the host; the overlay shows and hides it.
    void setBar(QWidget* bar);
    QWidget* bar() const { return bar_; }
    // Whether the bar belongs on screen now (it may still be moving in).
    bool barWanted() const;

    // The toasts on screen, oldest first, without those that are leaving.
    QList<ToastView*> toastViews() const;
    // The capsule of a toast view within the host (the view's area less its shadow).
    static QRectF capsuleRect(const ToastView& view);

    // Puts every item above the host's other children.
    void raise();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QPointer<QWidget> widget;
        QUuid toastId;   // null for the bar
        bool leaving = false;
        QPointer<QObject> animation;
    };

    void syncToasts();
    void syncBar();
    void relayout(bool animated);
    void enter(Item& item, const QPoint& target, int ms);
    // The bar's moves keep the overlay's ease-out cubic; a leaving toast takes its own curve.
    void leave(Item& item, int ms, QEasingCurve::Type easing = QEasingCurve::OutCubic);
    void animate(Item& item, const QPoint& from, const QPoint& to, double fromOpacity, double toOpacity, int ms,
                 bool removeAtEnd, QEasingCurve::Type easing = QEasingCurve::OutCubic);
    void finishLeaving(QWidget* widget);
    Item* find(QWidget* widget);

    AppState& state_;
    QWidget* host_;
    QWidget* bar_ = nullptr;
    QList<Item> items_;   // toasts in the state's order, then the bar; leaving items stay until gone
};

}   // namespace tallowpin

#pragma once

#include "Views/Library/BookmarkCardDelegate.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>

#include <memory>
#include <optional>
#include <utility>

class QMenu;
class QMouseEvent;

namespace tallowpin {

class AppState;
class BookmarkListModel;
class GalleryView;

// What the pointer does over the gallery's cards: the part of a card it is over, what a press and its
// release there do, the wait of a click for a second one, the card hovered with its buttons fading in
// and out, the selection circles of every card fading while a selection exists, the help text and the
// right-click menu. The gallery hands its pointer events on to it and asks it how much of a card's
// buttons to draw; it tells the gallery which cards to repaint as they fade.
//
// Clicks: a single click on a card selects it once no second click follows within the double-click
// interval; a double click opens the post in the browser; a click on the media opens the viewer while
// nothing is selected and no Control or Shift is held (else it selects); the circle toggles the
// post's membership; the hover button opens the post. The selection itself is the state's.
class GalleryPointer : public QObject {
    Q_OBJECT
public:
    // The cards are the view's, where it has placed them now.
    GalleryPointer(AppState& state, GalleryView& view);

    // The view's pointer events, in the viewport's coordinates.
    void press(const QMouseEvent& event);
    void release(const QMouseEvent& event);
    void doubleClick(const QMouseEvent& event);
    void move(const QMouseEvent& event);
    // The pointer has left the viewport.
    void leave();
    // A new list: no card is hovered, and a click still waiting is dropped.
    void forgetRows();

    // The model row under the pointer; -1 for none.
    int hoveredRow() const { return hoveredRow_; }
    // How much of a card's hover button and selection circle show now, 0 to 1 (they fade).
    BookmarkCardDelegate::ButtonFade buttonFade(int row) const;
    // The circles of every card fade in (a selection begins) or out (it ends).
    void fadeCircles(bool shown);
    // The circles show, or not, at once.
    void showCircles(bool shown);

    // The menu a right click at `point` (viewport coordinates) opens; null off the cards.
    std::unique_ptr<QMenu> contextMenuAt(const QPoint& point);
    // The help text the pointer at `point` shows: the selection circle's, or none.
    QString helpTextAt(const QPoint& point) const;

    // Whether a single click waits for the double-click interval to pass.
    bool clickWaiting() const { return pendingClick_.has_value(); }

    // The card and the pointer's height in the viewport of a click being handed to the state (a
    // selection it begins keeps that card under the pointer); none between clicks.
    const std::optional<std::pair<int, double>>& clickedAt() const { return clickedAt_; }

signals:
    // The buttons of the card on `row` show otherwise: it is to be repainted.
    void cardChanged(int row);
    // The circles of every card show otherwise.
    void circlesChanged();

private:
    enum class Target { none, card, media, circle, hoverButton };

    // The model row of the card at `point`; -1 off the cards.
    int rowAt(const QPointF& point) const;
    Target targetAt(int row, QPointF viewportPoint) const;
    void setHovered(int row);
    void runPendingClick();

    AppState& state_;
    GalleryView& view_;
    BookmarkListModel& model_;
    BookmarkCardDelegate& delegate_;

    int hoveredRow_ = -1;
    int pressedRow_ = -1;
    Target pressedTarget_ = Target::none;
    // A single click waiting for the double-click interval to pass.
    struct PendingClick {
        int row = -1;
        QString id;
        bool onMedia = false;
        Qt::KeyboardModifiers modifiers;
        double y = 0;   // the pointer's height in the viewport
    };
    std::optional<PendingClick> pendingClick_;
    QTimer clickTimer_;
    bool suppressRelease_ = false;
    std::optional<std::pair<int, double>> clickedAt_;
    // How much of the buttons show: on the hovered card, on the card the pointer just left, and the
    // circles of every card while a selection exists.
    double hoverFade_ = 1;
    int leftRow_ = -1;
    double leftFade_ = 0;
    double circlesFade_ = 0;
    QVariantAnimation hoverMotion_;
    QVariantAnimation circleMotion_;
};

}   // namespace tallowpin

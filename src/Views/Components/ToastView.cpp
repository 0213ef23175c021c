/*
 * Shows one toast by painting it once into a pixmap and putting that pixmap on screen at the
 * current opacity. A paint event asks drawing(), which returns the view's own pixmap if it still
 * fits, else a copy from the small shared list, else a fresh painting. Whatever changes the look
 * must therefore drop the cached pixmap, as setToast() and changeEvent() do, while setOpacity()
 * leaves it alone. The spinner runs only while a working toast is visible and motion is on.
 */
#include "Views/Components/ToastView.h"

#include "Views/Components/Painting.h"
#include "Views/Motion.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tallowpin {

namespace {

// The drawings of notices that look alike, shared between their views: a sync shows "Synced N
// bookmarks" for each payload, a dozen alike on screen at once, and each would otherwise be drawn,
// shadow and all, for itself. A working notice turns and is not shared.
struct SharedDrawing {
    QString symbol;
    QString text;
    QSize size;
    double ratio = 1;
    QPixmap pixmap;
};

// Created on first use and shared by every view in the process. It is reached from paint and
// change events, which Qt delivers on the GUI thread, so it has no lock.
QList<SharedDrawing>& sharedDrawings()
{
    static QList<SharedDrawing> drawings;
    return drawings;
}

// New drawings go in at the front and the one added longest ago drops out: a seventh pushes out
// the first. A hit does not move an entry forward. Views that hold a dropped pixmap keep their own
// reference to it.
constexpr qsizetype sharedDrawingsKept = 6;

}   // namespace

ToastView::ToastView(const Toast& toast, QWidget* parent) : PaintedWidget(parent), toast_(toast)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    spin_ = Motion::spinAnimation(this, angle_);
}

void ToastView::setToast(const Toast& toast)
{
    if (toast == toast_)
        return;
    toast_ = toast;
    // drawing() compares only size, ratio and angle, so a new text of the same size would go on
    // showing the old picture without this.
    drawing_ = QPixmap();
    updateGeometry();
    updateSpinner();
    update();
}

QSize ToastView::sizeHint() const
{
    const QSizeF size = Paint::toastSize(toast_);
    const QMarginsF m = Paint::toastShadowMargins();
    // Rounded up so the shadow is not cut off: a capsule 120.2 wide with margins of 10 on both
    // sides asks for 141, not 140.
    return QSize(int(std::ceil(size.width() + m.left() + m.right())),
                 int(std::ceil(size.height() + m.top() + m.bottom())));
}

void ToastView::setOpacity(double opacity)
{
    // Clamped before the comparison, so an animation that overshoots from 1.0 to 1.2 causes no
    // repaint.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == opacity_)
        return;
    opacity_ = opacity;
    update();
}

const QPixmap& ToastView::drawing()
{
    const double ratio = devicePixelRatioF();
    if (!drawing_.isNull() && drawing_.devicePixelRatio() == ratio && drawing_.deviceIndependentSize() == QSizeF(size())
        && drawnAngle_ == angle_)
        return drawing_;
    QList<SharedDrawing>& shared = sharedDrawings();
    // The angle is not part of the key, which is why spinning toasts skip both the lookup here and
    // the insertion below.
    const auto alike = [&](const SharedDrawing& d) {
        return d.symbol == toast_.symbol && d.text == toast_.text && d.size == size() && d.ratio == ratio;
    };
    if (!toast_.spinning) {
        if (const auto found = std::find_if(shared.begin(), shared.end(), alike); found != shared.end()) {
            drawing_ = found->pixmap;
            drawnAngle_ = angle_;
            return drawing_;
        }
    }
    // The pixmap is in device pixels: a 100 x 40 view at ratio 2 gets 200 x 80. With the ratio set
    // on it, the painter still works in the view's own coordinates.
    drawing_ = QPixmap(size() * ratio);
    drawing_.setDevicePixelRatio(ratio);
    drawing_.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the shared list.
        QPainter painter(&drawing_);
        const QMarginsF m = Paint::toastShadowMargins();
        Paint::paintToast(painter, QPointF(m.left(), m.top()), toast_, angle_);
    }
    drawnAngle_ = angle_;
    if (!toast_.spinning) {
        shared.prepend(SharedDrawing{toast_.symbol, toast_.text, size(), ratio, drawing_});
        if (shared.size() > sharedDrawingsKept)
            shared.removeLast();
    }
    return drawing_;
}

void ToastView::paintEvent(QPaintEvent*)
{
    if (opacity_ <= 0 || width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.drawPixmap(QPointF(0, 0), drawing());
}

void ToastView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        drawing_ = QPixmap();
        // The shared key holds no colours, so entries painted under the old palette would still
        // match.
        sharedDrawings().clear();
    }
    PaintedWidget::changeEvent(event);
}

void ToastView::mousePressEvent(QMouseEvent* event)
{
    if (toast_.lasting && event->button() == Qt::LeftButton) {
        emit dismissRequested();
        return;
    }
    PaintedWidget::mousePressEvent(event);
}

void ToastView::showEvent(QShowEvent* event)
{
    PaintedWidget::showEvent(event);
    updateSpinner();
}

void ToastView::hideEvent(QHideEvent* event)
{
    PaintedWidget::hideEvent(event);
    // The angle stays where it stopped; updateSpinner() decides on the next show whether to turn
    // again or go back to 0.
    spin_->stop();
}

void ToastView::updateSpinner()
{
    const bool turning = toast_.spinning && isVisible() && Motion::enabled();
    if (turning && spin_->state() != QAbstractAnimation::Running)
        spin_->start();
    else if (!turning) {
        spin_->stop();
        angle_ = 0;
    }
}

}   // namespace tallowpin

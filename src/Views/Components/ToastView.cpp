#include "Views/Components/ToastView.h"

#include "Views/Components/Painting.h"
#include "Views/Motion.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tallowpin {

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
    updateGeometry();
    updateSpinner();
    update();
}

QSize ToastView::sizeHint() const
{
    const QSizeF size = Paint::toastSize(toast_);
    const QMarginsF m = Paint::toastShadowMargins();
    return QSize(int(std::ceil(size.width() + m.left() + m.right())),
                 int(std::ceil(size.height() + m.top() + m.bottom())));
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QMarginsF m = Paint::toastShadowMargins();
    Paint::paintToast(painter, QPointF(m.left(), m.top()), toast_, angle_);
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

} // namespace tallowpin

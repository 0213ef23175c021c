/*
 * Draws a white arc that turns only while the widget is shown. The first show with motion on makes
 * the animation, later shows restart it, and hiding stops it so that an unseen spinner costs no
 * repaints.
 */
#include "Views/Viewer/ViewerSpinner.h"

#include "Views/Components/Painting.h"
#include "Views/Motion.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tallowpin {

ViewerSpinner::ViewerSpinner(double side, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
}

void ViewerSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!Motion::enabled())
        return;
    if (!spin_)
        spin_ = Motion::spinAnimation(this, angle_);
    spin_->start();
}

void ViewerSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (spin_)
        spin_->stop();
}

void ViewerSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A margin of 12% on each side: a widget 50 wide leaves 6 at each edge and 38 for the arc.
    const double inset = width() * 0.12;
    Paint::paintSpinnerArc(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset), angle_, Qt::white);
}

} // namespace tallowpin

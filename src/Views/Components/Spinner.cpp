/*
 * Draws an arc at the current angle and runs its animation only between show and hide, so a hidden
 * spinner costs no ticks. The animation is created at the first show with motion on and then
 * reused.
 */
#include "Views/Components/Spinner.h"

#include "Views/Components/Painting.h"
#include "Views/Motion.h"
#include "Views/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tallowpin {

Spinner::Spinner(double diameter, QWidget* parent, Look look) : PaintedWidget(parent), diameter_(diameter), look_(look)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (look_ == Look::white)
        setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Rounds up, so a side of 15.2 gives 16 pixels.
void Spinner::setSide(double side)
{
    const int pixels = int(std::ceil(side));
    setFixedSize(pixels, pixels);
}

bool Spinner::turning() const
{
    return spin_ != nullptr && spin_->state() == QAbstractAnimation::Running;
}

QSize Spinner::sizeHint() const
{
    return pixelSize(QSizeF(diameter_, diameter_));
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A diameter of 9 in a widget 12 wide leaves 1.5 on each side.
    const QRectF square((width() - diameter_) / 2, (height() - diameter_) / 2, diameter_, diameter_);
    const QColor color = look_ == Look::white ? QColor(Qt::white) : Theme::textSecondary().resolve(this);
    Paint::paintSpinnerArc(painter, square, angle_, color);
}

void Spinner::showEvent(QShowEvent* event)
{
    PaintedWidget::showEvent(event);
    // Motion is checked at each show; when it is off, the arc is still painted at its present
    // angle.
    if (!Motion::enabled())
        return;
    if (!spin_)
        spin_ = Motion::spinAnimation(this, angle_);
    spin_->start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    // Null as long as no show has found motion on.
    if (spin_)
        spin_->stop();
    PaintedWidget::hideEvent(event);
}

}   // namespace tallowpin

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
    if (!spin_) {
        spin_ = new QVariantAnimation(this);
        spin_->setStartValue(0.0);
        spin_->setEndValue(360.0);
        spin_->setDuration(900);
        spin_->setLoopCount(-1);
        connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            angle_ = value.toDouble();
            update();
        });
    }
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
    const double inset = width() * 0.12;
    Paint::paintSpinnerArc(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset), angle_, Qt::white);
}

} // namespace tallowpin

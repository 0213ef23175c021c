#include "Views/Motion.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <memory>

namespace tallowpin::Motion {

namespace {
std::atomic<bool> motionOn{true};
}

bool enabled() { return motionOn.load(); }
void setEnabled(bool on) { motionOn.store(on); }
int duration(int ms) { return enabled() ? ms : 0; }

QVariantAnimation* spinAnimation(QObject* owner, std::function<void(double)> step, double stepDegrees)
{
    auto* spin = new QVariantAnimation(owner);
    spin->setStartValue(0.0);
    spin->setEndValue(360.0);
    spin->setDuration(1000);
    spin->setLoopCount(-1);
    if (stepDegrees <= 0) {
        QObject::connect(spin, &QVariantAnimation::valueChanged, owner,
                         [step = std::move(step)](const QVariant& value) { step(value.toDouble()); });
        return spin;
    }
    auto shown = std::make_shared<double>(-1);
    QObject::connect(spin, &QVariantAnimation::valueChanged, owner,
                     [step = std::move(step), stepDegrees, shown](const QVariant& value) {
                         const double angle = std::fmod(std::floor(value.toDouble() / stepDegrees) * stepDegrees, 360.0);
                         if (angle == *shown)
                             return;
                         *shown = angle;
                         step(angle);
                     });
    return spin;
}

QVariantAnimation* spinAnimation(QWidget* target, double& angle)
{
    double* turn = &angle;
    return spinAnimation(static_cast<QObject*>(target), [target, turn](double value) {
        *turn = value;
        target->update();
    });
}

void fadeIn(QWidget* target, int ms)
{
    if (!target || !enabled() || ms <= 0) {
        if (target)
            target->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(target);
    effect->setOpacity(0);
    target->setGraphicsEffect(effect);   // replaces (and deletes) a fade still running
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(ms);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QWidget> widget = target;
    QObject::connect(fade, &QPropertyAnimation::finished, target, [widget, effect] {
        // Drawn plainly again once opaque.
        if (widget && widget->graphicsEffect() == effect)
            widget->setGraphicsEffect(nullptr);
    });
    fade->start();
}

} // namespace tallowpin::Motion

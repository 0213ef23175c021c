#include "Views/Motion.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>

#include <atomic>

namespace tallowpin::Motion {

namespace {
std::atomic<bool> motionOn{true};
}

bool enabled() { return motionOn.load(); }
void setEnabled(bool on) { motionOn.store(on); }
int duration(int ms) { return enabled() ? ms : 0; }

QVariantAnimation* spinAnimation(QWidget* target, double& angle)
{
    auto* spin = new QVariantAnimation(target);
    spin->setStartValue(0.0);
    spin->setEndValue(360.0);
    spin->setDuration(1000);
    spin->setLoopCount(-1);
    double* turn = &angle;
    QObject::connect(spin, &QVariantAnimation::valueChanged, target, [target, turn](const QVariant& value) {
        *turn = value.toDouble();
        target->update();
    });
    return spin;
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

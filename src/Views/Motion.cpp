#include "Views/Motion.h"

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

} // namespace tallowpin::Motion

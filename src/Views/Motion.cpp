/*
 * Drives Qt's animations in step with the primary screen's refresh rate and builds the spins and
 * fades the views use. Once paceToScreen has installed the clock, each timer tick advances the
 * running animations and then arms the next tick. The spins and fades are ordinary Qt animations,
 * so they need no call to the clock. One process-wide flag turns motion off: duration and fadeIn
 * read it, the spins do not.
 */
#include "Views/Motion.h"

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QScreen>
#include <QTimerEvent>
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

// Steps on the screen's frames: the next step comes at the first frame boundary at least three
// quarters of a frame after the last one, so a step that ran late is not followed by another within
// the same frame (the screen would show only the second).
class ScreenClock : public QAnimationDriver {
public:
    explicit ScreenClock(QObject* parent) : QAnimationDriver(parent) { frames_.start(); }

    // The time since the clock started, as the toolkit's own clock counts it.
    qint64 elapsed() const override { return isRunning() ? running_.elapsed() : 0; }

protected:
    void start() override
    {
        running_.start();
        QAnimationDriver::start();
        // Forgets the previous run's last step, so the first step of this run comes at the very
        // next frame boundary.
        last_ = -1e9;
        schedule();
    }
    void stop() override
    {
        timer_.stop();
        QAnimationDriver::stop();
    }
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() != timer_.timerId())
            return QAnimationDriver::timerEvent(event);
        last_ = double(frames_.nsecsElapsed()) / 1e6;
        advance();
        // Advancing can end the last animation and stop this driver, so the timer is armed again
        // only while it still runs.
        if (isRunning())
            schedule();
    }

private:
    static double frameMs()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double rate = screen ? screen->refreshRate() : 60;
        // A rate outside 24 to 500, such as a reported 0, counts as 60, which gives a frame of
        // about 16.67 ms.
        return 1000.0 / (rate >= 24 && rate <= 500 ? rate : 60);
    }
    void schedule()
    {
        const double frame = frameMs();
        const double now = double(frames_.nsecsElapsed()) / 1e6;
        double next = (std::floor(now / frame) + 1) * frame;
        // At 60 Hz the gap must be at least 12.5 ms. After a step at 20 ms the boundary at 33.3
        // qualifies; after a late one at 30 ms it is only 3.3 away, so the step waits for 50.
        while (next - last_ < frame * 0.75)
            next += frame;
        timer_.start(std::max(0, int(std::ceil(next - now))), Qt::PreciseTimer, this);
    }

    QElapsedTimer frames_;    // the screen's frames are counted from this
    QElapsedTimer running_;   // the time the animations see
    QBasicTimer timer_;
    double last_ = -1e9;
};

void paceToScreen()
{
    // The application owns the clock, and the guarded pointer empties when it is destroyed, so a
    // later application object gets a new one.
    static QPointer<ScreenClock> clock;
    if (clock || !QCoreApplication::instance())
        return;
    clock = new ScreenClock(QCoreApplication::instance());
    clock->install();
}

bool enabled()
{
    return motionOn.load();
}
void setEnabled(bool on)
{
    motionOn.store(on);
}
int duration(int ms)
{
    return enabled() ? ms : 0;
}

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
    // Kept on the heap because the lambda is not mutable; -1 is no possible angle, so the first 0
    // is still reported.
    auto shown = std::make_shared<double>(-1);
    QObject::connect(spin, &QVariantAnimation::valueChanged, owner,
                     [step = std::move(step), stepDegrees, shown](const QVariant& value) {
                         // With steps of 30, both 47 and 59 give 30 and are reported once; the end
                         // value 360 wraps to 0.
                         const double angle =
                             std::fmod(std::floor(value.toDouble() / stepDegrees) * stepDegrees, 360.0);
                         if (angle == *shown)
                             return;
                         *shown = angle;
                         step(angle);
                     });
    return spin;
}

QVariantAnimation* spinAnimation(QWidget* target, double& angle)
{
    // The address is kept, so `angle` must live as long as the animation can step; a member of
    // `target` does.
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
    // A newer fade may have put its own effect on the widget, so only this fade's effect is taken
    // off.
    QObject::connect(fade, &QPropertyAnimation::finished, target, [widget, effect] {
        // Drawn plainly again once opaque.
        if (widget && widget->graphicsEffect() == effect)
            widget->setGraphicsEffect(nullptr);
    });
    fade->start();
}

}   // namespace tallowpin::Motion

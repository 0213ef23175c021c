#include "Views/Library/CardParts.h"
#include "Views/Motion.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QTest>
#include <QVariantAnimation>

#include <vector>

using namespace tallowpin;

namespace {

// The angles a spin hands on while its clock walks `turns` turns a millisecond at a time.
std::vector<double> anglesOverTurns(double stepDegrees, int turns)
{
    QObject owner;
    std::vector<double> angles;
    QVariantAnimation* spin = Motion::spinAnimation(
        &owner, [&](double angle) { angles.push_back(angle); }, stepDegrees);
    spin->start();
    spin->pause();
    for (int ms = 1; ms < turns * 1000; ++ms)
        spin->setCurrentTime(ms);
    return angles;
}

}   // namespace

// A stepped spin reports each step of each turn once, in order, on multiples of the step; an
// unstepped one reports every frame it is given.
TEST(Motion, ASteppedSpinReportsEachStepOnceATurn)
{
    const double step = CardParts::spinnerStepDegrees;
    const int stepsATurn = int(360 / step);
    const std::vector<double> stepped = anglesOverTurns(step, 2);
    ASSERT_EQ(stepped.size(), std::size_t(2 * stepsATurn));
    for (std::size_t i = 0; i < stepped.size(); ++i)
        EXPECT_DOUBLE_EQ(stepped[i], double(i % std::size_t(stepsATurn)) * step) << i;

    EXPECT_GT(anglesOverTurns(0, 1).size(), std::size_t(10 * stepsATurn));
}

// Paced to the screen, an animation steps once a frame of the screen at most (60 times a second on a
// 60 Hz screen, where the toolkit's own clock steps every 16 ms), no two steps within one frame, and
// its time is still the time that passed.
TEST(Motion, PacedToTheScreenAnAnimationStepsOnceAFrame)
{
    Motion::paceToScreen();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const double frame = 1000.0 / (screen->refreshRate() > 0 ? screen->refreshRate() : 60);
    constexpr int durationMs = 2000;
    QVariantAnimation animation;
    animation.setDuration(durationMs);
    animation.setStartValue(0.0);
    animation.setEndValue(1.0);
    QElapsedTimer clock;
    std::vector<double> steps;
    QObject::connect(&animation, &QVariantAnimation::valueChanged,
                     [&] { steps.push_back(double(clock.nsecsElapsed()) / 1e6); });
    clock.start();
    animation.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return animation.state() == QAbstractAnimation::Stopped; }, 5 * durationMs));
    const double took = double(clock.nsecsElapsed()) / 1e6;
    ASSERT_GT(steps.size(), 2u);
    // The first step is the start value, handed on as the animation starts.
    EXPECT_LE(double(steps.size() - 1), durationMs / frame + 2);
    for (std::size_t i = 2; i < steps.size(); ++i)
        EXPECT_GE(steps[i] - steps[i - 1], 0.75 * frame - 1) << "step " << i;
    EXPECT_GE(took, durationMs - 20);
}

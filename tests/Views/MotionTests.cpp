#include "Views/Library/CardParts.h"
#include "Views/Motion.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QVariantAnimation>

#include <vector>

using namespace tallowpin;

namespace {

// The angles a spin hands on while its clock walks `turns` turns a millisecond at a time.
std::vector<double> anglesOverTurns(double stepDegrees, int turns)
{
    QObject owner;
    std::vector<double> angles;
    QVariantAnimation* spin = Motion::spinAnimation(&owner, [&](double angle) { angles.push_back(angle); }, stepDegrees);
    spin->start();
    spin->pause();
    for (int ms = 1; ms < turns * 1000; ++ms)
        spin->setCurrentTime(ms);
    return angles;
}

} // namespace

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

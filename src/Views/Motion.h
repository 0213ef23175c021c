#pragma once

class QVariantAnimation;
class QWidget;

namespace tallowpin::Motion {

// Whether animations run; with motion off every animation jumps to its end at once (tests, and
// users who ask for reduced motion).
bool enabled();
void setEnabled(bool on);

// The duration to give an animation of `ms` milliseconds: 0 while motion is off.
int duration(int ms);

// The endless turn of a progress arc, one turn a second: each step writes the angle in degrees to
// `angle` and repaints `target`, which owns the animation. Not started.
QVariantAnimation* spinAnimation(QWidget* target, double& angle);

} // namespace tallowpin::Motion

#pragma once

namespace tallowpin::Motion {

// Whether animations run; with motion off every animation jumps to its end at once (tests, and
// users who ask for reduced motion).
bool enabled();
void setEnabled(bool on);

// The duration to give an animation of `ms` milliseconds: 0 while motion is off.
int duration(int ms);

} // namespace tallowpin::Motion

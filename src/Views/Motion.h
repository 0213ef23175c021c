#pragma once

#include <functional>

class QObject;
class QVariantAnimation;
class QWidget;

namespace tallowpin::Motion {

// Whether animations run; with motion off every animation jumps to its end at once (tests, and
// users who ask for reduced motion).
bool enabled();
void setEnabled(bool on);

// The duration to give an animation of `ms` milliseconds: 0 while motion is off.
int duration(int ms);

// Steps the application's animations once per frame of the screen (at its refresh rate, never twice
// within one of its frames), instead of on the toolkit's own 16 ms clock: a step the screen does not
// show is work for nothing, and a window whose every step lays out a gallery anew cannot afford two
// in one frame. Once per application; the main window does it.
void paceToScreen();

// The endless turn of a progress arc, one turn a second: each step writes the angle in degrees to
// `angle` and repaints `target`, which owns the animation. Not started.
QVariantAnimation* spinAnimation(QWidget* target, double& angle);
// The same turn for views that paint several arcs themselves (the cards and rows of a post being
// enriched): each step hands the angle to `step`. With `stepDegrees` the arc turns in steps of that
// many degrees and `step` is called once for each, with a multiple of it, rather than at every frame
// of the animation. Owned by `owner`; not started.
QVariantAnimation* spinAnimation(QObject* owner, std::function<void(double)> step, double stepDegrees = 0);

// A text swapped for another in place (the original for its translation and back): 0.15 s.
inline constexpr int textSwapMs = 150;

// Fades `target` in from clear over `ms` milliseconds, ease-in-out (a changed text coming in); at once
// with motion off. The fade belongs to the widget and ends with it; a new fade replaces one running.
void fadeIn(QWidget* target, int ms);

}   // namespace tallowpin::Motion

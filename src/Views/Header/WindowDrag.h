#pragma once

class QMouseEvent;
class QWidget;

namespace tallowpin {

// Lets the window manager move the window of `widget` while the left button drags from this press.
// True when the move started; false for any other button, without a native window, or where the
// platform cannot move windows (offscreen).
bool startWindowDrag(QWidget* widget, const QMouseEvent* press);

}   // namespace tallowpin

/*
 * Finds the native window behind a widget and asks the window system to take over the move, so no
 * mouse tracking happens here.
 */
#include "Views/Header/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace tallowpin {

bool startWindowDrag(QWidget* widget, const QMouseEvent* press)
{
    if (!widget || !press || press->button() != Qt::LeftButton)
        return false;
    QWidget* top = widget->window();
    QWindow* handle = top ? top->windowHandle() : nullptr;
    return handle && handle->startSystemMove();
}

}   // namespace tallowpin

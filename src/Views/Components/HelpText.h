#pragma once

#include <QPoint>
#include <QString>

#include <functional>

class QEvent;
class QWidget;

namespace tallowpin {

// Answers a help (tooltip) event of a view's viewport: shows the text `textAt` gives for the
// pointer's place, and hides any tip where it gives none. Returns true when the event was a help
// event, which it then has handled.
bool showHelpText(QEvent* event, QWidget* viewport, const std::function<QString(const QPoint&)>& textAt);

}   // namespace tallowpin

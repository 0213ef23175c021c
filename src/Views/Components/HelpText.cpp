/*
 * Looks the text up by the event's position within the viewport but places the tip by its global
 * position, leaving other event types to the caller.
 */
#include "Views/Components/HelpText.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace tallowpin {

bool showHelpText(QEvent* event, QWidget* viewport, const std::function<QString(const QPoint&)>& textAt)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = textAt(help->pos());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, viewport);
    return true;
}

}   // namespace tallowpin

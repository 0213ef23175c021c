#include "Views/Components/RoleMenu.h"

#include "Views/Theme.h"

#include <QAction>
#include <QStyleOptionMenuItem>

namespace tallowpin {

void RoleMenu::markDestructive(QAction* item)
{
    item->setProperty("destructive", true);
}

bool RoleMenu::isDestructive(const QAction* item)
{
    return item && item->property("destructive").toBool();
}

QColor RoleMenu::destructiveColor()
{
    return QColor(Theme::stoppedRed);
}

void RoleMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenu::initStyleOption(option, action);
    if (!isDestructive(action) || !action->isEnabled())
        return;
    // The highlighted item keeps the highlight's own text colour, so it stays readable on it.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        option->palette.setColor(role, destructiveColor());
}

}   // namespace tallowpin

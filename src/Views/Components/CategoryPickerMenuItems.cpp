/*
 * Builds the menu's entries and ties each to the caller's action. The overload taking the state
 * just passes its categories on; the tree is walked once, so later changes do not reach a menu
 * already filled.
 */
#include "Views/Components/CategoryPickerMenuItems.h"

#include "App/AppState.h"
#include "Models/CategoryTree.h"
#include "Views/IconMap.h"
#include "Views/Components/ViewText.h"

#include <QMenu>

namespace tallowpin::CategoryPickerMenuItems {

QString menuTitle(const QString& name)
{
    return escapedMenuTitle(name);
}

void fill(QMenu& menu, const QList<Category>& categories, const std::optional<QString>& current, Action action)
{
    QAction* none = menu.addAction(QStringLiteral("None"));
    // The action is captured by copy because it runs after fill() has returned; with the menu as
    // context, the connection ends when the menu does.
    QObject::connect(none, &QAction::triggered, &menu, [action] { action(std::nullopt); });
    menu.addSeparator();
    const QIcon check = IconMap::icon(QStringLiteral("checkmark"));
    for (const CategoryTree::Node& node : CategoryTree::flattenedTree(categories, {})) {
        // The indent goes on after the escaping: depth 2 puts eight blanks before the name.
        const QString title = QString(4 * node.depth, QLatin1Char(' ')) + menuTitle(node.category.name);
        QAction* entry = menu.addAction(title);
        // Copied for the lambda, which must not refer to the loop's node.
        const QString id = node.category.id;
        entry->setData(id);
        if (current && *current == id)
            entry->setIcon(check);
        QObject::connect(entry, &QAction::triggered, &menu, [action, id] { action(id); });
    }
}

void fill(QMenu& menu, const AppState& state, const std::optional<QString>& current, Action action)
{
    fill(menu, state.categories(), current, std::move(action));
}

}   // namespace tallowpin::CategoryPickerMenuItems

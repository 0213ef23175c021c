#include "Views/Components/CategoryPickerMenuItems.h"

#include "App/AppState.h"
#include "Models/CategoryTree.h"
#include "Views/IconMap.h"

#include <QMenu>

namespace tallowpin::CategoryPickerMenuItems {

QString menuTitle(const QString& name)
{
    QString title = name;
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    for (QChar& c : title) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return title;
}

void fill(QMenu& menu, const QList<Category>& categories, const std::optional<QString>& current, Action action)
{
    QAction* none = menu.addAction(QStringLiteral("None"));
    QObject::connect(none, &QAction::triggered, &menu, [action] { action(std::nullopt); });
    menu.addSeparator();
    const QIcon check = IconMap::icon(QStringLiteral("checkmark"));
    for (const CategoryTree::Node& node : CategoryTree::flattenedTree(categories, {})) {
        const QString title = QString(4 * node.depth, QLatin1Char(' ')) + menuTitle(node.category.name);
        QAction* entry = menu.addAction(title);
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

} // namespace tallowpin::CategoryPickerMenuItems

/*
 * Fills a menu the caller owns with the actions for one board or one category. Each item is
 * connected to a lambda that holds the state's address and its own copies of the ids or the board,
 * so the arguments of the fill call may go away before an item is chosen. The menu is the context
 * of each connection, which therefore ends with it, but the state must outlive the menu.
 */
#include "Views/Sidebar/SidebarMenus.h"

#include "App/AppState.h"
#include "App/CategoryBoardActions.h"
#include "Models/CategoryTree.h"
#include "Views/Components/RoleMenu.h"
#include "Views/Components/ViewText.h"

#include <QMenu>

namespace tallowpin::SidebarMenus {

void fillBoardMenu(QMenu& menu, AppState& state, const Board& board)
{
    AppState* target = &state;
    QObject::connect(menu.addAction(QStringLiteral("Design Brief…")), &QAction::triggered, &menu,
                     [target, board] { target->setBriefBoard(board); });
    menu.addSeparator();
    const QString id = board.id;
    QAction* remove = menu.addAction(QStringLiteral("Delete Board"));
    RoleMenu::markDestructive(remove);
    QObject::connect(remove, &QAction::triggered, &menu,
                     [target, id] { target->categoriesAndBoards().deleteBoard(id); });
}

void fillCategoryMenu(QMenu& menu, AppState& state, const QString& categoryId)
{
    AppState* target = &state;
    const QString id = categoryId;
    QMenu* moveUnder = menu.addMenu(QStringLiteral("Move Under"));
    moveUnder->setObjectName(QStringLiteral("moveUnder"));
    // No parent at all (nullopt) makes the category a top-level one; the items below pass a
    // parent's id instead.
    QObject::connect(moveUnder->addAction(QStringLiteral("Top Level")), &QAction::triggered, &menu,
                     [target, id] { target->categoriesAndBoards().moveCategory(id, std::nullopt); });
    moveUnder->addSeparator();
    const QList<Category>& categories = state.categories();
    // The candidates are computed when the menu is filled, so a menu kept open does not follow
    // later changes to the tree.
    for (const Category& parent : CategoryTree::validParents(categories, id)) {
        QAction* item = moveUnder->addAction(escapedMenuTitle(CategoryTree::pathName(categories, parent.id)));
        // The title is a path escaped for display, so the id travels separately as the item's
        // data.
        item->setData(parent.id);
        const QString parentId = parent.id;
        QObject::connect(item, &QAction::triggered, &menu,
                         [target, id, parentId] { target->categoriesAndBoards().moveCategory(id, parentId); });
    }
    QObject::connect(menu.addAction(QStringLiteral("Edit Categories…")), &QAction::triggered, &menu,
                     [target] { target->setShowCategoryManager(true); });
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Delete"));
    RoleMenu::markDestructive(remove);
    QObject::connect(remove, &QAction::triggered, &menu,
                     [target, id] { target->categoriesAndBoards().deleteCategory(id); });
}

}   // namespace tallowpin::SidebarMenus

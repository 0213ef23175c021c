#pragma once

#include "Models/Board.h"

#include <QString>

class QMenu;

namespace tallowpin {

class AppState;

// The context menus of the sidebar's rows. Every item sets a state field or calls a state operation;
// none asks for confirmation. Names from the library read literally ("R&D" makes no mnemonic).
namespace SidebarMenus {

// "Design Brief…", a separator, "Delete Board".
void fillBoardMenu(QMenu& menu, AppState& state, const Board& board);

// "Move Under" ("Top Level", a separator, then every category outside this one's subtree in tree
// order, titled by its path), "Edit Categories…", a separator, "Delete".
void fillCategoryMenu(QMenu& menu, AppState& state, const QString& categoryId);

}   // namespace SidebarMenus

}   // namespace tallowpin

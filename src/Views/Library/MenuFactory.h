#pragma once

#include "Models/Bookmark.h"

#include <QString>

#include <memory>

class QMenu;
class QWidget;

namespace tallowpin {

class AppState;

// The right-click menus of a post. Every menu is built when it opens, from the state as it is then;
// its items call the state's operations (which do nothing without a library open).
namespace MenuFactory {

// The menu of one post: "Preview" and "Select Visually Similar" (only with media), "Open in X",
// "Copy Link", "Copy Text", the "Category" submenu, "Reprocess with AI" and "Delete".
std::unique_ptr<QMenu> bookmarkMenu(AppState& state, const Bookmark& bookmark, QWidget* parent = nullptr);
// The menu of the whole selection: "Set Category", "Add to Board", "Reprocess with AI",
// "Download Media…" and "Delete N Bookmarks".
std::unique_ptr<QMenu> bulkMenu(AppState& state, QWidget* parent = nullptr);
// The menu a right click on the post shows: the selection's when the post belongs to a selection of
// more than one, otherwise the post's own (the selection stays as it is).
std::unique_ptr<QMenu> contextMenu(AppState& state, const Bookmark& bookmark, QWidget* parent = nullptr);
// Whether a right click on the post acts on the whole selection.
bool actsOnSelection(const AppState& state, const QString& bookmarkId);

// The two submenus of the selection's actions, filled into `menu`, for any view that offers them:
// the category picker filing every selected post, and "New Board from Selection" followed (when
// there are boards) by a separator and one item per board.
void fillSetCategoryMenu(QMenu& menu, AppState& state);
void fillAddToBoardMenu(QMenu& menu, AppState& state);

// The title of the bulk delete item for `count` posts.
QString deleteSelectedTitle(qsizetype count);

}   // namespace MenuFactory

}   // namespace tallowpin

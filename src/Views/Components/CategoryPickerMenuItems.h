#pragma once

#include "Models/Category.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

namespace tallowpin {

class AppState;

// The entries of a "file into category" menu: "None", a separator, then every category of the tree
// (parents before children, four blanks per level of depth), the current one ticked. The caller owns
// the menu; `action` gets nothing for "None" and the chosen category's id otherwise.
namespace CategoryPickerMenuItems {

using Action = std::function<void(const std::optional<QString>&)>;

void fill(QMenu& menu, const QList<Category>& categories, const std::optional<QString>& current, Action action);
// With the state's categories as they are now.
void fill(QMenu& menu, const AppState& state, const std::optional<QString>& current, Action action);

// A name made safe as a menu title: "&" doubled (no mnemonic), tabs and line breaks become blanks
// (a tab would start a shortcut column).
QString menuTitle(const QString& name);

}   // namespace CategoryPickerMenuItems

}   // namespace tallowpin

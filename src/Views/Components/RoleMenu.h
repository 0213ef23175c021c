#pragma once

#include <QMenu>

class QAction;

namespace tallowpin {

// A menu that draws the items doing away with something (deleting posts, a board, a category) in red,
// as destructive items are shown; every other item keeps the menu's own look.
class RoleMenu : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;

    // Marks the item as destructive (the action's "destructive" property).
    static void markDestructive(QAction* item);
    static bool isDestructive(const QAction* item);
    // The colour of a destructive item's title.
    static QColor destructiveColor();

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

}   // namespace tallowpin

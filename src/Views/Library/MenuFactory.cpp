/*
 * Builds the right-click menus of posts, with contextMenu() choosing between the menu of one post
 * and that of the whole selection. Each item carries a closure that calls an operation of the
 * state when it is chosen, so the state must outlive the menu. The closures hold copies of the
 * post or the ids they need, while the selection's items pass no post ids.
 */
#include "Views/Library/MenuFactory.h"

#include "App/AppState.h"
#include "App/CategoryBoardActions.h"
#include "App/PostActions.h"
#include "App/SelectionRules.h"
#include "Platform/Platform.h"
#include "Views/Components/CategoryPickerMenuItems.h"
#include "Views/Components/RoleMenu.h"
#include "Views/Components/ViewText.h"

#include <QMenu>

namespace tallowpin::MenuFactory {

namespace {

// The menu owns the action and is also the connection's context object, so the closure is dropped
// with the menu. The returned pointer is only for further set-up by the caller.
template <typename Action>
QAction* addItem(QMenu& menu, const QString& title, Action action)
{
    QAction* item = menu.addAction(title);
    QObject::connect(item, &QAction::triggered, &menu, std::move(action));
    return item;
}

}   // namespace

std::unique_ptr<QMenu> bookmarkMenu(AppState& state, const Bookmark& bookmark, QWidget* parent)
{
    auto menu = std::make_unique<RoleMenu>(parent);
    AppState* s = &state;
    // The items run after this function has returned, when the caller's reference may no longer be
    // valid, so they capture this copy.
    const Bookmark post = bookmark;
    if (!post.media.isEmpty()) {
        addItem(*menu, QStringLiteral("Preview"), [s, post] { s->openViewer(post, 0); });
        addItem(*menu, QStringLiteral("Select Visually Similar"),
                [s, post] { s->posts().selectVisuallySimilar(post, SelectionRules::contextMenuSimilarCount); });
    }
    addItem(*menu, QStringLiteral("Open in X"), [s, post] { s->posts().openInX(post); });
    addItem(*menu, QStringLiteral("Copy Link"), [s, post] { s->platform().copyText(post.url); });
    // The clipboard is written inside the callback, from the text it is given and not from the
    // copied post.
    addItem(*menu, QStringLiteral("Copy Text"), [s, post] {
        // A long text the list holds cut is copied whole, as stored.
        s->posts().withWholeText(
            post, s, [s](const QString& text) { s->platform().copyText(Bookmark::withoutTrailingLinks(text)); });
    });
    menu->addSeparator();
    QMenu* category = menu->addMenu(QStringLiteral("Category"));
    const QString id = post.id;
    CategoryPickerMenuItems::fill(*category, state, post.categoryId, [s, id](const std::optional<QString>& chosen) {
        s->posts().setCategory(id, chosen);
    });
    addItem(*menu, QStringLiteral("Reprocess with AI"), [s, id] { s->posts().reclassify(id); });
    menu->addSeparator();
    RoleMenu::markDestructive(addItem(*menu, QStringLiteral("Delete"), [s, id] { s->posts().deleteBookmarks({id}); }));
    return menu;
}

void fillSetCategoryMenu(QMenu& menu, AppState& state)
{
    AppState* s = &state;
    // No current category is passed, where bookmarkMenu() passes its post's own. The choice is
    // itself optional and is handed on unchanged, empty or not.
    CategoryPickerMenuItems::fill(menu, state, std::nullopt, [s](const std::optional<QString>& chosen) {
        s->posts().setCategoryForSelected(chosen);
    });
}

void fillAddToBoardMenu(QMenu& menu, AppState& state)
{
    AppState* s = &state;
    // The name is taken when the item is chosen, so it carries the moment the board is made.
    addItem(menu, QStringLiteral("New Board from Selection"),
            [s] { s->categoriesAndBoards().createBoardFromSelection(defaultBoardName()); });
    // Returning here keeps a separator from standing at the end with nothing below it.
    if (state.boards().isEmpty())
        return;
    menu.addSeparator();
    for (const Board& board : state.boards()) {
        const QString boardId = board.id;
        // Qt reads an ampersand in an action's text as a mnemonic marker, so the board's name goes
        // through escapedMenuTitle() first.
        QAction* item = addItem(menu, escapedMenuTitle(board.name),
                                [s, boardId] { s->categoriesAndBoards().addSelectionToBoard(boardId); });
        // The id lets an item be matched to its board without relying on the title, which two
        // boards could share.
        item->setData(boardId);
    }
}

QString deleteSelectedTitle(qsizetype count)
{
    // Through contextMenu() the count is at least two: 3 gives "Delete 3 Bookmarks".
    return QStringLiteral("Delete %1 Bookmarks").arg(count);
}

std::unique_ptr<QMenu> bulkMenu(AppState& state, QWidget* parent)
{
    auto menu = std::make_unique<RoleMenu>(parent);
    AppState* s = &state;
    fillSetCategoryMenu(*menu->addMenu(QStringLiteral("Set Category")), state);
    fillAddToBoardMenu(*menu->addMenu(QStringLiteral("Add to Board")), state);
    addItem(*menu, QStringLiteral("Reprocess with AI"), [s] { s->posts().reprocessSelected(); });
    addItem(*menu, QStringLiteral("Download Media…"), [s] { s->posts().downloadSelectedMedia(); });
    menu->addSeparator();
    // The number in the title is fixed when the menu is built, whereas the action passes no ids or
    // count along.
    RoleMenu::markDestructive(
        addItem(*menu, deleteSelectedTitle(state.selectedIds().size()), [s] { s->posts().deleteSelected(); }));
    return menu;
}

bool actsOnSelection(const AppState& state, const QString& bookmarkId)
{
    // A selection of one is treated as no selection. With A and B selected, a click on A gives the
    // bulk menu, and a click on C gives C's own.
    return state.selectedIds().size() > 1 && state.selectedIds().contains(bookmarkId);
}

std::unique_ptr<QMenu> contextMenu(AppState& state, const Bookmark& bookmark, QWidget* parent)
{
    if (actsOnSelection(state, bookmark.id))
        return bulkMenu(state, parent);
    return bookmarkMenu(state, bookmark, parent);
}

}   // namespace tallowpin::MenuFactory

#pragma once

#include "Models/Category.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Read-only operations over a loaded, ordered list of categories (normally in the store's order: sort
// order, then name). The category with a given id is always the first one in list order. Stored data may
// hold parents that name nothing, categories that are their own parent and longer cycles: every operation
// finishes on such lists, as each one describes.
namespace tallowpin::CategoryTree {

// One row of the displayed tree.
struct Node {
    Category category;
    int depth = 0;   // 0 for the first level

    bool operator==(const Node&) const = default;
};

// The id itself first (whether or not it names a category), then every descendant once: the ids are taken
// off a stack, so for R with children A, B (A has A1, B has B1) the order is R, A, B, B1, A1.
QStringList subtreeIds(const QList<Category>& categories, const QString& id);
// subtreeIds of each id in turn, reading the list's parent links once for all of them.
QList<QStringList> subtreeIdsOfEach(const QList<Category>& categories, const QStringList& ids);

// Names from the root down, joined with " / "; each parent id is followed once, so a cycle A -> B -> A
// gives "A / B / A". Empty when no category has the id.
QString pathName(const QList<Category>& categories, const QString& id);

// Direct children in display order: by sort order, then by name compared case-insensitively in the
// current locale, keeping list order among equals. With no parent: the top level and the orphans (whose
// parent names no category). The children of an id that names no category are none.
QList<Category> children(const QList<Category>& categories, const std::optional<QString>& parentId);

// The topmost ancestor reached by climbing existing parents, each followed once; the id itself when it
// names no category.
QString rootId(const QList<Category>& categories, const QString& id);

// The number of moves the climb of rootId makes (0 for the top level, an orphan or an unknown id).
int depth(const QList<Category>& categories, const QString& id);

// The categories of the flattened tree, in tree order, outside the subtree of `id`.
QList<Category> validParents(const QList<Category>& categories, const QString& id);

// Pre-order rows of the tree from the top level; a collapsed category is listed without its descendants.
// Categories in a cycle, or below one, are not reachable from the top level and do not appear.
QList<Node> flattenedTree(const QList<Category>& categories, const QSet<QString>& collapsed = {});

// True when some category names `id` as its parent (even when no category has that id).
bool hasChildren(const QList<Category>& categories, const QString& id);

}   // namespace tallowpin::CategoryTree

#include "Models/CategoryTree.h"

#include <QCollator>
#include <QHash>

#include <algorithm>
#include <vector>

namespace tallowpin::CategoryTree {

namespace {

// Position of the first category with each id.
QHash<QString, qsizetype> firstIndexById(const QList<Category>& categories)
{
    QHash<QString, qsizetype> index;
    index.reserve(categories.size());
    for (qsizetype i = 0; i < categories.size(); ++i)
        if (!index.contains(categories[i].id))
            index.insert(categories[i].id, i);
    return index;
}

// Positions of the categories naming each parent id, in list order.
QHash<QString, QList<qsizetype>> positionsByParent(const QList<Category>& categories)
{
    QHash<QString, QList<qsizetype>> byParent;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        if (categories[i].parentId)
            byParent[*categories[i].parentId].append(i);
    }
    return byParent;
}

// The lookups every walk over the list needs, made once.
struct Index {
    explicit Index(const QList<Category>& categories)
        : ids(firstIndexById(categories)), byParent(positionsByParent(categories))
    {
        collator.setCaseSensitivity(Qt::CaseInsensitive);
    }
    QHash<QString, qsizetype> ids;
    QHash<QString, QList<qsizetype>> byParent;
    QCollator collator;
};

// Children as `children` defines them.
QList<Category> childrenOf(const QList<Category>& categories, const Index& index,
                           const std::optional<QString>& parentId)
{
    QList<Category> kept;
    if (parentId) {
        // Only a parent that names a category has children; those are exactly the ones naming it.
        if (index.ids.contains(*parentId)) {
            for (qsizetype i : index.byParent.value(*parentId))
                kept.append(categories[i]);
        }
    } else {
        for (const Category& c : categories) {
            if (!c.parentId || !index.ids.contains(*c.parentId))
                kept.append(c);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [&](const Category& a, const Category& b) {
        if (a.sortOrder != b.sortOrder)
            return a.sortOrder < b.sortOrder;
        return index.collator.compare(a.name, b.name) < 0;
    });
    return kept;
}

// The climb shared by rootId and depth: the index reached and the number of moves.
std::pair<qsizetype, int> climb(const QList<Category>& categories, const QString& id)
{
    const QHash<QString, qsizetype> ids = firstIndexById(categories);
    const auto found = ids.constFind(id);
    if (found == ids.cend())
        return {-1, 0};
    qsizetype current = *found;
    int moves = 0;
    QSet<QString> followed;
    while (const std::optional<QString>& parent = categories[current].parentId) {
        if (followed.contains(*parent))
            break;
        const auto next = ids.constFind(*parent);
        if (next == ids.cend())
            break;
        followed.insert(*parent);
        current = *next;
        ++moves;
    }
    return {current, moves};
}

}   // namespace

QStringList subtreeIds(const QList<Category>& categories, const QString& id)
{
    return subtreeIdsOfEach(categories, {id}).constFirst();
}

QList<QStringList> subtreeIdsOfEach(const QList<Category>& categories, const QStringList& ids)
{
    // The same walk as subtreeIds, over positions: every category stands for the first one with its
    // id, so "seen" is a flag per position instead of a set of texts, and the parent links are read
    // once for all the walks.
    const QHash<QString, qsizetype> first = firstIndexById(categories);
    const QHash<QString, QList<qsizetype>> byParent = positionsByParent(categories);
    const qsizetype n = categories.size();
    std::vector<qsizetype> canonical(static_cast<size_t>(n));
    std::vector<QList<qsizetype>> kids(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        canonical[size_t(i)] = first.value(categories[i].id);
        if (canonical[size_t(i)] == i)
            kids[size_t(i)] = byParent.value(categories[i].id);
    }
    std::vector<char> seen(static_cast<size_t>(n), 0);
    std::vector<qsizetype> stack;
    QList<QStringList> subtrees;
    subtrees.reserve(ids.size());
    for (const QString& id : ids) {
        std::fill(seen.begin(), seen.end(), 0);
        QStringList result{id};
        const auto root = first.constFind(id);
        if (root != first.cend())
            seen[size_t(*root)] = 1;
        // An id that names no category can still be a parent id; it is never reached again below.
        const QList<qsizetype> rootKids = root != first.cend() ? kids[size_t(*root)] : byParent.value(id);
        const auto visit = [&](const QList<qsizetype>& children) {
            for (qsizetype i : children) {
                const qsizetype c = canonical[size_t(i)];
                if (seen[size_t(c)])
                    continue;
                seen[size_t(c)] = 1;
                result.append(categories[c].id);
                stack.push_back(c);
            }
        };
        visit(rootKids);
        while (!stack.empty()) {
            const qsizetype current = stack.back();
            stack.pop_back();
            visit(kids[size_t(current)]);
        }
        subtrees.append(result);
    }
    return subtrees;
}

QString pathName(const QList<Category>& categories, const QString& id)
{
    const QHash<QString, qsizetype> ids = firstIndexById(categories);
    auto found = ids.constFind(id);
    if (found == ids.cend())
        return QString();
    QStringList names{categories[*found].name};
    QSet<QString> followed;
    qsizetype current = *found;
    while (const std::optional<QString>& parent = categories[current].parentId) {
        if (followed.contains(*parent))
            break;
        followed.insert(*parent);
        const auto next = ids.constFind(*parent);
        if (next == ids.cend())
            break;
        current = *next;
        names.prepend(categories[current].name);
    }
    return names.join(QStringLiteral(" / "));
}

QList<Category> children(const QList<Category>& categories, const std::optional<QString>& parentId)
{
    return childrenOf(categories, Index(categories), parentId);
}

QString rootId(const QList<Category>& categories, const QString& id)
{
    const auto [index, moves] = climb(categories, id);
    Q_UNUSED(moves);
    return index < 0 ? id : categories[index].id;
}

int depth(const QList<Category>& categories, const QString& id)
{
    return climb(categories, id).second;
}

QList<Category> validParents(const QList<Category>& categories, const QString& id)
{
    const QStringList subtree = subtreeIds(categories, id);
    const QSet<QString> excluded(subtree.cbegin(), subtree.cend());
    QList<Category> result;
    for (const Node& node : flattenedTree(categories))
        if (!excluded.contains(node.category.id))
            result.append(node.category);
    return result;
}

QList<Node> flattenedTree(const QList<Category>& categories, const QSet<QString>& collapsed)
{
    const Index index(categories);
    QList<Node> rows;
    // With unique ids every category is reached at most once. When ids repeat, the categories under a
    // repeated id would be listed again (and, below a repeat of their own parent's id, without end), so
    // each id's children are listed only the first time the id is reached.
    QSet<QString> expanded;
    struct Level {
        QList<Category> siblings;
        qsizetype next = 0;
    };
    QList<Level> stack{Level{childrenOf(categories, index, std::nullopt)}};
    while (!stack.isEmpty()) {
        Level& level = stack.last();
        if (level.next == level.siblings.size()) {
            stack.removeLast();
            continue;
        }
        const Category c = level.siblings[level.next++];
        rows.append(Node{c, int(stack.size() - 1)});
        if (collapsed.contains(c.id) || expanded.contains(c.id))
            continue;
        expanded.insert(c.id);
        QList<Category> below = childrenOf(categories, index, c.id);
        if (!below.isEmpty())
            stack.append(Level{std::move(below)});
    }
    return rows;
}

bool hasChildren(const QList<Category>& categories, const QString& id)
{
    return std::any_of(categories.cbegin(), categories.cend(),
                       [&](const Category& c) { return c.parentId && *c.parentId == id; });
}

}   // namespace tallowpin::CategoryTree

#pragma once

#include <QHashFunctions>
#include <QString>

namespace tallowpin {

// What the library list shows: every post, the posts without a category, one category with its
// subcategories, or one board. Two selections are equal when their kind and their id are.
struct SidebarSelection {
    enum class Kind { all, uncategorized, category, board };

    Kind kind = Kind::all;
    QString id;   // the category or board id; empty for `all` and `uncategorized`

    static SidebarSelection all() { return {Kind::all, {}}; }
    static SidebarSelection uncategorized() { return {Kind::uncategorized, {}}; }
    static SidebarSelection category(QString categoryId) { return {Kind::category, std::move(categoryId)}; }
    static SidebarSelection board(QString boardId) { return {Kind::board, std::move(boardId)}; }

    bool operator==(const SidebarSelection&) const = default;
};

inline size_t qHash(const SidebarSelection& selection, size_t seed = 0) noexcept
{
    return qHashMulti(seed, static_cast<int>(selection.kind), selection.id);
}

}   // namespace tallowpin

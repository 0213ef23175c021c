#pragma once

#include "App/AppState.h"
#include "App/AppStateServices.h"
#include "Models/Board.h"
#include "Models/Bookmark.h"
#include "Models/Category.h"
#include "Models/TagCount.h"
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tallowpin {

// The state's operations on categories (the tree, its edits, the low-confidence re-classification), on
// boards (their creation, by hand or by curation, and their members), the tags and the similarity
// scan of a category. Owned by the state and used on the main thread only; its continuations run in
// the state's context, so none runs once the state has gone. What each operation does is told at the
// state's entry points of the same names.
class CategoryBoardActions {
public:
    CategoryBoardActions(AppState& state, BoardCurator curator);
    ~CategoryBoardActions();

    CategoryBoardActions(const CategoryBoardActions&) = delete;
    CategoryBoardActions& operator=(const CategoryBoardActions&) = delete;

    std::optional<Category> category(const std::optional<QString>& id) const;
    void toggleCollapsed(const QString& id);
    QFuture<void> addCategory(const QString& name, const QString& symbol, const QString& colorHex, const std::optional<QString>& parentId);
    QFuture<void> updateCategory(const Category& category);
    QFuture<void> moveCategory(const QString& id, const std::optional<QString>& under);
    QFuture<void> deleteCategory(const QString& id);
    QFuture<int> manualExampleCount();
    QFuture<void> reclassifyLowConfidence();
    QFuture<void> refreshCategories();
    std::optional<Board> currentBoard() const;
    QFuture<void> createBoard(const QString& name, const std::optional<QString>& prompt, const std::optional<QString>& curateFromCategoryId, int curateCount);
    QFuture<void> createBoardFromSelection(const QString& name);
    QFuture<void> addSelectionToBoard(const QString& boardId);
    QFuture<void> deleteBoard(const QString& id);
    QFuture<QList<Bookmark>> boardMembers(const QString& boardId, int limit);
    QFuture<QList<TagCount>> tagCounts();
    QFuture<QList<AppState::ScanCandidate>> computeScanCandidates(const Category& target);
    QFuture<void> moveScanned(const QSet<QString>& ids, const Category& target);

private:
    struct ScanRun;
    static QString newIdentifier();
    QFuture<void> saveCategoryAndReload(const Category& category);
    QFuture<QStringList> curate(const CurationRequest& request) const;
    void scanNext(const std::shared_ptr<ScanRun>& run);
    void finishScan(const std::shared_ptr<ScanRun>& run);

    AppState& state_;
    // The curation of new boards; empty: the visual curation.
    BoardCurator curator_;
};

} // namespace tallowpin

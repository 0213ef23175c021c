#pragma once

#include "App/AppState.h"
#include "App/AppStateServices.h"
#include "App/StateFace.h"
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
// scan of a category, handed out by the state (`state.categoriesAndBoards()`). Owned by the state and
// used on the main thread only; its continuations run in the state's context, so none runs once the
// state has gone.
//
// The writing operations return at once and do nothing without a store; their work runs in a
// main-thread task, and the returned future finishes when it is done. No store failure is reported
// unless an operation says so: a failed step is skipped and the later steps still run. An edit of a
// library kept as found (ReadOnlyLibrary) is refused with a notice.
class CategoryBoardActions {
public:
    // One candidate of the similarity scan, identified by its post's id.
    using ScanCandidate = AppState::ScanCandidate;

    CategoryBoardActions(StateFace face, BoardCurator curator);
    ~CategoryBoardActions();

    CategoryBoardActions(const CategoryBoardActions&) = delete;
    CategoryBoardActions& operator=(const CategoryBoardActions&) = delete;

    // ---- categories ----
    // Hides the children of a category in the sidebar tree, or shows them again.
    void toggleCollapsed(const QString& id);
    // Stores a new category named by the trimmed name (nothing for a blank one), ordered after every
    // category there is; the visible list is not reloaded.
    QFuture<void> addCategory(const QString& name, const QString& symbol, const QString& colorHex,
                              const std::optional<QString>& parentId);
    // Stores the edited category (its default flag stays as stored), refreshes and reloads.
    QFuture<void> updateCategory(const Category& category);
    // Gives the category a new parent (none: top level), keeping its sort order. A move under the
    // category itself or into its own subtree, or of an id that is not loaded, is refused silently.
    QFuture<void> moveCategory(const QString& id, const std::optional<QString>& under);
    // Removes the category: its children move up to its parent, and only the posts filed directly in
    // it are unfiled and queued for classification again.
    QFuture<void> deleteCategory(const QString& id);
    // The number of posts filed by hand that still have a category; 0 without a store.
    QFuture<int> manualExampleCount();
    // Unfiles and queues again the posts not filed by hand whose confidence is missing or at most 0.5.
    QFuture<void> reclassifyLowConfidence();
    // Reads the categories (keeping the loaded list when the read fails), then the boards.
    QFuture<void> refreshCategories();

    // ---- boards ----
    // Creates a board named by the trimmed name (nothing for a blank one). With a prompt that holds more
    // than white space and line breaks the board is filled by curation from the library, or from the
    // subtree of `curateFromCategoryId`, and keeps the prompt as typed; a blank prompt makes a plain
    // board without one. Ends with the new board shown in the sidebar.
    QFuture<void> createBoard(const QString& name, const std::optional<QString>& prompt,
                              const std::optional<QString>& curateFromCategoryId, int curateCount);
    // A new board holding the selected posts; nothing without a selection.
    QFuture<void> createBoardFromSelection(const QString& name);
    // Appends the selected posts to a board; nothing without a selection.
    QFuture<void> addSelectionToBoard(const QString& boardId);
    // Removes a board (its posts stay); the sidebar falls back to all when it showed it.
    QFuture<void> deleteBoard(const QString& id);
    // Up to `limit` posts of the board, newest capture first; empty without a store or when the read
    // fails.
    QFuture<QList<Bookmark>> boardMembers(const QString& boardId, int limit);

    // ---- tags ----
    // Every tag with the number of posts that carry it; empty without a store or when the read fails.
    QFuture<QList<TagCount>> tagCounts();

    // ---- similarity scan ----
    // Scores the posts filed directly under the target's parent by their similarity to the target,
    // best first; empty for a top-level target. Shows its progress in scanProgress() and stores an
    // embedding for every scanned post that had none. Never fails.
    QFuture<QList<ScanCandidate>> computeScanCandidates(const Category& target);
    // Files the posts by hand into the target and reloads; nothing for no ids.
    QFuture<void> moveScanned(const QSet<QString>& ids, const Category& target);

private:
    struct ScanRun;
    static QString newIdentifier();
    QFuture<void> saveCategoryAndReload(const Category& category);
    QFuture<QStringList> curate(const CurationRequest& request) const;
    void scanNext(const std::shared_ptr<ScanRun>& run);
    void finishScan(const std::shared_ptr<ScanRun>& run);

    StateFace face_;
    AppState& state_;
    // The curation of new boards; empty: the visual curation.
    BoardCurator curator_;
};

}   // namespace tallowpin

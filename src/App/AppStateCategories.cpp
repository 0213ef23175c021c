/*
 * Loads and edits the category tree and sends posts back for classification. Edits start from
 * categories_, the list last loaded, are written through store_->ask, and end in
 * refreshCategories, which refreshes the boards as well. Updating and moving share
 * saveCategoryAndReload, which merges the change into the stored record. Deleting a category and
 * reclassifying low-confidence posts both pass ids on to requestEnrichment and reload afterwards.
 */
#include "App/AppState.h"
#include "App/AppStateHelpers.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Models/CategoryTree.h"

#include <QUuid>

#include <algorithm>

namespace tallowpin {

namespace {

// The posts of the low-confidence re-classification: confidence missing or at most this.
constexpr double lowConfidenceThreshold = 0.5;


} // namespace

// Gives a random UUID as 36 characters, with hyphens and without braces. Boards and categories
// both take their ids from here, and ids are compared as plain strings, so one fixed form matters.
QString AppState::newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Accepts an empty id and answers it with no category. The result is a copy: moveCategory changes
// it freely without touching the loaded list.
std::optional<Category> AppState::category(const std::optional<QString>& id) const
{
    if (!id)
        return std::nullopt;
    for (const Category& category : categories_) {
        if (category.id == *id)
            return category;
    }
    return std::nullopt;
}

void AppState::toggleCollapsed(const QString& id)
{
    QSet<QString> ids = collapsedCategoryIds_;
    // The result of remove tells whether the id was there, so one call both tests and takes out.
    // With {a, b}, toggling b leaves {a}, and toggling it again restores {a, b}.
    if (!ids.remove(id))
        ids.insert(id);
    setCollapsedCategoryIds(ids);
}

QFuture<void> AppState::refreshCategories()
{
    if (!store_)
        return done();
    return store_->ask(this, [](Database& db) { return db.categories(); })
        .next([this](const StoreResult<QList<Category>>& result) {
            // A failed read keeps the list already loaded, and the boards are refreshed either
            // way.
            if (result.ok())
                setCategories(*result.value);
            return refreshBoards();
        });
}

QFuture<void> AppState::addCategory(const QString& name, const QString& symbol, const QString& colorHex,
                                    const std::optional<QString>& parentId)
{
    if (!store_)
        return done();
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return done();

    // After every category of the tree, not only after its future siblings.
    int sortOrder = 1;
    // Loaded orders 1, 2 and 7 give 8, and an empty tree keeps 1. The test for an empty list is
    // needed because max_element would then return end(), which must not be dereferenced.
    if (!categories_.isEmpty()) {
        const auto largest = std::max_element(categories_.begin(), categories_.end(),
                                              [](const Category& a, const Category& b) { return a.sortOrder < b.sortOrder; });
        sortOrder = largest->sortOrder + 1;
    }
    const Category category{newIdentifier(), trimmed, symbol, colorHex, false, sortOrder, parentId};
    return store_->ask(this, [category](Database& db) { db.saveCategory(category); })
        .next([this](const StoreResult<void>&) { return refreshCategories(); });
}

// Needs store_ to be set; updateCategory and moveCategory check it before they call.
QFuture<void> AppState::saveCategoryAndReload(const Category& category)
{
    // The edit is what differs from the loaded entry the caller changed; the stored record, read in
    // the same job, takes only those fields, so two quick edits of one category (an icon, then a
    // colour before the list came back) never undo each other.
    //
    // The read, the check and the write are one transaction, and a new parent is checked against the
    // stored tree as well: a move stored since the list was loaded could otherwise close a cycle.
    const std::optional<Category> shown = this->category(category.id);
    return store_->ask(this, [category, shown](Database& db) {
                  Database::Transaction transaction(db);
                  Category record = category;
                  // Without a loaded entry there is nothing to compare with, so the category is
                  // stored whole, as the caller passed it.
                  if (shown) {
                      const QList<Category> stored = db.categories();
                      const auto it = std::find_if(stored.begin(), stored.end(),
                                                   [&](const Category& c) { return c.id == category.id; });
                      if (it != stored.end()) {
                          record = *it;
                          // Say the loaded entry is named A with order 3, the stored one is now
                          // named B, and the edit has A with order 5. The name equals the loaded
                          // one, so B stays, and only the order becomes 5.
                          if (category.name != shown->name)
                              record.name = category.name;
                          if (category.symbol != shown->symbol)
                              record.symbol = category.symbol;
                          if (category.colorHex != shown->colorHex)
                              record.colorHex = category.colorHex;
                          if (category.sortOrder != shown->sortOrder)
                              record.sortOrder = category.sortOrder;
                          if (category.parentId != shown->parentId) {
                              // If the stored tree is a over b over c, moving a under c stops
                              // here, because c lies in the subtree of a. An empty parent moves
                              // the category to the top level and needs no check. Returning here
                              // skips the save, so other fields changed in the same edit are not
                              // stored either.
                              if (category.parentId
                                  && CategoryTree::subtreeIds(stored, category.id).contains(*category.parentId))
                                  return;   // refused silently, like the check on the loaded tree
                              record.parentId = category.parentId;
                          }
                      }
                  }
                  db.saveCategory(record);
                  transaction.commit();
              })
        .next([this](const StoreResult<void>&) { return refreshCategories(); })
        .next([this] { return reload(); });
}

QFuture<void> AppState::updateCategory(const Category& category)
{
    if (!store_)
        return done();
    return saveCategoryAndReload(category);
}

QFuture<void> AppState::moveCategory(const QString& id, const std::optional<QString>& under)
{
    if (!store_)
        return done();
    // An empty target means the top level and passes. A move onto itself or below itself ends
    // here, with no write and no reload.
    if (under && (*under == id || CategoryTree::subtreeIds(categories_, id).contains(*under)))
        return done();
    std::optional<Category> moved = category(id);
    if (!moved)
        return done();
    // Only the parent differs from the loaded entry, so the merge in saveCategoryAndReload leaves
    // the other stored fields alone.
    moved->parentId = under;
    return saveCategoryAndReload(*moved);
}

QFuture<void> AppState::deleteCategory(const QString& id)
{
    if (!store_)
        return done();
    return store_->ask(this, [id](Database& db) { return db.deleteCategory(id); })
        .next([this, id](const StoreResult<QStringList>& result) {
            // A failed delete gives an empty list, so no post is sent for classification.
            const QStringList unfiled = result.valueOr({});
            if (sidebarSelection_ == SidebarSelection::category(id))
                setSidebarSelection(SidebarSelection::all());
            // The categories are read again first, so enrichment is requested only after the list
            // has been refreshed following the delete.
            return after(this, refreshCategories()).next([this, unfiled]() -> QFuture<void> {
                if (unfiled.isEmpty())
                    return done();
                QFuture<void> queued = requestEnrichment(unfiled, false, false);
                return after(this, queued).next([this, unfiled] {
                    // One post reads "Reclassifying 1 bookmark", three read "Reclassifying 3
                    // bookmarks".
                    const qsizetype n = unfiled.size();
                    showToast(QStringLiteral("sparkles"), QStringLiteral("Reclassifying ") + counted(n, "bookmark"));
                });
            });
        })
        .next([this] { return reload(); });
}

// A missing store and a failed read both count as 0.
QFuture<int> AppState::manualExampleCount()
{
    if (!store_)
        return QtFuture::makeReadyFuture(0);
    return store_->ask(this, [](Database& db) { return db.countManualExamples(); })
        .next([](const StoreResult<int>& result) { return result.valueOr(0); });
}

QFuture<void> AppState::reclassifyLowConfidence()
{
    if (!store_)
        return done();
    return store_->ask(this, [](Database& db) { return db.lowConfidenceIds(lowConfidenceThreshold); })
        .next([this](const StoreResult<QStringList>& result) -> QFuture<void> {
            const QStringList ids = result.valueOr({});
            if (ids.isEmpty()) {
                showToast(QStringLiteral("checkmark.circle"), QStringLiteral("No low-confidence bookmarks"));
                return done();
            }
            // The posts are marked pending before their enrichment is requested, and the notice
            // and the reload wait for that request. The same list of ids serves all three steps,
            // so the number shown is the number requested.
            return store_->ask(this, [ids](Database& db) { db.markPendingForReclassification(ids); })
                .next([this, ids](const StoreResult<void>&) {
                    return requestEnrichment(ids, false, false);
                })
                .next([this, ids] {
                    showToast(QStringLiteral("sparkles"),
                              QStringLiteral("Reclassifying %1 low-confidence bookmarks").arg(ids.size()));
                    return reload();
                });
        });
}

} // namespace tallowpin

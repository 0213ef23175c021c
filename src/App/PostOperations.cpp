/*
 * Two store steps that run inside a caller's job: one puts a post back to pending, clearing its
 * analysis unless it was filed by hand, the other deletes posts one by one while recording
 * progress.
 */
#include "App/PostOperations.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Models/Bookmark.h"

#include <optional>

namespace tallowpin::PostOperations {

Reset resetAnalysis(Database& db, const QString& id)
{
    // A failed read counts as a missing post: the full reset below.
    const std::optional<Bookmark> post =
        DatabaseQueue::readOr(std::optional<Bookmark>{}, [&] { return db.fetchOne(id); });
    // Both halves are needed: a "manual" source without a category falls through to the full
    // reset.
    if (post && post->categorySource == QLatin1String("manual") && post->categoryId) {
        db.updateStatus(id, EnrichmentStatus::pending);
        return Reset::keptManualFiling;
    }
    db.saveEnrichment(id, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, EnrichmentStatus::pending,
                      std::nullopt, {}, std::nullopt);
    return Reset::full;
}

QStringList deleteInOrder(Database& db, const QStringList& ids)
{
    QStringList gone;
    // `gone` lives outside the job, so ids appended before a throw survive: if b fails in a, b, c,
    // it holds a.
    DatabaseQueue::tryWrite([&] { deleteInOrder(db, ids, gone); });
    return gone;
}

void deleteInOrder(Database& db, const QStringList& ids, QStringList& gone)
{
    gone.reserve(gone.size() + ids.size());
    for (const QString& id : ids) {
        db.deleteBookmarks({id});
        gone.append(id);
    }
}

}   // namespace tallowpin::PostOperations

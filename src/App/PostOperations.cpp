#include "App/PostOperations.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Models/Bookmark.h"

#include <optional>

namespace tallowpin::PostOperations {

Reset resetAnalysis(Database& db, const QString& id)
{
    // A failed read counts as a missing post: the full reset below.
    const std::optional<Bookmark> post = DatabaseQueue::readOr(std::optional<Bookmark>{}, [&] { return db.fetchOne(id); });
    if (post && post->categorySource == QLatin1String("manual") && post->categoryId) {
        DatabaseQueue::tryWrite([&] { db.updateStatus(id, EnrichmentStatus::pending); });
        return Reset::keptManualFiling;
    }
    DatabaseQueue::tryWrite([&] {
        db.saveEnrichment(id, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt,
                          EnrichmentStatus::pending, std::nullopt, {}, std::nullopt);
    });
    return Reset::full;
}

QStringList deleteInOrder(Database& db, const QStringList& ids)
{
    QStringList gone;
    gone.reserve(ids.size());
    for (const QString& id : ids) {
        try {
            db.deleteBookmarks({id});
        } catch (const DatabaseError&) {
            break;
        }
        gone.append(id);
    }
    return gone;
}

} // namespace tallowpin::PostOperations

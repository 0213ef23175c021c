#include "App/PostOperations.h"

#include "Database/Database.h"
#include "Models/Bookmark.h"

#include <optional>

namespace tallowpin::PostOperations {

Reset resetAnalysis(Database& db, const QString& id)
{
    std::optional<Bookmark> post;
    try {
        post = db.fetchOne(id);
    } catch (const DatabaseError&) {
        // Read as a missing post: the full reset below.
    }
    if (post && post->categorySource == QLatin1String("manual") && post->categoryId) {
        try {
            db.updateStatus(id, EnrichmentStatus::pending);
        } catch (const DatabaseError&) {
        }
        return Reset::keptManualFiling;
    }
    try {
        db.saveEnrichment(id, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt,
                          EnrichmentStatus::pending, std::nullopt, {}, std::nullopt);
    } catch (const DatabaseError&) {
    }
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

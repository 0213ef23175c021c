#include "App/MaintenanceChains.h"

#include "Database/DatabaseQueue.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/FeaturePrintService.h"

#include <QFileInfo>

namespace tallowpin::MaintenanceChains {

namespace {

bool isVideoType(const QString& type)
{
    return type == QLatin1String("video") || type == QLatin1String("animated_gif");
}

bool hasLocalFile(const MediaItem& item)
{
    return item.localPath && !item.localPath->isEmpty();
}

} // namespace

bool hasCatchupShape(const Bookmark& bookmark)
{
    return bookmark.decidedBy == QStringLiteral("fm")
        && (bookmark.hasImage() || bookmark.hasVideo())
        && bookmark.categorySource != QStringLiteral("manual")
        && bookmark.status == EnrichmentStatus::done;
}

bool anyHasCatchupShape(const QList<Bookmark>& posts)
{
    for (const Bookmark& bookmark : posts)
        if (hasCatchupShape(bookmark))
            return true;
    return false;
}

QList<Bookmark> transcriptCandidates(const QList<Bookmark>& posts)
{
    QList<Bookmark> candidates;
    for (const Bookmark& bookmark : posts)
        if (!bookmark.transcript && bookmark.hasVideo())
            candidates.append(bookmark);
    return candidates;
}

std::optional<QUrl> transcriptVideoUrl(const Bookmark& bookmark)
{
    for (const MediaItem& item : bookmark.media) {
        if (!isVideoType(item.type))
            continue;
        if (!item.video || item.video->isEmpty())
            return std::nullopt;
        const QUrl url(*item.video, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return std::nullopt;
        return url;
    }
    return std::nullopt;
}

void runTranscriptBackfill(DatabaseQueue& db, const Transcriber& transcribe, const KeepGoing& keepGoing)
{
    const StoreResult<QList<Bookmark>> posts = db.attempt([](Database& d) { return d.allBookmarks(); }).result();
    if (!posts.ok() || anyHasCatchupShape(*posts.value))
        return;
    for (const Bookmark& candidate : transcriptCandidates(*posts.value)) {
        if (keepGoing && !keepGoing())
            return;
        std::optional<QString> transcript;
        if (const std::optional<QUrl> video = transcriptVideoUrl(candidate))
            transcript = transcribe(*video, candidate.lang).result();
        else
            transcript = QString();
        if (transcript)
            db.attempt([id = candidate.id, text = *transcript](Database& d) { d.setTranscript(id, text); })
                .waitForFinished();
    }
}

CatchupSelection visionCatchupSelection(const QList<Bookmark>& posts, const QSet<QString>& attempted)
{
    CatchupSelection selection;
    for (const Bookmark& bookmark : posts) {
        if (!hasCatchupShape(bookmark) || attempted.contains(bookmark.id))
            continue;
        ++selection.remaining;
        if (selection.batch.size() < visionCatchupBatchSize)
            selection.batch.append(bookmark.id);
    }
    return selection;
}

std::optional<QString> featurePrintImagePath(const Bookmark& bookmark)
{
    for (const MediaItem& item : bookmark.media)
        if (item.type == QLatin1String("photo") && hasLocalFile(item))
            return item.localPath;
    for (const MediaItem& item : bookmark.media)
        if (hasLocalFile(item))
            return item.localPath;
    return std::nullopt;
}

std::optional<FeaturePrintTally> backfillFeaturePrints(DatabaseQueue& db)
{
    const QStringList ids =
        db.attempt([](Database& d) { return d.idsMissingFeaturePrint(); }).result().valueOr({});
    if (ids.isEmpty())
        return std::nullopt;

    FeaturePrintTally tally;
    tally.total = int(ids.size());
    for (const QString& id : ids) {
        const std::optional<Bookmark> post =
            db.attempt([id](Database& d) { return d.fetchOne(id); }).result().valueOr(std::nullopt);
        if (!post)
            continue;
        const std::optional<QString> path = featurePrintImagePath(*post);
        if (!path || !QFileInfo(*path).isFile())
            continue;
        const std::optional<std::vector<float>> print = FeaturePrintService::vector(*path);
        if (!print)
            continue;
        const std::optional<float> luma = FeaturePrintService::luminance(*path);
        db.attempt([id, print = *print, luma](Database& d) { d.setFeaturePrint(id, print, luma); }).waitForFinished();
        ++tally.handled;
    }
    return tally;
}

QString featurePrintLogLine(const FeaturePrintTally& tally)
{
    return QStringLiteral("Tallowpin feature-print backfill: %1/%2").arg(tally.handled).arg(tally.total);
}

bool reembedLibrary(DatabaseQueue& db, EmbeddingService& embeddings)
{
    const StoreResult<QList<Bookmark>> posts = db.attempt([](Database& d) { return d.allBookmarks(); }).result();
    if (!posts.ok())
        return false;
    for (const Bookmark& bookmark : *posts.value) {
        const QString text = bookmark.learningText();
        if (text.isEmpty())
            continue;
        const std::optional<std::vector<float>> vector = embeddings.vector(text).result();
        if (!vector)
            continue;
        db.attempt([id = bookmark.id, v = *vector](Database& d) { d.setEmbedding(id, v); }).waitForFinished();
    }
    return true;
}

} // namespace tallowpin::MaintenanceChains

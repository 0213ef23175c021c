/*
 * Fills in what stored posts lack or need anew: video transcripts, image feature prints and text
 * embeddings, and picks the posts for a vision catch-up. The selection functions work on values
 * alone, while the three runs over the library go through the DatabaseQueue and wait for each
 * result before the next step. Each run works in small visits to the store, by id or by slice, and
 * ends once a write reports a read-only library. A post that yields no result is passed over, so
 * it does not stop the rest.
 */
#include "App/MaintenanceChains.h"

#include "Database/Database.h"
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

}   // namespace

// All four conditions must hold. A category set by hand is left out, so the catch-up does not file
// such a post again, and so is a post whose enrichment has not finished.
bool hasCatchupShape(const Bookmark& bookmark)
{
    return bookmark.decidedBy == QStringLiteral("fm") && (bookmark.hasImage() || bookmark.hasVideo())
        && bookmark.categorySource != QStringLiteral("manual") && bookmark.status == EnrichmentStatus::done;
}

// An absent transcript makes a candidate, an empty one does not: a present but empty text counts
// as handled.
QList<Bookmark> transcriptCandidates(const QList<Bookmark>& posts)
{
    QList<Bookmark> candidates;
    for (const Bookmark& bookmark : posts)
        if (!bookmark.transcript && bookmark.hasVideo())
            candidates.append(bookmark);
    return candidates;
}

// The first video or animated GIF decides alone. For a photo, a video without an address and a
// second video with one, the answer is nothing, as the second video is not looked at.
std::optional<QUrl> transcriptVideoUrl(const Bookmark& bookmark)
{
    for (const MediaItem& item : bookmark.media) {
        if (!isVideoType(item.type))
            continue;
        if (!item.video || item.video->isEmpty())
            return std::nullopt;
        const QUrl url(*item.video, QUrl::StrictMode);
        // The scheme is compared in lower case, and a host is required, so a relative or local
        // path is not handed to the transcriber.
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return std::nullopt;
        return url;
    }
    return std::nullopt;
}

// Takes one post at a time and waits for its transcript before the next, so stopping loses at most
// the post in hand. An empty `keepGoing` means the run is not interrupted.
void runTranscriptBackfill(DatabaseQueue& db, const Transcriber& transcribe, const KeepGoing& keepGoing,
                           bool visionEnabled)
{
    // Reads of ids, not of whole posts: each candidate is read when its turn comes. Posts waiting for
    // the vision catch-up hold the backfill back only while the catch-up would take them up.
    if (visionEnabled) {
        // A failed read counts like waiting posts: without knowing that the catch-up is empty, the
        // backfill does not start.
        const StoreResult<QStringList> waiting = db.attempt([](Database& d) { return d.visionCatchupIds(); }).result();
        if (!waiting.ok() || !waiting.value->isEmpty())
            return;
    }
    const StoreResult<QStringList> ids = db.attempt([](Database& d) { return d.idsWithoutTranscript(); }).result();
    if (!ids.ok())
        return;
    for (const QString& id : *ids.value) {
        if (keepGoing && !keepGoing())
            return;
        const std::optional<Bookmark> candidate =
            db.attempt([id](Database& d) { return d.fetchOne(id); }).result().valueOr(std::nullopt);
        // The ids were read at the start, and a post may have been deleted or given a transcript
        // since. Passing it through transcriptCandidates applies the same test as for a whole
        // list.
        if (!candidate || transcriptCandidates({*candidate}).isEmpty())
            continue;
        // Two kinds of nothing are kept apart. Without a usable address the value is present but
        // empty and goes on to the store; when the transcriber returns no value, nothing is
        // written and the post stays as it was.
        std::optional<QString> transcript;
        if (const std::optional<QUrl> video = transcriptVideoUrl(*candidate))
            transcript = transcribe(*video, candidate->lang).result();
        else
            transcript = QString();
        // A library kept as found takes nothing: the run ends.
        if (transcript
            && db.attempt([id, text = *transcript](Database& d) { d.setTranscript(id, text); }).result().readOnly)
            return;
    }
}

// Reduces whole posts to the ids of fitting shape, in their order, and leaves the batching to the
// overload for ids.
CatchupSelection visionCatchupSelection(const QList<Bookmark>& posts, const QSet<QString>& attempted,
                                        bool visionEnabled)
{
    QStringList ids;
    for (const Bookmark& bookmark : posts)
        if (hasCatchupShape(bookmark))
            ids.append(bookmark.id);
    return visionCatchupSelection(ids, attempted, visionEnabled);
}

CatchupSelection visionCatchupSelection(const QStringList& candidateIds, const QSet<QString>& attempted,
                                        bool visionEnabled)
{
    CatchupSelection selection;
    if (!visionEnabled)
        return selection;   // a revision without the vision step would only repeat the text-only filing
    for (const QString& id : candidateIds) {
        if (attempted.contains(id))
            continue;
        // Counts the posts of the batch as well, not just those left over. Were the batch size 10,
        // 30 ids with 5 attempted would give a batch of 10 and 25 remaining.
        ++selection.remaining;
        if (selection.batch.size() < visionCatchupBatchSize)
            selection.batch.append(id);
    }
    return selection;
}

// A local photo wins over other media wherever it stands; only without one does the first item
// with a local file serve. The path is not checked on disk here, which is left to the caller.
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

// Nothing is returned when no post lacked a print or when the library turned out read-only;
// otherwise the tally, even if no post could be handled.
std::optional<FeaturePrintTally> backfillFeaturePrints(DatabaseQueue& db)
{
    FeaturePrintTally tally;
    qint64 after = 0;
    for (;;) {
        // A slice per visit to the store, so that the list's reads get their turns in between.
        const std::vector<Database::MissingFeaturePrint> slice =
            db.attempt([after](Database& d) { return d.missingFeaturePrints(after, maintenanceSlice); })
                .result()
                .valueOr({});
        if (slice.empty())
            break;
        // The cursor moves past the whole slice before its posts are tried, so posts without a
        // usable image are not read again in this run and the loop comes to an end.
        after = slice.back().rowid;
        tally.total += int(slice.size());
        for (const Database::MissingFeaturePrint& post : slice) {
            Bookmark media;
            media.media = post.media;
            const std::optional<QString> path = featurePrintImagePath(media);
            // Skipped posts stay in `total`: of 10 posts, 3 without a file on disk give at best
            // "7/10" in the log line.
            if (!path || !QFileInfo(*path).isFile())
                continue;
            const std::optional<std::vector<float>> print = FeaturePrintService::vector(*path);
            if (!print)
                continue;
            // Brightness is optional: the print is written also when it could not be measured.
            const std::optional<float> luma = FeaturePrintService::luminance(*path);
            if (db.attempt([id = post.id, print = *print, luma](Database& d) { d.setFeaturePrint(id, print, luma); })
                    .result()
                    .readOnly)
                return std::nullopt;   // a library kept as found takes nothing
            ++tally.handled;
        }
        // A short slice is the last one and saves another read. After a full last slice the next
        // read comes back empty and ends the loop above.
        if (int(slice.size()) < maintenanceSlice)
            break;
    }
    if (tally.total == 0)
        return std::nullopt;
    return tally;
}

QString featurePrintLogLine(const FeaturePrintTally& tally)
{
    return QStringLiteral("Tallowpin feature-print backfill: %1/%2").arg(tally.handled).arg(tally.total);
}

// True only when the run reached the end of a writable library; a failed read or a read-only store
// gives false. Posts without text or without a vector do not change the answer.
bool reembedLibrary(DatabaseQueue& db, EmbeddingService& embeddings)
{
    qint64 after = 0;
    for (;;) {
        const StoreResult<std::pair<QList<Bookmark>, qint64>> slice =
            db.attempt([after](Database& d) {
                  // bookmarksAfter takes the position by reference, so it gets a copy that is
                  // handed back with the posts and becomes the next start.
                  qint64 last = after;
                  QList<Bookmark> posts = d.bookmarksAfter(last, maintenanceSlice);
                  return std::make_pair(std::move(posts), last);
              }).result();
        if (!slice.ok())
            return false;
        for (const Bookmark& bookmark : slice.value->first) {
            const QString text = bookmark.learningText();
            if (text.isEmpty())
                continue;
            const std::optional<std::vector<float>> vector = embeddings.vector(text).result();
            if (!vector)
                continue;
            // A library kept as found takes nothing, and is not re-embedded at all.
            if (db.attempt([id = bookmark.id, v = *vector](Database& d) { d.setEmbedding(id, v); }).result().readOnly)
                return false;
        }
        // The final check covers a run that wrote nothing, as in an empty library, where no write
        // could have reported the read-only state.
        if (slice.value->first.size() < maintenanceSlice)
            return !db.isReadOnly();
        after = slice.value->second;
    }
}

}   // namespace tallowpin::MaintenanceChains

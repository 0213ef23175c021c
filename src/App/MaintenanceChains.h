#pragma once

#include "Models/Bookmark.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QFuture>
#include <QUrl>

#include <functional>
#include <optional>

namespace tallowpin {

class DatabaseQueue;
class EmbeddingService;

// The selections and the store-side runs of the idle-time maintenance chains, apart from the state
// object that schedules them: which posts each chain takes up, and the two chains that only touch
// the store (feature prints and the re-embedding). The runs block on the store and the services, so
// they are called from a background thread, never from the main thread.
namespace MaintenanceChains {

// The embedding recipe of this build: sentence embeddings of `learningText`. A stored
// "embeddingRecipeVersion" of any other value makes the library be re-embedded once.
constexpr int currentEmbeddingRecipe = 3;

// Posts handed to the pipeline by one run of the vision catch-up.
constexpr int visionCatchupBatchSize = 20;

// The most rows a chain reads in one visit to the store: reads of the list wait at most one slice.
constexpr int maintenanceSlice = 2000;

// A post the language model filed alone ("fm"), with an image or a video, not filed by hand and
// done: the vision catch-up revises such posts.
bool hasCatchupShape(const Bookmark& bookmark);

// ---- transcript backfill ----

// Posts with a video and no transcript, in the order given.
QList<Bookmark> transcriptCandidates(const QList<Bookmark>& posts);
// The address to transcribe: the video URL of the first video or animated GIF. Nothing when that item
// has no video URL, or one that is not a valid http or https address (nothing could fetch it).
std::optional<QUrl> transcriptVideoUrl(const Bookmark& bookmark);

// Transcribes a remote video in the post's language (the transcript runner of the application's services).
using Transcriber =
    std::function<QFuture<std::optional<QString>>(const QUrl& video, const std::optional<QString>& lang)>;
// Asked before each candidate; false ends the run (fresh posts wait in the pipeline).
using KeepGoing = std::function<bool()>;

// One run of the transcript backfill: while the vision step is on (`visionEnabled`), nothing as long as
// a post of catch-up shape exists, since the catch-up goes first; otherwise, newest first, each video
// post without a transcript gets one. A post without a usable video address gets the empty transcript
// at once; an answer of nothing (no speech model yet) stores nothing, so the post is tried again at a
// later run. A failing read of the posts ends the run; failing stores are ignored.
void runTranscriptBackfill(DatabaseQueue& db, const Transcriber& transcribe, const KeepGoing& keepGoing,
                           bool visionEnabled);

// ---- vision catch-up ----

struct CatchupSelection {
    int remaining = 0;   // candidates found, the batch included
    QStringList batch;   // the newest ones, at most visionCatchupBatchSize

    bool operator==(const CatchupSelection&) const = default;
};

// Candidates: posts of catch-up shape not yet attempted, in the order given (newest first). With the
// vision step off there is nothing to catch up with: no candidates at all.
CatchupSelection visionCatchupSelection(const QList<Bookmark>& posts, const QSet<QString>& attempted,
                                        bool visionEnabled);
// The same over the ids of the posts of catch-up shape, newest first (Database::visionCatchupIds).
CatchupSelection visionCatchupSelection(const QStringList& candidateIds, const QSet<QString>& attempted,
                                        bool visionEnabled);

// ---- feature-print backfill ----

// The image to describe: the local file of the first photo that has one, else the local file of the
// first media item of any type that has one.
std::optional<QString> featurePrintImagePath(const Bookmark& bookmark);

struct FeaturePrintTally {
    int handled = 0;   // posts whose print was made (and stored, or its store failed)
    int total = 0;     // posts that were missing a print or a luminance

    bool operator==(const FeaturePrintTally&) const = default;
};

// Makes and stores the print and luminance of every post that lacks either. Nothing when no post
// needed one (or the ids could not be read).
std::optional<FeaturePrintTally> backfillFeaturePrints(DatabaseQueue& db);
// "Tallowpin feature-print backfill: handled/total".
QString featurePrintLogLine(const FeaturePrintTally& tally);

// ---- re-embedding ----

// Stores a fresh sentence embedding of every post's `learningText`, newest capture first; a post with
// an empty text, or whose embedding cannot be made, keeps the one it has. False when the posts could
// not be read or the library is read-only (kept as found), so the recipe version must not be recorded.
bool reembedLibrary(DatabaseQueue& db, EmbeddingService& embeddings);

}   // namespace MaintenanceChains

}   // namespace tallowpin

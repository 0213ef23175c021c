#include "Intelligence/Pipeline.h"

#include "Intelligence/EmbeddingService.h"
#include "Intelligence/FeaturePrintService.h"
#include "Intelligence/TranscriptService.h"
#include "Intelligence/VisionBackend.h"
#include "Media/MediaStore.h"
#include "Platform/BackgroundPriority.h"
#include "Models/Bookmark.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

#include <QtDebug>

namespace tallowpin {

// Opened from whichever thread answers the callback; only a mutex, a condition variable and a flag.
struct Pipeline::Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

void Pipeline::Done::finish() const
{
    if (handle_)
        handle_->release();
}

std::pair<std::shared_ptr<Pipeline::Gate>, Pipeline::Done> Pipeline::makeGate()
{
    auto gate = std::make_shared<Gate>();
    // The state's copies share one handle that opens the gate when the last of them goes.
    std::shared_ptr<Gate> handle(gate.get(), [gate](Gate*) { gate->release(); });
    return {std::move(gate), Done(std::move(handle))};
}

namespace {

// The application's own service for every step not given, from the steps' services. A step whose
// service is missing there does nothing (the media stay as they are, no vector, no model).
Pipeline::Steps completed(Pipeline::Steps steps)
{
    const Services& services = steps.services;
    if (!steps.downloadMedia) {
        steps.downloadMedia = [media = services.media](const Bookmark& post) {
            return media ? media->downloadMedia(post).result() : post.media;
        };
    }
    if (!steps.analyze) {
        steps.analyze = [](const QList<MediaItem>& media, const std::optional<QString>& lang, VideoFiles& videos) {
            VisionAnalyzer::Engines engines;
            engines.videos = &videos;
            return VisionAnalyzer::analyze(media, lang, engines);
        };
    }
    if (!steps.featurePrint)
        steps.featurePrint = [](const QString& path) { return FeaturePrintService::vector(path); };
    if (!steps.luminance)
        steps.luminance = [](const QString& path) { return FeaturePrintService::luminance(path); };
    if (!steps.transcribe) {
        steps.transcribe = [transcripts = services.transcripts](const QUrl& video, const std::optional<QString>& lang,
                                                                VideoFiles& videos) -> std::optional<QString> {
            if (!transcripts)
                return std::nullopt;
            TranscriptService::Engines engines;
            engines.videos = &videos;
            return transcripts->transcribe(video, lang, engines).result();
        };
    }
    if (!steps.embed) {
        steps.embed = [embeddings = services.embeddings](const QString& text) -> std::optional<Vector> {
            return embeddings ? embeddings->vector(text).result() : std::nullopt;
        };
    }
    if (!steps.models.language)
        steps.models.language = services.language;
    if (!steps.models.visionPick && services.vision) {
        steps.models.visionPick = [vision = services.vision](const QStringList& options, const QString& prompt,
                                                             const std::optional<QString>& imagePath) {
            return vision->pick(options, prompt, imagePath);
        };
    }
    if (!steps.models.embedding)
        steps.models.embedding = services.similarity;
    if (!steps.classifier) {
        steps.classifier = [models = steps.models](const Bookmark& post, const QList<Category>& categories,
                                                   const LearningPromptContext& learning) {
            return Classifier::classify(post, categories, learning, models);
        };
    }
    if (!steps.classify) {
        steps.classify = [services = ClassificationStage::Services{steps.embed, steps.classifier}](
                             const ClassificationStage::Input& input) {
            return ClassificationStage::run(input, services);
        };
    }
    return steps;
}

// Inside a store job: what DatabaseQueue::attempt() gives for one step of it, a DatabaseError turned
// into a failed result (a refused write once the library is kept as found).
template <typename F>
auto outcomeOf(Database& db, F&& step) -> StoreResult<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    try {
        if constexpr (std::is_void_v<R>) {
            step();
            return StoreResult<void>::success();
        } else {
            return StoreResult<R>::success(step());
        }
    } catch (const DatabaseError& error) {
        if (db.isKeptAsFound() && error.kind() == DatabaseError::Kind::stepFailed)
            return StoreResult<R>::failure(Database::readOnlyText(), false, true);
        return StoreResult<R>::failure(error.description(), error.isStorageFull());
    }
}

bool isVideoLike(const MediaItem& item)
{
    return item.type == QLatin1String("video") || item.type == QLatin1String("animated_gif");
}

bool isDownloaded(const MediaItem& item)
{
    return item.localPath.has_value();
}

// The file the feature print is taken from: the first downloaded photo, else the first downloaded item.
std::optional<QString> featurePrintImage(const QList<MediaItem>& media)
{
    auto photo = std::find_if(media.begin(), media.end(), [](const MediaItem& item) {
        return item.type == QLatin1String("photo") && isDownloaded(item);
    });
    if (photo == media.end())
        photo = std::find_if(media.begin(), media.end(), isDownloaded);
    return photo == media.end() ? std::nullopt : photo->localPath;
}

// The video of the post's first video-like item, when it is a URL; later items are not considered.
std::optional<QUrl> transcriptVideo(const QList<MediaItem>& media)
{
    const auto first = std::find_if(media.begin(), media.end(), isVideoLike);
    if (first == media.end() || !first->video || first->video->isEmpty())
        return std::nullopt;
    const QUrl url(*first->video, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

}   // namespace

Pipeline::Pipeline(std::shared_ptr<DatabaseQueue> db, BookmarkUpdated onBookmarkUpdated, Progress onProgress,
                   Steps steps)
    : db_(std::move(db)), steps_(completed(std::move(steps))), onBookmarkUpdated_(std::move(onBookmarkUpdated)),
      onProgress_(std::move(onProgress)), state_(QStringLiteral("tallowpin.pipeline"))
{
    // Enrichment is background work: the workers (and the engines they run) give the processor to the
    // window, the endpoint and the store whenever those want it.
    for (int slot = 0; slot < workerCount; ++slot) {
        workers_[size_t(slot)] = std::make_unique<SerialExecutor>(QStringLiteral("pipeline.w%1").arg(slot + 1));
        workers_[size_t(slot)]->submit([] { BackgroundPriority::lowerCurrentThread(); });
    }
}

Pipeline::~Pipeline()
{
    stopping_ = true;
    for (auto& worker : workers_)
        worker.reset();
    // `state_` finishes its remaining jobs when it is destroyed; they see `stopping_` and report nothing.
}

QFuture<void> Pipeline::enqueue(const QStringList& ids, bool priority, bool revising)
{
    return queue(ids, priority, revising, false);
}

QFuture<void> Pipeline::enqueueNotTaken(const QStringList& ids)
{
    return queue(ids, false, false, true);
}

QFuture<void> Pipeline::queue(const QStringList& ids, bool priority, bool revising, bool leaveInFlight)
{
    return state_.submit([this, ids, priority, revising, leaveInFlight] {
        if (stopping_)
            return;
        for (const QString& id : ids) {
            if (queued_.contains(id) || (leaveInFlight && inFlight_.contains(id)))
                continue;
            queued_.insert(id);
            if (revising)
                revising_.insert(id);
            if (priority)
                queue_.push_front(id);
            else
                queue_.push_back(id);
        }
        // A task of its own, which reads the length when it runs; nobody waits for this report.
        state_.submit([this] { reportProgress(int(queue_.size())); });
        startIfNeeded();
    });
}

QFuture<void> Pipeline::setClassifyEnabled(bool enabled)
{
    return state_.submit([this, enabled] { classifyEnabled_ = enabled; });
}

QFuture<bool> Pipeline::classifyEnabled() const
{
    return state_.submit([this] { return classifyEnabled_; });
}

QFuture<int> Pipeline::waitingCount() const
{
    return state_.submit([this] { return int(queue_.size()); });
}

QFuture<QStringList> Pipeline::waitingIds() const
{
    return state_.submit([this] { return QStringList(queue_.begin(), queue_.end()); });
}

QFuture<bool> Pipeline::isRevising(const QString& id) const
{
    return state_.submit([this, id] { return revising_.contains(id); });
}

QFuture<int> Pipeline::activeWorkers() const
{
    return state_.submit([this] { return activeWorkers_; });
}

void Pipeline::startIfNeeded()
{
    while (activeWorkers_ < workerCount && !queue_.empty() && !stopping_) {
        int slot = 0;
        while (slotBusy_[size_t(slot)])
            ++slot;
        slotBusy_[size_t(slot)] = true;
        ++activeWorkers_;
        workers_[size_t(slot)]->submit([this, slot] { runWorker(slot); });
    }
}

std::optional<QString> Pipeline::takeNext(int slot)
{
    auto next = queue_.begin();
    while (next != queue_.end() && inFlight_.contains(*next))
        ++next;
    if (next == queue_.end() || stopping_ || paused_) {
        // Nothing this worker may take: an id still waiting here is in flight on the other worker,
        // which takes it again once its current enrichment has ended.
        slotBusy_[size_t(slot)] = false;
        --activeWorkers_;
        return std::nullopt;
    }
    QString id = *next;
    queue_.erase(next);
    queued_.remove(id);
    inFlight_.insert(id);
    return id;
}

std::shared_ptr<Pipeline::Gate> Pipeline::reportProgress(int waiting)
{
    if (stopping_ || !onProgress_)
        return nullptr;
    auto [gate, done] = makeGate();
    onProgress_(waiting, std::move(done));
    return gate;
}

void Pipeline::runWorker(int slot)
{
    for (;;) {
        const std::optional<QString> id = state_.submit([this, slot] { return takeNext(slot); }).result();
        if (!id)
            return;
        const Outcome outcome = process(*id);
        if (outcome.storageFull) {
            // The post goes back to the front of the queue and the pipeline pauses; the worker that
            // paused it waits for room and goes on, the other one ends at its next take.
            const bool pausedHere = state_
                                        .submit([this, id = *id, revising = outcome.revising] {
                                            inFlight_.remove(id);
                                            if (!queued_.contains(id)) {
                                                queued_.insert(id);
                                                queue_.push_front(id);
                                            }
                                            if (revising)
                                                revising_.insert(id);
                                            const bool first = !paused_;
                                            paused_ = true;
                                            return first;
                                        })
                                        .result();
            if (pausedHere && waitForRoom(*id)) {
                state_
                    .submit([this] {
                        paused_ = false;
                        startIfNeeded();
                    })
                    .waitForFinished();
            }
            continue;
        }
        // The report is made on the state's thread, so reports reach the state in the order of the
        // counts they carry; the worker then waits for the state to have taken it.
        const std::shared_ptr<Gate> reported = state_
                                                   .submit([this, id] {
                                                       inFlight_.remove(*id);
                                                       return reportProgress(int(queue_.size()));
                                                   })
                                                   .result();
        await(reported);
    }
}

bool Pipeline::waitForRoom(const QString& id)
{
    qWarning().noquote() << QStringLiteral("Tallowpin pipeline paused: the disk is full");
    for (;;) {
        const auto until = std::chrono::steady_clock::now() + steps_.storageProbeInterval;
        while (std::chrono::steady_clock::now() < until) {
            if (stopping_)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The probe is a write the post needs anyway: it is waiting again.
        const StoreResult<void> probe =
            db_->attempt([id](Database& db) { db.updateStatus(id, EnrichmentStatus::pending); }).result();
        if (probe.ok() || !probe.storageFull) {
            qInfo().noquote() << QStringLiteral("Tallowpin pipeline resumed");
            return true;
        }
    }
}

Pipeline::Outcome Pipeline::process(const QString& id)
{
    Outcome outcome;
    // 1. and 2. in one store job: the copy every later step works on, and the post marked as being
    //    processed. A post that is gone or cannot be read is left alone (a revision mark stays for
    //    its next enrichment); a failed mark is passed over. A post whose text was read cut is not
    //    marked: SQLite writes a whole row anew whatever column changes, and such a row holds more
    //    than a MiB of text (seconds of work for a few hundred MiB). It stays "pending" until its
    //    outcome, and the start finds a pending post again as it finds one being processed.
    struct Taken {
        StoreResult<std::optional<Bookmark>> read = StoreResult<std::optional<Bookmark>>::failure(QString());
        StoreResult<void> marked;
    };
    const Taken taken = db_->submit([id](Database& db) {
                               Taken result;
                               result.read = outcomeOf(db, [&] { return db.fetchOne(id, Database::TextRead::cut); });
                               if (result.read.ok() && result.read.value->has_value() && !(*result.read.value)->textCut)
                                   result.marked =
                                       outcomeOf(db, [&] { db.updateStatus(id, EnrichmentStatus::processing); });
                               return result;
                           })
                            .result();
    const StoreResult<std::optional<Bookmark>>& read = taken.read;
    if (!read.ok() || !read.value->has_value())
        return outcome;
    Bookmark post = **read.value;
    const Database::Filing filedAs{post.categoryId, post.categorySource};

    // Store calls whose failure changes nothing here: the copy keeps its values. A write that fails
    // for lack of room ends the enrichment instead, and the post is taken again once there is room.
    // A write the store refuses (the library is kept as found) stops the pipeline.
    const auto write = [this, &outcome](auto job) {
        const auto written = db_->attempt(std::move(job)).result();
        if (written.storageFull)
            outcome.storageFull = true;
        if (written.readOnly)
            stop();
        return !outcome.storageFull && !stopping_;
    };

    if (taken.marked.storageFull)
        outcome.storageFull = true;
    if (taken.marked.readOnly)
        stop();
    if (outcome.storageFull || stopping_)
        return outcome;

    // 3. Media and avatar. Without media only the avatar is fetched and nothing is stored.
    if (!post.media.isEmpty()) {
        post.media = steps_.downloadMedia(post);
        if (!write([id, media = post.media](Database& db) { db.updateMedia(id, media); }))
            return outcome;
    } else if (post.author.avatar && !post.author.avatar->isEmpty()) {
        steps_.downloadMedia(post);
    }
    if (stopping_)
        return outcome;

    // The local copies of the post's videos, downloaded at most once for the frames and the transcript
    // together, and removed when this enrichment ends, whichever way.
    VideoFiles videos(steps_.videos);

    // 4. Text and labels of the downloaded images and of the videos' frames. The text is replaced also
    //    when none is found; labels only by new ones.
    const bool analysable = std::any_of(post.media.begin(), post.media.end(), [](const MediaItem& item) {
        return isDownloaded(item) || (isVideoLike(item) && item.video && !item.video->isEmpty());
    });
    if (analysable) {
        VisionAnalyzer::MediaAnalysis analysis = steps_.analyze(post.media, post.lang, videos);
        post.ocrText = std::move(analysis.text);
        if (!analysis.labels.isEmpty())
            post.visionLabels = std::move(analysis.labels);
    }
    if (stopping_)
        return outcome;

    // 5. Feature print and luminance, computed here on the worker's thread and never again once stored.
    if (const std::optional<QString> image = featurePrintImage(post.media)) {
        const StoreResult<std::optional<Database::Vector>> stored =
            db_->attempt([id](Database& db) { return db.featurePrint(id); }).result();
        if (!stored.ok() || !stored.value->has_value()) {
            if (std::optional<std::vector<float>> print = steps_.featurePrint(*image)) {
                const std::optional<float> luma = steps_.luminance(*image);
                if (!write(
                        [id, print = std::move(*print), luma](Database& db) { db.setFeaturePrint(id, print, luma); }))
                    return outcome;
            }
        }
    }
    if (stopping_)
        return outcome;

    // 6. The transcript of the first video-like item, never asked for again once stored (also empty),
    //    and skipped while the backlog is long.
    if (!post.transcript) {
        if (const std::optional<QUrl> video = transcriptVideo(post.media);
            video && waitingCount().result() <= transcriptBacklogLimit) {
            if (std::optional<QString> transcript = steps_.transcribe(*video, post.lang, videos)) {
                post.transcript = *transcript;
                if (!write([id, text = std::move(*transcript)](Database& db) { db.setTranscript(id, text); }))
                    return outcome;
            }
        }
    }
    if (stopping_)
        return outcome;

    // 7. The revision mark is consumed here, whatever the stage decides.
    const auto [revising, classifyEnabled] =
        state_.submit([this, id] { return std::pair<bool, bool>(revising_.remove(id), classifyEnabled_); }).result();
    outcome.revising = revising;
    const ClassificationStage::Values decided = steps_.classify(
        ClassificationStage::Input{*db_, post, revising, classifyEnabled, [this] { return waitingCount().result(); }});
    if (stopping_)
        return outcome;

    // 8. One final write. A category without a known source is the machine's; no category, no source.
    //    The filing columns go only over the filing read at step 1, so one made by hand meanwhile stays.
    //    A sentence vector the stage made is stored with it.
    const std::optional<QString> source = decided.categoryId
        ? std::optional<QString>(decided.categorySource.value_or(QStringLiteral("ai")))
        : std::nullopt;
    if (!write([id, post, decided, source, filedAs](Database& db) {
            db.saveEnrichment(id, post.ocrText, decided.categoryId, decided.aiConfidence, decided.tags, decided.summary,
                              EnrichmentStatus::done, source, post.visionLabels, decided.decidedBy, filedAs,
                              decided.embedding);
        }))
        return outcome;

    // 9. Told also when the write failed for any other reason.
    reportUpdated(id);
    return outcome;
}

void Pipeline::reportUpdated(const QString& id)
{
    if (!onBookmarkUpdated_ || stopping_)
        return;
    auto [gate, done] = makeGate();
    onBookmarkUpdated_(id, std::move(done));
    await(gate);
}

// The worker blocks on a plain mutex and condition variable that the answering thread sets: nothing is
// attached to a QFuture here, so no continuation of this thread ever races the main thread finishing
// that future (Qt 6.4 runs such a continuation twice when the two meet, and crashes). The timed wake-ups
// only notice a pipeline that is stopping while the state still holds its answer.
void Pipeline::await(const std::shared_ptr<Gate>& gate) const
{
    if (!gate)
        return;
    std::unique_lock lock(gate->mutex);
    while (!gate->open && !stopping_)
        gate->opened.wait_for(lock, std::chrono::milliseconds(20));
}

}   // namespace tallowpin

// The endpoint, the ingest of a payload (from the endpoint or a file), the sync request and the
// in-place refresh of an enriched post.

#include "App/IngestSync.h"

#include "App/AppState.h"
#include "App/AppStateHelpers.h"
#include "App/IdleChains.h"

#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Intelligence/Pipeline.h"
#include "Models/IngestPayload.h"
#include "Platform/Platform.h"
#include "Sync/SyncPort.h"
#include "Sync/SyncServer.h"

#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent>

namespace tallowpin {

namespace {

static_assert(AppState::serverPort == SyncPort::standard, "the endpoint has one default port");

// One ingest on its way through the store; the future of `promise` is the ingest's answer. When the
// state goes away midway the run is dropped, and the answer becomes a cancelled future, which the
// endpoint reports as a store failure.
struct IngestRun {
    QPromise<std::optional<IngestResult>> promise;
    QStringList removals;
    IngestResult result;

    void finish(std::optional<IngestResult> outcome)
    {
        promise.addResult(std::move(outcome));
        promise.finish();
    }
};

} // namespace

// The posts of one payload on their way to the store, and what to do with the store's answer.
struct IngestMerge {
    QList<Bookmark> posts;   // those to store next
    std::function<void(const StoreResult<UpsertResult>&)> merged;
    // Of a payload read in parts: the parts still to come (none once the last is out), and what the
    // parts before stored.
    bool parted = false;
    std::shared_ptr<IngestParts> rest;
    QDateTime now;
    UpsertResult stored;

    // Folds a part's outcome in and takes the next part; false when the payload is done.
    bool takeNextPart(const UpsertResult& part, qsizetype maxPosts);
};

namespace {

QList<Bookmark> mapped(const QList<IngestBookmark>& incoming, const QDateTime& now)
{
    QList<Bookmark> posts;
    posts.reserve(incoming.size());
    for (const IngestBookmark& post : incoming)
        posts.append(post.toBookmark(now));
    return posts;
}

} // namespace

bool IngestMerge::takeNextPart(const UpsertResult& part, qsizetype maxPosts)
{
    stored.insertedIds += part.insertedIds;
    stored.updatedCount += part.updatedCount;
    stored.enrichIds += part.enrichIds;
    if (!rest)
        return false;
    posts = mapped(rest->next(maxPosts), now);
    if (rest->atEnd())
        rest.reset();
    return !posts.isEmpty();
}

namespace {

QString syncedText(int inserted)
{
    return QStringLiteral("Synced ") + counted(inserted, "bookmark");
}

QString removedText(int removed)
{
    return QStringLiteral("Removed ") + counted(removed, "bookmark");
}

} // namespace

IngestSync::IngestSync(AppState& state, std::optional<quint16> port) : state_(state), endpointPort_(port) {}

// Out of line, where a waiting merge is a complete type.
IngestSync::~IngestSync() = default;

quint16 IngestSync::endpointPort() const
{
    if (state_.server_)
        return state_.server_->port();
    if (endpointPort_)
        return *endpointPort_;
    return SyncPort::configured(AppState::serverPort);
}

void IngestSync::startServer()
{
    QPointer<AppState> self(&state_);
    auto server = std::make_unique<SyncServer>([self](const IngestPayload& payload) -> QFuture<SyncServer::IngestOutcome> {
        if (!self)
            return QtFuture::makeReadyFuture(SyncServer::IngestOutcome(IngestResult{}));
        return self->handleIngest(payload);
    });
    // A large body comes in parts, so that its posts never lie decoded all at once.
    server->setPartedIngestHandler([self](std::shared_ptr<IngestParts> parts) -> QFuture<SyncServer::IngestOutcome> {
        if (!self)
            return QtFuture::makeReadyFuture(SyncServer::IngestOutcome(IngestResult{}));
        return self->handleIngest(std::move(parts));
    });
    const quint16 port = endpointPort();
    try {
        server->start(port);
    } catch (const SyncServer::StartError& error) {
        state_.setServerRunning(false);
        state_.setServerError(QStringLiteral("Port %1 unavailable: %2").arg(port).arg(error.description()));
        return;
    }
    state_.server_ = std::move(server);
    emit state_.serverChanged();
    state_.setServerRunning(true);
    state_.setServerError(std::nullopt);
}

QFuture<std::optional<IngestResult>> IngestSync::handleIngest(const IngestPayload& payload)
{
    return handleIngest(std::make_shared<IngestParts>(IngestParts::of(payload)));
}

QFuture<std::optional<IngestResult>> IngestSync::handleIngest(std::shared_ptr<IngestParts> parts)
{
    if (!state_.store_)
        return QtFuture::makeReadyFuture(std::optional<IngestResult>(IngestResult{}));

    auto run = std::make_shared<IngestRun>();
    run->promise.start();
    QFuture<std::optional<IngestResult>> answer = run->promise.future();
    run->removals = parts->removals().value_or(QList<QString>());

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<Bookmark> posts = mapped(parts->next(mergeGroupPosts), now);

    // Removals, then the stamp, the notice and the reload.
    auto finishIngest = [this, run] {
        state_.setLastSyncAt(QDateTime::currentDateTimeUtc());
        const IngestResult& result = run->result;
        if (result.inserted > 0) {
            if (state_.soundEnabled())
                state_.platform().playSound(state_.soundName());
            state_.showToast(QStringLiteral("checkmark.circle.fill"), syncedText(result.inserted));
        } else if (result.removed > 0) {
            state_.showToast(QStringLiteral("trash"), removedText(result.removed));
        }
        // The answer does not wait for the list: the extension sends its next payload sooner, and
        // the reloads of a run of payloads are coalesced.
        run->finish(run->result);
        reloadAfterIngest();
    };
    auto applyRemovals = [this, run, finishIngest] {
        if (run->removals.isEmpty()) {
            finishIngest();
            return;
        }
        state_.store_->ask(&state_, [ids = run->removals](Database& db) { db.deleteBookmarks(ids); })
            .next([run, finishIngest](const StoreResult<void>& deleted) {
                if (!deleted.ok()) {
                    run->finish(std::nullopt);
                    return;
                }
                run->result.removed = int(run->removals.size());
                finishIngest();
            });
    };

    // Removals alone go to the store at once, unless merges of earlier payloads are still waiting
    // or being stored: then they follow those.
    const bool merging = (mergingOn_ && mergingOn_ == state_.store_.get()) || !waitingMerges_.isEmpty();
    if (posts.isEmpty() && !merging) {
        applyRemovals();
        return answer;
    }
    auto merge = std::make_shared<IngestMerge>();
    merge->posts = std::move(posts);
    if (!parts->atEnd()) {
        merge->parted = true;
        merge->rest = std::move(parts);
        merge->now = now;
    }
    merge->merged = [this, run, applyRemovals, onlyRemovals = merge->posts.isEmpty()](const StoreResult<UpsertResult>& merged) {
        if (onlyRemovals) {
            applyRemovals();
            return;
        }
        if (!merged.ok()) {
            run->finish(std::nullopt);
            return;
        }
        run->result.inserted = int(merged.value->insertedIds.size());
        run->result.updated = merged.value->updatedCount;
        // The new posts are handed to the pipeline before the answer. The pipeline takes them in the
        // order of its calls, so nothing asked of it later misses them, and the answer does not wait
        // for its queue: the extension sends its next payload a step sooner.
        state_.requestEnrichment(merged.value->enrichIds, true, false);
        applyRemovals();
    };
    waitingMerges_.append(std::move(merge));
    mergeWaitingPayloads();
    return answer;
}

void IngestSync::mergeWaitingPayloads()
{
    // A group whose store has gone was dropped with it (its payloads were answered as failed).
    if (mergingOn_ && mergingOn_ == state_.store_.get())
        return;
    mergingOn_ = nullptr;
    if (waitingMerges_.isEmpty() || !state_.store_)
        return;

    QList<std::shared_ptr<IngestMerge>> group;
    QList<QList<Bookmark>> batches;
    qsizetype posts = 0;
    while (!waitingMerges_.isEmpty()) {
        const std::shared_ptr<IngestMerge> next = waitingMerges_.front();
        const qsizetype size = next->posts.size();
        if (!group.isEmpty() && posts + size > mergeGroupPosts)
            break;
        posts += size;
        group.append(next);
        batches.append(std::exchange(next->posts, {}));
        // A payload read in parts stays in front until its last part is stored.
        if (next->rest)
            break;
        waitingMerges_.removeFirst();
    }
    mergingOn_ = state_.store_.get();
    // Each payload keeps or loses in the group exactly what it would alone, and gets its own answer.
    after(&state_, state_.store_->submit([batches = std::move(batches)](Database& db) { return db.upsertBatches(batches); }))
        .next([this, group = std::move(group)](const QList<StoreResult<UpsertResult>>& outcomes) {
            mergingOn_ = nullptr;
            // The removals of these payloads go to the store before the next group.
            for (qsizetype i = 0; i < group.size(); ++i) {
                const std::shared_ptr<IngestMerge>& merge = group[i];
                StoreResult<UpsertResult> outcome =
                    outcomes.value(i, StoreResult<UpsertResult>::failure(QStringLiteral("no answer")));
                if (!merge->parted) {
                    merge->merged(outcome);
                    continue;
                }
                // A part of a larger payload: the next part follows, or the whole payload is answered.
                if (outcome.ok() && merge->takeNextPart(*outcome.value, mergeGroupPosts))
                    continue;
                waitingMerges_.removeOne(merge);
                if (outcome.ok())
                    outcome.value = merge->stored;
                merge->merged(outcome);
            }
            mergeWaitingPayloads();
        });
}

void IngestSync::reloadAfterIngest()
{
    switch (ingestReload_) {
    case IngestReload::waiting:   // the reload about to begin serves this payload too
    case IngestReload::pending:
        return;
    case IngestReload::reading:
        ingestReload_ = IngestReload::pending;
        return;
    case IngestReload::idle:
        break;
    }
    // While payloads keep arriving, the list is read again at most once per window.
    const auto now = std::chrono::steady_clock::now();
    const auto due = lastIngestReload_ ? *lastIngestReload_ + state_.timings_.ingestReloadWindow : now;
    if (now < due) {
        ingestReload_ = IngestReload::waiting;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        QTimer::singleShot(wait, Qt::PreciseTimer, &state_, [this] { beginIngestReload(); });
        return;
    }
    beginIngestReload();
}

void IngestSync::beginIngestReload()
{
    ingestReload_ = IngestReload::reading;
    lastIngestReload_ = std::chrono::steady_clock::now();
    after(&state_, state_.reload()).next([this] {
        const bool again = ingestReload_ == IngestReload::pending;
        ingestReload_ = IngestReload::idle;
        if (again)
            reloadAfterIngest();
    });
}

void IngestSync::requestExtensionSync()
{
    if (state_.server_)
        state_.server_->setWantsSync(true);
    state_.showToast(QStringLiteral("arrow.triangle.2.circlepath"),
              QStringLiteral("Sync requested — fresh bookmarks arrive shortly"));
}

QFuture<void> IngestSync::bookmarkWasEnriched(const QString& id)
{
    // A burst of enriched posts shares a few counts reads instead of one each: at the size of a large
    // library every read walks all of it.
    return after(&state_, showEnriched(id)).next([this] { return state_.refreshCounts(); });
}

QFuture<void> IngestSync::showEnriched(const QString& id)
{
    if (!state_.store_)
        return QtFuture::makeReadyFuture();
    return after(&state_, state_.store_->submit([id](Database& db) {
            return DatabaseQueue::readOr(std::optional<Bookmark>{}, [&] { return db.fetchOne(id); });
        }))
        .next([this, id](const std::optional<Bookmark>& post) {
            if (post) {
                if (const qsizetype row = state_.rowOfBookmark(id); row >= 0)
                    state_.replaceBookmark(row, *post);
            }
            state_.idle_->schedulePivotBackfillAfterEnrichment();
        });
}

// ---- the state's entry points ----

quint16 AppState::endpointPort() const
{
    return ingest_->endpointPort();
}

void AppState::startServer()
{
    ingest_->startServer();
}

QFuture<std::optional<IngestResult>> AppState::handleIngest(const IngestPayload& payload)
{
    return ingest_->handleIngest(payload);
}

QFuture<std::optional<IngestResult>> AppState::handleIngest(std::shared_ptr<IngestParts> parts)
{
    return ingest_->handleIngest(std::move(parts));
}

void AppState::requestExtensionSync()
{
    ingest_->requestExtensionSync();
}

QFuture<void> AppState::bookmarkWasEnriched(const QString& id)
{
    return ingest_->bookmarkWasEnriched(id);
}

} // namespace tallowpin

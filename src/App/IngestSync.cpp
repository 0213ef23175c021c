// The endpoint, the ingest of a payload (from the endpoint or a file) and the sync request.

#include "App/IngestSync.h"

#include "App/AppState.h"
#include "App/AppStateHelpers.h"
#include "App/ReadOnlyLibrary.h"

#include "Database/DatabaseQueue.h"
#include "Database/UpsertResult.h"
#include "Intelligence/Pipeline.h"
#include "Models/IngestPayload.h"
#include "Platform/Platform.h"
#include "Sync/SyncPort.h"
#include "Sync/SyncServer.h"

#include <QFile>
#include <mutex>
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
    // The removals of a payload taken whole go to the store in the same visit as its posts, right
    // after them; those of a payload read in parts follow its last part.
    QStringList removals;
    // What the state does with the store's answer: `removed` says whether the removals went through,
    // and is empty when they are still to be applied.
    std::function<void(const StoreResult<UpsertResult>&, std::optional<bool> removed)> merged;
    // The endpoint's answer to a payload taken whole, given on the store's thread as soon as the
    // store is done with it (the state learns of it right before); none when the caller waits for
    // the state's answer.
    std::shared_ptr<QPromise<std::optional<IngestResult>>> early;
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

// What the store did with one payload of a group: the merge, and whether its removals went through
// (empty when they were not applied with it).
struct StoredPayload {
    StoreResult<UpsertResult> merged;
    std::optional<bool> removed;
};

// What the store's thread takes of each payload of a group: its posts, its removals when they go
// with them, and the endpoint's answer.
struct PayloadVisit {
    QList<Bookmark> posts;
    std::optional<QStringList> removals;
    std::shared_ptr<QPromise<std::optional<IngestResult>>> early;
};

namespace {

// Stores a group of payloads in one transaction, each payload keeping or losing exactly what it would
// alone, and then the removals of each payload whose posts went in, in the payloads' order.
QList<StoredPayload> storeGroup(Database& db, QList<PayloadVisit>& visits)
{
    // The posts go to the store as their only copy: it lets go of a long text once it has its bytes.
    QList<QList<Bookmark>> batches;
    QList<bool> withPosts;
    for (PayloadVisit& visit : visits) {
        withPosts.append(!visit.posts.isEmpty());
        if (!visit.posts.isEmpty())
            batches.append(std::exchange(visit.posts, {}));
    }
    QList<StoreResult<UpsertResult>> outcomes;
    try {
        if (!batches.isEmpty())
            outcomes = db.upsertBatches(std::move(batches));
    } catch (...) {
        outcomes.clear();
    }
    QList<StoredPayload> stored;
    stored.reserve(visits.size());
    qsizetype batch = 0;
    for (qsizetype i = 0; i < visits.size(); ++i) {
        const PayloadVisit& visit = visits[i];
        StoredPayload payload{StoreResult<UpsertResult>::success(UpsertResult{}), std::nullopt};
        if (withPosts[i])
            payload.merged = outcomes.value(batch++, StoreResult<UpsertResult>::failure(QStringLiteral("no answer")));
        if (visit.removals && payload.merged.ok()) {
            payload.removed = visit.removals->isEmpty() || DatabaseQueue::tryWrite([&] {
                                  db.deleteBookmarks(*visit.removals);
                              });
        }
        stored.append(std::move(payload));
    }
    return stored;
}

// The answer to a payload from what the store did with it; nothing when it failed.
std::optional<IngestResult> answerOf(const StoredPayload& payload, qsizetype removals)
{
    if (!payload.merged.ok() || payload.removed == false)
        return std::nullopt;
    IngestResult result;
    result.inserted = int(payload.merged.value->insertedIds.size());
    result.updated = payload.merged.value->updatedCount;
    result.removed = payload.removed.value_or(false) ? int(removals) : 0;
    return result;
}

} // namespace

// The way from the store's thread to the state's: closed, under its lock, when the state's ingest goes,
// so that nothing is posted to a state that is going.
struct IngestSync::Mailbox {
    std::mutex mutex;
    AppState* state = nullptr;
    IngestSync* ingest = nullptr;   // read on the main thread, or under the lock

    template <typename F>
    void post(F work)
    {
        const std::lock_guard lock(mutex);
        if (state)
            onMainThread(state, std::move(work));
    }
};

namespace {

// Takes the next group off the front of `waiting`: the payloads in order, up to mergeGroupPosts posts
// (one larger payload alone), each with what the store's thread takes of it. A payload read in parts
// stays in front until its last part is stored, and ends the group.
void takeGroup(QList<std::shared_ptr<IngestMerge>>& waiting, QList<std::shared_ptr<IngestMerge>>& group,
               QList<PayloadVisit>& visits, qsizetype maxPosts)
{
    qsizetype posts = 0;
    while (!waiting.isEmpty()) {
        const std::shared_ptr<IngestMerge> next = waiting.front();
        const qsizetype size = next->posts.size();
        if (!group.isEmpty() && posts + size > maxPosts)
            break;
        posts += size;
        group.append(next);
        PayloadVisit visit;
        visit.posts = std::exchange(next->posts, {});
        if (!next->parted)
            visit.removals = next->removals;
        visit.early = std::exchange(next->early, {});
        visits.append(std::move(visit));
        if (next->rest)
            break;
        waiting.removeFirst();
    }
}

} // namespace

void IngestSync::storeGroupAndAnswer(Database& db, const std::shared_ptr<Mailbox>& mailbox,
                                     QList<std::shared_ptr<IngestMerge>> group, QList<PayloadVisit>& visits,
                                     void (IngestSync::*taken)(const QList<std::shared_ptr<IngestMerge>>&,
                                                               const QList<StoredPayload>&))
{
    // Each payload keeps or loses in the group exactly what it would alone, and gets its own answer.
    // The state learns of the group first; the endpoint's answers go right after, from this thread.
    const QList<StoredPayload> stored = storeGroup(db, visits);
    mailbox->post([mailbox, group = std::move(group), stored, taken] {
        if (mailbox->ingest)
            (mailbox->ingest->*taken)(group, stored);
    });
    for (qsizetype i = 0; i < visits.size(); ++i) {
        if (visits[i].early) {
            visits[i].early->addResult(answerOf(stored[i], visits[i].removals ? visits[i].removals->size() : 0));
            visits[i].early->finish();
        }
    }
}

void IngestSync::mergeWaitingPayloads()
{
    // A group whose store has gone was dropped with it (its payloads were answered as failed).
    if (mergingOn_ && mergingOn_ == face_.store.get())
        return;
    mergingOn_ = nullptr;
    if (waitingMerges_.isEmpty() || !face_.store)
        return;

    QList<std::shared_ptr<IngestMerge>> group;
    QList<PayloadVisit> visits;
    takeGroup(waitingMerges_, group, visits, mergeGroupPosts);
    mergingOn_ = face_.store.get();
    face_.store->submit([mailbox = mailbox_, group = std::move(group), visits = std::move(visits)](Database& db) mutable {
        storeGroupAndAnswer(db, mailbox, std::move(group), visits, &IngestSync::mergedGroup);
    });
}

// The payloads the endpoint hands over on its own thread go to the store from there, without a turn
// through the main thread, which may be drawing a frame meanwhile. Those that arrive while a group is
// on its way wait here and go to the store together, as the state's own waiting merges do; the state
// takes each group in on the main thread once the store is done with it (see endpointGroupMerged),
// and the endpoint's answers follow.
struct IngestSync::EndpointMerges : std::enable_shared_from_this<EndpointMerges> {
    EndpointMerges(DatabaseQueue& queue, std::shared_ptr<Mailbox> box) : store(queue), mailbox(std::move(box)) {}

    // On any thread.
    void add(std::shared_ptr<IngestMerge> merge)
    {
        {
            const std::lock_guard lock(mutex);
            waiting.append(std::move(merge));
            if (std::exchange(taking, true))
                return;
        }
        takeNext();
    }

private:
    void takeNext()
    {
        store.submit([self = shared_from_this()](Database& db) { self->take(db); });
    }

    // On the store's thread: the next group; the payloads that came meanwhile wait for another visit,
    // behind the jobs asked for before it.
    void take(Database& db)
    {
        QList<std::shared_ptr<IngestMerge>> group;
        QList<PayloadVisit> visits;
        {
            const std::lock_guard lock(mutex);
            takeGroup(waiting, group, visits, mergeGroupPosts);
        }
        if (!group.isEmpty())
            storeGroupAndAnswer(db, mailbox, std::move(group), visits, &IngestSync::endpointGroupMerged);
        {
            const std::lock_guard lock(mutex);
            taking = !waiting.isEmpty();
            if (!taking)
                return;
        }
        takeNext();
    }

    // The store outlives every call: the endpoint, which adds, goes before it, and a visit under way
    // finishes before the store closes.
    DatabaseQueue& store;
    std::shared_ptr<Mailbox> mailbox;
    std::mutex mutex;
    QList<std::shared_ptr<IngestMerge>> waiting;
    bool taking = false;   // a visit of the store that takes the waiting ones is on its way
};

void IngestSync::endpointGroupMerged(const QList<std::shared_ptr<IngestMerge>>& group,
                                     const QList<StoredPayload>& stored)
{
    for (qsizetype i = 0; i < group.size(); ++i) {
        const StoredPayload outcome = stored.value(
            i, StoredPayload{StoreResult<UpsertResult>::failure(QStringLiteral("no answer")), std::nullopt});
        group[i]->merged(outcome.merged, outcome.removed);
    }
}

IngestSync::IngestSync(StateFace face, std::unique_ptr<SyncServer>& server,
                       std::function<QFuture<void>()> reloadServingCounts, std::optional<quint16> port)
    : face_(std::move(face))
    , state_(face_.state)
    , server_(server)
    , reloadServingCounts_(std::move(reloadServingCounts))
    , endpointPort_(port)
    , mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->state = &state_;
    mailbox_->ingest = this;
}

IngestSync::~IngestSync()
{
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->state = nullptr;
    mailbox_->ingest = nullptr;
}

void IngestSync::mergedGroup(const QList<std::shared_ptr<IngestMerge>>& group, const QList<StoredPayload>& stored)
{
    mergingOn_ = nullptr;
    // The removals of these payloads read in parts go to the store before the next group.
    for (qsizetype i = 0; i < group.size(); ++i) {
        const std::shared_ptr<IngestMerge>& merge = group[i];
        StoredPayload outcome = stored.value(
            i, StoredPayload{StoreResult<UpsertResult>::failure(QStringLiteral("no answer")), std::nullopt});
        if (!merge->parted) {
            merge->merged(outcome.merged, outcome.removed);
            continue;
        }
        // A part of a larger payload: the next part follows, or the whole payload is answered.
        if (outcome.merged.ok() && merge->takeNextPart(*outcome.merged.value, mergeGroupPosts))
            continue;
        waitingMerges_.removeOne(merge);
        if (outcome.merged.ok())
            outcome.merged.value = merge->stored;
        merge->merged(outcome.merged, std::nullopt);
    }
    mergeWaitingPayloads();
}

quint16 IngestSync::endpointPort() const
{
    if (server_)
        return server_->port();
    if (endpointPort_)
        return *endpointPort_;
    return SyncPort::configured(AppState::serverPort);
}

void IngestSync::startServer()
{
    QPointer<AppState> self(&state_);
    // The endpoint takes the answer the store gives: the extension's next payload does not wait for the
    // state to take this one in.
    auto server = std::make_unique<SyncServer>([self, this](const IngestPayload& payload) -> QFuture<SyncServer::IngestOutcome> {
        if (!self)
            return QtFuture::makeReadyFuture(SyncServer::IngestOutcome(IngestResult{}));
        QFuture<std::optional<IngestResult>> answer;
        ingest(std::make_shared<IngestParts>(IngestParts::of(payload)), &answer);
        return answer;
    });
    // With a library, a payload goes to the store from the endpoint's thread (see EndpointMerges). The
    // store's own flag tells the endpoint when the library is read-only, also before the state hears of it.
    if (face_.store) {
        server->setLibraryReadOnlyCheck([flag = face_.store->readOnlyFlag()] { return flag->load(); });
        endpointMerges_ = std::make_shared<EndpointMerges>(*face_.store, mailbox_);
        server->setEndpointThreadIngestHandler(
            [mailbox = mailbox_, merges = endpointMerges_](const IngestPayload& payload) -> QFuture<SyncServer::IngestOutcome> {
                auto parts = std::make_shared<IngestParts>(IngestParts::of(payload));
                const QDateTime now = QDateTime::currentDateTimeUtc();
                QList<Bookmark> posts = mapped(parts->next(mergeGroupPosts), now);
                QFuture<std::optional<IngestResult>> early;
                QFuture<std::optional<IngestResult>> answer;
                {
                    // The state's part of the merge is made here and runs on the main thread; none
                    // is made once the state's ingest has gone.
                    const std::lock_guard lock(mailbox->mutex);
                    if (!mailbox->ingest)
                        return QtFuture::makeReadyFuture(SyncServer::IngestOutcome(IngestResult{}));
                    merges->add(mailbox->ingest->newMerge(std::move(parts), std::move(posts), now, &early, answer));
                }
                return early;
            });
    }
    // A large body comes in parts, so that its posts never lie decoded all at once.
    server->setPartedIngestHandler([self](std::shared_ptr<IngestParts> parts) -> QFuture<SyncServer::IngestOutcome> {
        if (!self)
            return QtFuture::makeReadyFuture(SyncServer::IngestOutcome(IngestResult{}));
        return self->ingest().handleIngest(std::move(parts));
    });
    const quint16 port = endpointPort();
    try {
        server->start(port);
    } catch (const SyncServer::StartError& error) {
        state_.setServerRunning(false);
        state_.setServerError(QStringLiteral("Port %1 unavailable: %2").arg(port).arg(error.description()));
        return;
    }
    server_ = std::move(server);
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
    return ingest(std::move(parts), nullptr);
}

QFuture<std::optional<IngestResult>> IngestSync::ingest(std::shared_ptr<IngestParts> parts,
                                                        QFuture<std::optional<IngestResult>>* earlyAnswer)
{
    if (!face_.store) {
        auto none = QtFuture::makeReadyFuture(std::optional<IngestResult>(IngestResult{}));
        if (earlyAnswer)
            *earlyAnswer = none;
        return none;
    }
    // A read-only library takes nothing: the answer is the store's refusal, without a merge.
    if (ReadOnlyLibrary::isReadOnly(state_)) {
        auto refused = QtFuture::makeReadyFuture(std::optional<IngestResult>());
        if (earlyAnswer)
            *earlyAnswer = refused;
        return refused;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<Bookmark> posts = mapped(parts->next(mergeGroupPosts), now);
    QFuture<std::optional<IngestResult>> answer;
    waitingMerges_.append(newMerge(std::move(parts), std::move(posts), now, earlyAnswer, answer));
    mergeWaitingPayloads();
    return answer;
}

std::shared_ptr<IngestMerge> IngestSync::newMerge(std::shared_ptr<IngestParts> parts, QList<Bookmark> posts,
                                                  const QDateTime& now,
                                                  QFuture<std::optional<IngestResult>>* earlyAnswer,
                                                  QFuture<std::optional<IngestResult>>& answer)
{
    auto run = std::make_shared<IngestRun>();
    run->promise.start();
    answer = run->promise.future();
    run->removals = parts->removals().value_or(QList<QString>());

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
    // The removals of a payload read in parts, once its last part is stored.
    auto applyRemovals = [this, run, finishIngest] {
        if (run->removals.isEmpty()) {
            finishIngest();
            return;
        }
        face_.store->ask(&state_, [ids = run->removals](Database& db) { db.deleteBookmarks(ids); })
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
    auto merge = std::make_shared<IngestMerge>();
    merge->posts = std::move(posts);
    if (!parts->atEnd()) {
        merge->parted = true;
        merge->rest = std::move(parts);
        merge->now = now;
    } else {
        merge->removals = run->removals;
        if (earlyAnswer) {
            merge->early = std::make_shared<QPromise<std::optional<IngestResult>>>();
            merge->early->start();
            *earlyAnswer = merge->early->future();
        }
    }
    if (earlyAnswer && !merge->early)
        *earlyAnswer = answer;
    merge->merged = [this, run, applyRemovals, finishIngest, onlyRemovals = merge->posts.isEmpty()](
                        const StoreResult<UpsertResult>& merged, std::optional<bool> removed) {
        if (!merged.ok()) {
            run->finish(std::nullopt);
            return;
        }
        if (!onlyRemovals) {
            run->result.inserted = int(merged.value->insertedIds.size());
            run->result.updated = merged.value->updatedCount;
            // The new posts are handed to the pipeline before the answer. The pipeline takes them in
            // the order of its calls, so nothing asked of it later misses them.
            face_.requestEnrichment(merged.value->enrichIds, true, false);
        }
        if (!removed) {
            applyRemovals();
            return;
        }
        if (!*removed) {
            run->finish(std::nullopt);
            return;
        }
        run->result.removed = int(run->removals.size());
        finishIngest();
    };
    return merge;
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
    const auto due = lastIngestReload_ ? *lastIngestReload_ + state_.timings().ingestReloadWindow : now;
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
    after(&state_, reloadServingCounts_()).next([this] {
        const bool again = ingestReload_ == IngestReload::pending;
        ingestReload_ = IngestReload::idle;
        if (again)
            reloadAfterIngest();
    });
}

void IngestSync::requestExtensionSync()
{
    if (server_)
        server_->setWantsSync(true);
    state_.showToast(QStringLiteral("arrow.triangle.2.circlepath"),
              QStringLiteral("Sync requested — fresh bookmarks arrive shortly"));
}

} // namespace tallowpin

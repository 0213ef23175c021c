#pragma once

#include "App/StateFace.h"
#include "Models/IngestParts.h"
#include "Models/IngestPayload.h"
#include "Models/IngestResult.h"
#include "Models/Bookmark.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallowpin {

class AppState;
class DatabaseQueue;
struct IngestMerge;
struct PayloadVisit;
struct StoredPayload;
class Database;
class SyncServer;

// The state's ingest and sync: the loopback endpoint, the payloads it hands over (merged into the
// store in groups), the list reloads they ask for and the sync request to the extension. Owned by
// the state and used on the main thread, but for the endpoint's payloads, which go to the store from the endpoint's thread (the
// state takes each in on the main thread once it is stored); its continuations run in the state's
// context, so none runs once the state has gone. Handed out by the state (`state.ingest()`).
class IngestSync {
public:
    // Made with the state's face, the slot of the endpoint it starts, the list reload that also reads
    // the sidebar counts asked for so far, and the port the services named.
    IngestSync(StateFace face, std::unique_ptr<SyncServer>& server, std::function<QFuture<void>()> reloadServingCounts,
               std::optional<quint16> port);
    ~IngestSync();

    IngestSync(const IngestSync&) = delete;
    IngestSync& operator=(const IngestSync&) = delete;

    // The port the endpoint listens on; before it listens, the one it will ask for: the services' port,
    // else the port in the environment variable TALLOWPIN_PORT (SyncPort), else AppState::serverPort.
    quint16 endpointPort() const;
    // Starts the loopback endpoint on endpointPort(). Failure leaves it off, with serverError()
    // "Port N unavailable: " and the system's reason.
    void startServer();
    // Stores one payload: merges its posts, queues those that need enrichment ahead of the waiting
    // ones, deletes its removals, stamps lastSyncAt, announces new or removed posts (one sound and
    // one notice at most) and reloads the list. The counts, as soon as the store has answered (the
    // reload follows on its own; those of payloads in quick succession are coalesced); nothing when
    // the store failed (nothing is stamped, announced or reloaded then); zero counts without a
    // library.
    QFuture<std::optional<IngestResult>> handleIngest(const IngestPayload& payload);
    // The same for a payload read part by part: each part is decoded, mapped and merged only after
    // the one before it was stored, so that its posts never lie decoded all at once. A store failure
    // in any part answers nothing, and what was merged before the failing post stays, as in one merge
    // of all of them. The counts, enrichment, removals and notice are those of the whole payload.
    QFuture<std::optional<IngestResult>> handleIngest(std::shared_ptr<IngestParts> parts);
    // Raises the endpoint's sync flag, which the extension reads at its next ping.
    void requestExtensionSync();
    // Whether a list reload after an ingest is about to begin (waiting for its window, or asked for
    // again while one reads): it reads the sidebar counts as well, for the counts asked for until then.
    bool reloadWillServeCounts() const
    {
        return ingestReload_ == IngestReload::waiting || ingestReload_ == IngestReload::pending;
    }

private:
    // The list reload after an ingest: one in flight and at most one more asked for meanwhile, which
    // begins once Timings::ingestReloadWindow has passed since the last one began.
    void reloadAfterIngest();
    void beginIngestReload();
    enum class IngestReload { idle, waiting, reading, pending };
    // The merges of payloads waiting for the store: while one group is being merged, the payloads
    // that arrive wait here and go to the store together, in one transaction of at most
    // mergeGroupPosts posts (a payload larger than that goes alone; one read in parts goes a part of
    // at most that many at a time, and the payloads behind it wait for its last part).
    static constexpr qsizetype mergeGroupPosts = 4000;
    void mergeWaitingPayloads();
    // On the main thread, once the store has taken a group: each payload's answer, in order, then the
    // next group.
    void mergedGroup(const QList<std::shared_ptr<IngestMerge>>& group, const QList<StoredPayload>& stored);
    // An ingest; with `earlyAnswer`, also the endpoint's answer, given as soon as the store is done
    // with the payload (for one read in parts: the same as the state's).
    QFuture<std::optional<IngestResult>> ingest(std::shared_ptr<IngestParts> parts,
                                                QFuture<std::optional<IngestResult>>* earlyAnswer);
    // The merge of a payload whose first posts (`posts`, mapped at `now`) are taken from `parts`, with
    // what the state does once the store is done with it; `answer` is the state's answer. Safe on any
    // thread: nothing of the state is touched until the store's outcome reaches the main thread.
    std::shared_ptr<IngestMerge> newMerge(std::shared_ptr<IngestParts> parts, QList<Bookmark> posts,
                                          const QDateTime& now, QFuture<std::optional<IngestResult>>* earlyAnswer,
                                          QFuture<std::optional<IngestResult>>& answer);
    struct Mailbox;
    // On the store's thread: stores a group, hands it to `taken` on the main thread, then answers the
    // endpoint.
    static void storeGroupAndAnswer(Database& db, const std::shared_ptr<Mailbox>& mailbox,
                                    QList<std::shared_ptr<IngestMerge>> group, QList<PayloadVisit>& visits,
                                    void (IngestSync::*taken)(const QList<std::shared_ptr<IngestMerge>>&,
                                                              const QList<StoredPayload>&));
    // The payloads the endpoint hands over on its own thread, and the state's part of each group of
    // them on the main thread.
    struct EndpointMerges;
    void endpointGroupMerged(const QList<std::shared_ptr<IngestMerge>>& group, const QList<StoredPayload>& stored);

    StateFace face_;
    AppState& state_;
    std::unique_ptr<SyncServer>& server_;
    std::function<QFuture<void>()> reloadServingCounts_;
    // The port the services named; nothing: the environment's, else the standard one.
    std::optional<quint16> endpointPort_;
    IngestReload ingestReload_ = IngestReload::idle;
    std::optional<std::chrono::steady_clock::time_point> lastIngestReload_;
    QList<std::shared_ptr<IngestMerge>> waitingMerges_;
    const DatabaseQueue* mergingOn_ = nullptr;
    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<EndpointMerges> endpointMerges_;
};

} // namespace tallowpin

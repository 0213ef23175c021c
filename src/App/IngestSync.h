#pragma once

#include "App/MergeQueue.h"
#include "App/StateFace.h"
#include "Models/IngestParts.h"
#include "Models/IngestPayload.h"
#include "Models/IngestResult.h"

#include <QFuture>
#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallowpin {

class AppState;
class MergeQueue;
class SyncServer;

// The state's ingest and sync: the loopback endpoint, the payloads it hands over and those of an
// import (all merged into the store in groups, through the store's one merge queue), the list reloads
// they ask for and the sync request to the extension. Owned by the state and used on the main thread;
// the endpoint hands its payloads to the merge queue on its own thread and is answered from the
// store's, and the state takes each group in on the main thread once it is stored. Its continuations
// run in the state's context, so none runs once the state has gone. Handed out by the state
// (`state.ingest()`).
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
    // one notice at most) and reloads the list. The counts, once the state has taken the payload in
    // (the reload follows on its own; those of payloads in quick succession are coalesced); nothing
    // when the store failed (nothing is stamped, announced or reloaded then); zero counts without a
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
    // The merge queue of the library's store, made on the first ingest (on the main thread).
    const std::shared_ptr<MergeQueue>& mergeQueue();
    // On the main thread, once the store has taken a group: each payload is taken in, in order.
    void groupStored(const QList<MergeQueue::Stored>& group);
    // The list reload after an ingest: one in flight and at most one more asked for meanwhile, which
    // begins once Timings::ingestReloadWindow has passed since the last one began.
    void reloadAfterIngest();
    void beginIngestReload();
    enum class IngestReload { idle, waiting, reading, pending };

    StateFace face_;
    AppState& state_;
    std::unique_ptr<SyncServer>& server_;
    std::function<QFuture<void>()> reloadServingCounts_;
    // The port the services named; nothing: the environment's, else the standard one.
    std::optional<quint16> endpointPort_;
    IngestReload ingestReload_ = IngestReload::idle;
    std::optional<std::chrono::steady_clock::time_point> lastIngestReload_;
    std::shared_ptr<MergeQueue> mergeQueue_;
};

}   // namespace tallowpin

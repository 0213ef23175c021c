#pragma once

#include "Models/IngestParts.h"
#include "Models/IngestPayload.h"
#include "Models/IngestResult.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tallowpin {

class AppState;
class DatabaseQueue;
struct IngestMerge;
struct StoredPayload;

// The state's ingest and sync: the loopback endpoint, the payloads it hands over (merged into the
// store in groups), the list reloads they ask for, the sync request to the extension and the
// in-place refresh of a post the pipeline has enriched. Owned by the state and used on the main
// thread only; its continuations run in the state's context, so none runs once the state has gone.
// What each operation does is told at the state's entry points of the same names.
class IngestSync {
public:
    IngestSync(AppState& state, std::optional<quint16> port);
    ~IngestSync();

    IngestSync(const IngestSync&) = delete;
    IngestSync& operator=(const IngestSync&) = delete;

    quint16 endpointPort() const;
    void startServer();
    QFuture<std::optional<IngestResult>> handleIngest(const IngestPayload& payload);
    QFuture<std::optional<IngestResult>> handleIngest(std::shared_ptr<IngestParts> parts);
    void requestExtensionSync();
    QFuture<void> bookmarkWasEnriched(const QString& id);
    // The first part of bookmarkWasEnriched: the post re-read and replaced where it is loaded, and
    // the pivot chain asked for.
    QFuture<void> showEnriched(const QString& id);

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
    struct Mailbox;

    AppState& state_;
    // The port the services named; nothing: the environment's, else the standard one.
    std::optional<quint16> endpointPort_;
    IngestReload ingestReload_ = IngestReload::idle;
    std::optional<std::chrono::steady_clock::time_point> lastIngestReload_;
    QList<std::shared_ptr<IngestMerge>> waitingMerges_;
    const DatabaseQueue* mergingOn_ = nullptr;
    std::shared_ptr<Mailbox> mailbox_;
};

} // namespace tallowpin

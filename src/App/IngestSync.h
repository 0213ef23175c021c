#pragma once

#include "Models/IngestParts.h"
#include "Models/IngestPayload.h"
#include "Models/IngestResult.h"
#include "Models/Bookmark.h"

#include <QDateTime>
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
struct PayloadVisit;
struct StoredPayload;
class Database;

// The state's ingest and sync: the loopback endpoint, the payloads it hands over (merged into the
// store in groups), the list reloads they ask for and the sync request to the extension. Owned by
// the state and used on the main thread, but for the endpoint's payloads, which go to the store from the endpoint's thread (the
// state takes each in on the main thread once it is stored); its continuations run in the state's
// context, so none runs once the state has gone. What each operation does is told at the state's
// entry points of the same names.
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
                                    QList<std::shared_ptr<IngestMerge>> group, const QList<PayloadVisit>& visits,
                                    void (IngestSync::*taken)(const QList<std::shared_ptr<IngestMerge>>&,
                                                              const QList<StoredPayload>&));
    // The payloads the endpoint hands over on its own thread, and the state's part of each group of
    // them on the main thread.
    struct EndpointMerges;
    void endpointGroupMerged(const QList<std::shared_ptr<IngestMerge>>& group, const QList<StoredPayload>& stored);

    AppState& state_;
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

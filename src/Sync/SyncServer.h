#pragma once

#include "Models/IngestParts.h"
#include "Models/IngestPayload.h"
#include "Models/IngestResult.h"
#include "Sync/SyncLimits.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tallowpin {

class SyncListener;

// The loopback HTTP endpoint through which the browser extension delivers posts and asks whether a sync is
// wanted. It listens on 127.0.0.1 only, answers one request per connection on its own thread
// ("tallowpin.syncserver") and does no library work itself: a decoded ingest payload goes to the ingest
// handler, whose answer is echoed to the extension.
//
// Routes: GET /ping, OPTIONS on any path, POST /ingest; every other request gets 404. The ping and ingest
// routes serve only requests without an Origin header or from a browser extension or the network's own
// pages, addressed to 127.0.0.1 or localhost at this port (a request a browser marks as sent by another
// site needs such an Origin); anything else gets 403 as soon as its head is read, its body unread, and
// changes nothing.
//
// Local programs that misbehave cannot shut the extension out: a body announced above the bound gets 413,
// one that stops arriving or arrives too slowly gets 408, the slowest connection gives way when every slot
// is taken, a ping is answered even then, and an ingest beyond the bound gets 503 with Retry-After (see
// SyncLimits).
class SyncServer : public QObject {
    Q_OBJECT
public:
    // The answer to one ingest: the counts, or nothing when the store failed (answered 500, or 503 while the
    // library is read-only, so that the extension sends the posts again).
    using IngestOutcome = std::optional<IngestResult>;
    // Called on the thread that created the server (the main thread) with each decoded payload. Its future
    // may finish later, on any thread: the reply goes out from the endpoint's thread as soon as it does,
    // without a turn through the main thread. Meanwhile other requests (pings above all) go on being
    // served. A future that is cancelled, or whose handler throws, counts as a store failure.
    using IngestHandler = std::function<QFuture<IngestOutcome>(const IngestPayload&)>;
    // Like IngestHandler, for a payload handed over in parts (see setPartedIngestHandler).
    using PartedIngestHandler = std::function<QFuture<IngestOutcome>(std::shared_ptr<IngestParts>)>;

    // The listening socket could not be created; `what()` is the system's description, such as
    // "Address already in use".
    class StartError : public std::runtime_error {
    public:
        explicit StartError(const QString& description);
        QString description() const;
    };

    explicit SyncServer(IngestHandler onIngest, const SyncLimits& limits = {}, QObject* parent = nullptr);
    ~SyncServer() override;

    // Listens on 127.0.0.1 at `port` (0: any free port) with address reuse, in place of an earlier listener.
    // Throws StartError.
    void start(quint16 port);
    // The port listened on; 0 before a successful start.
    quint16 port() const { return port_.load(); }

    // The sync flag: raised by the application, read and cleared by the next GET /ping.
    void setWantsSync(bool wanted) { wantsSync_.store(wanted); }
    bool wantsSync() const { return wantsSync_.load(); }

    // With this handler set, each decoded payload goes to it on the endpoint's own thread in place of the
    // ingest handler on the main thread: for a handler that is safe to call there, so that a payload need
    // not wait for the main thread's turn (a frame being drawn, say) on its way to the store. Its answer is
    // replied as the ingest handler's is. Payloads handed over in parts still go to the parted handler.
    // Call before start.
    void setEndpointThreadIngestHandler(IngestHandler handler);
    // Runs on the decoding thread before each ingest body is decoded; tests hold a decode open with it.
    // Call before start.
    void setIngestDecodeHook(std::function<void()> hook);
    // With this handler set, an ingest body of SyncLimits::partedBodyBytes or more is checked whole on the
    // decoding thread and then goes to it in place of the ingest handler: its posts are decoded part by part
    // as the handler takes them, so that they never lie decoded all at once. A body that does not decode is
    // answered 400 as always. Call before start.
    void setPartedIngestHandler(PartedIngestHandler handler);

    // With this check set, an ingest is refused with 503 (SyncResponse::libraryReadOnly) while it gives
    // true, without reaching a handler, and so is one whose store failed because of it meanwhile. Called on
    // the endpoint's and the main thread. Call before start.
    void setLibraryReadOnlyCheck(std::function<bool()> isReadOnly) { libraryReadOnly_ = std::move(isReadOnly); }

    // The thread that owns the listener and every connection.
    const QThread* serverThread() const { return &thread_; }

private:
    // Starts one ingest with `begin` and replies with its answer.
    void runIngest(quint64 connectionId, const std::function<QFuture<IngestOutcome>()>& begin);
    void deliver(quint64 connectionId, const IngestOutcome& outcome);
    QByteArray responseTo(const IngestOutcome& outcome) const;

    IngestHandler onIngest_;
    IngestHandler onEndpointThreadIngest_;
    PartedIngestHandler onPartedIngest_;
    std::function<bool()> libraryReadOnly_;
    std::atomic<bool> wantsSync_{false};
    std::atomic<quint16> port_{0};
    QThread thread_;
    SyncListener* listener_ = nullptr;
};

} // namespace tallowpin

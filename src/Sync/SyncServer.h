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
// handler on that thread, whose answer is echoed to the extension.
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
    // The one ingest handler, called on the endpoint's own thread with each decoded payload, so that a
    // payload never waits for the main thread's turn (a frame being drawn, say) on its way to the store.
    // A body of SyncLimits::partedBodyBytes or more is checked whole and handed over as it is read, its
    // posts decoded a part at a time as the handler takes them (IngestParts::read), so that they never lie
    // decoded all at once; a smaller one is decoded whole first (IngestParts::of). Its future may finish
    // later, on any thread: the reply goes out from the endpoint's thread as soon as it does. Meanwhile
    // other requests (pings above all) go on being served. A future that is cancelled, or whose handler
    // throws, counts as a store failure; without a handler every payload is answered with zero counts.
    using IngestHandler = std::function<QFuture<IngestOutcome>(std::shared_ptr<IngestParts>)>;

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

    // Runs on the decoding thread before each ingest body is decoded; tests hold a decode open with it.
    // Call before start.
    void setIngestDecodeHook(std::function<void()> hook);
    // With this check set, an ingest is refused with 503 (SyncResponse::libraryReadOnly) while it gives
    // true, without reaching the handler, and so is one whose store failed because of it meanwhile. Called
    // on the endpoint's thread. Call before start.
    void setLibraryReadOnlyCheck(std::function<bool()> isReadOnly) { libraryReadOnly_ = std::move(isReadOnly); }

    // The thread that owns the listener and every connection.
    const QThread* serverThread() const { return &thread_; }

private:
    // On the endpoint's thread: hands one payload to the handler and replies with its answer.
    void runIngest(quint64 connectionId, std::shared_ptr<IngestParts> parts);
    void deliver(quint64 connectionId, const IngestOutcome& outcome);
    QByteArray responseTo(const IngestOutcome& outcome) const;

    IngestHandler onIngest_;
    std::function<bool()> libraryReadOnly_;
    std::atomic<bool> wantsSync_{false};
    std::atomic<quint16> port_{0};
    QThread thread_;
    SyncListener* listener_ = nullptr;
};

}   // namespace tallowpin

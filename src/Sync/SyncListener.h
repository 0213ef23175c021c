#pragma once

#include "Models/IngestParts.h"
#include "Models/IngestPayload.h"
#include "Platform/SerialExecutor.h"
#include "Sync/RequestHead.h"
#include "Sync/SyncLimits.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace tallowpin {

class SyncConnection;

// The endpoint's listener on its own thread: accepts connections on a raw listening descriptor, a few at a
// time and only while it has a place for them, refuses requests from peers it does not serve as soon as
// their head is read, routes each complete request and writes the replies. Ingest bodies are decoded on a
// worker thread of their own, one after another, so that pings are answered meanwhile; decoded payloads go
// to `dispatch` in the order their requests completed, and their replies come back through `answer`. A body
// of SyncLimits::partedBodyBytes or more goes, once checked whole, to the parted dispatch when one is set.
class SyncListener : public QObject {
    Q_OBJECT
public:
    using Dispatch = std::function<void(quint64 connectionId, IngestPayload payload)>;
    using PartedDispatch = std::function<void(quint64 connectionId, std::shared_ptr<IngestParts> parts)>;
    // What follows a complete head.
    enum class Admission {
        readBody,    // the connection holds a slot: read the body, then route
        answerNow,   // a spare connection whose request needs no body: route at once
        busy,        // a spare connection with an ingest and still no slot free: 503
    };

    SyncListener(const SyncLimits& limits, std::atomic<bool>& wantsSync, Dispatch dispatch);
    ~SyncListener() override;

    // Starts accepting on an already listening socket, in place of any earlier one.
    void adopt(qintptr listeningDescriptor, quint16 port);
    // The reply to an ingest; ignored when that connection is gone.
    void answer(quint64 connectionId, QByteArray response);

    // Runs on the decoding thread before each ingest body is decoded (tests hold a decode open with it).
    // Set before the listener starts accepting.
    void setDecodeHook(std::function<void()> hook) { decodeHook_ = std::move(hook); }
    // Where large bodies go, read in parts; set before the listener starts accepting.
    void setPartedDispatch(PartedDispatch dispatch) { partedDispatch_ = std::move(dispatch); }

    // Called by the connections.
    bool refuses(const RequestHead& head) const;
    Admission admit(SyncConnection* connection);
    QByteArray refusal() const;
    void route(SyncConnection* connection);
    void connectionDraining(SyncConnection* connection);
    void connectionFinished(SyncConnection* connection);

private:
    void acceptPending();
    void pauseAccepting(int retryMs);
    void resumeAccepting();
    bool connectionWaiting() const;
    void decoded(quint64 connectionId, std::optional<IngestPayload> payload);
    void decodedParts(quint64 connectionId, std::shared_ptr<IngestParts> parts);
    // Makes room for one more connection holding a slot (or, with `spare`, a spare place): true when one is
    // free or the slowest connection still reading its request gave way.
    bool makeRoom(bool spare);
    bool drainRoom(const SyncConnection* keep = nullptr);
    int taken(bool spare) const;

    SyncLimits limits_;
    std::atomic<bool>& wantsSync_;
    Dispatch dispatch_;
    PartedDispatch partedDispatch_;
    int listenDescriptor_ = -1;
    std::unique_ptr<QSocketNotifier> acceptNotifier_;
    QTimer resumeTimer_;
    bool paused_ = false;
    // Hands freed memory back once no request is open after enough bodies (see SyncListener.cpp).
    bool requestOpen() const;
    void trimWhenQuiet();
    QTimer trimTimer_;
    int trimRound_ = 0;
    qint64 bodyBytesSinceTrim_ = 0;
    quint16 port_ = 0;
    quint64 nextId_ = 1;
    std::map<quint64, SyncConnection*> connections_;   // by id, so the oldest comes first
    std::function<void()> decodeHook_;
    std::unique_ptr<SerialExecutor> decoder_;
};

}   // namespace tallowpin

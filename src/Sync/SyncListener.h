#pragma once

#include "Models/IngestPayload.h"
#include "Sync/SyncLimits.h"

#include <QByteArray>
#include <QTcpServer>

#include <atomic>
#include <functional>
#include <unordered_map>

namespace tallowpin {

class SyncConnection;

// The endpoint's listener on its own thread: accepts connections (keeping their raw descriptors), routes
// each complete request and writes the replies. Ingest payloads go to `dispatch`; their replies come back
// through `answer`.
class SyncListener : public QTcpServer {
    Q_OBJECT
public:
    using Dispatch = std::function<void(quint64 connectionId, IngestPayload payload)>;

    SyncListener(const SyncLimits& limits, std::atomic<bool>& wantsSync, Dispatch dispatch);
    ~SyncListener() override;

    // Starts accepting on an already listening socket, in place of any earlier one.
    void adopt(qintptr listeningDescriptor, quint16 port);
    // The reply to an ingest; ignored when that connection is gone.
    void answer(quint64 connectionId, QByteArray response);

    // Called by the connections.
    void route(SyncConnection* connection);
    void connectionFinished(SyncConnection* connection);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    SyncLimits limits_;
    std::atomic<bool>& wantsSync_;
    Dispatch dispatch_;
    quint16 port_ = 0;
    quint64 nextId_ = 1;
    std::unordered_map<quint64, SyncConnection*> connections_;
};

} // namespace tallowpin

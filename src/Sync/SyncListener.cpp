#include "Sync/SyncListener.h"

#include "Sync/SyncConnection.h"
#include "Sync/SyncPeerPolicy.h"
#include "Sync/SyncResponse.h"

#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace tallowpin {

SyncListener::SyncListener(const SyncLimits& limits, std::atomic<bool>& wantsSync, Dispatch dispatch)
    : limits_(limits)
    , wantsSync_(wantsSync)
    , dispatch_(std::move(dispatch))
{
    // Accepting pauses on a lasting error (out of descriptors, say); try again shortly instead of never.
    connect(this, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(100, this, [this] { resumeAccepting(); });
    });
}

SyncListener::~SyncListener()
{
    for (auto& [id, connection] : connections_)
        delete connection;
}

void SyncListener::adopt(qintptr listeningDescriptor, quint16 port)
{
    if (isListening())
        close();
    if (!setSocketDescriptor(listeningDescriptor)) {
        qWarning("Tallowpin sync endpoint could not listen: %s", qPrintable(errorString()));
        ::close(int(listeningDescriptor));
        return;
    }
    port_ = port;
}

void SyncListener::incomingConnection(qintptr descriptor)
{
    const int fd = int(descriptor);
    if (int(connections_.size()) >= limits_.maxConnections) {
        ::close(fd);
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(fd);
        return;
    }
    const quint64 id = nextId_++;
    auto* connection = new SyncConnection(fd, id, limits_, this);
    connections_.emplace(id, connection);
}

void SyncListener::route(SyncConnection* connection)
{
    const RequestHead& head = connection->head();
    const QStringView path = head.routePath();
    const bool ping = head.method == QLatin1StringView("GET") && path == QLatin1StringView("/ping");
    const bool ingest = head.method == QLatin1StringView("POST") && path == QLatin1StringView("/ingest");

    if ((ping || ingest) && !SyncPeerPolicy::allows(head, port_)) {
        connection->reply(SyncResponse::forbidden());
        return;
    }
    if (ping) {
        connection->reply(SyncResponse::ping(wantsSync_.exchange(false)));
        return;
    }
    if (head.method == QLatin1StringView("OPTIONS")) {
        connection->reply(SyncResponse::preflight());
        return;
    }
    if (!ingest) {
        connection->reply(SyncResponse::notFound());
        return;
    }
    std::optional<IngestPayload> payload = IngestPayload::decode(connection->body());
    connection->releaseBody();
    if (!payload) {
        connection->reply(SyncResponse::badJson());
        return;
    }
    dispatch_(connection->id(), std::move(*payload));
}

void SyncListener::answer(quint64 connectionId, QByteArray response)
{
    const auto it = connections_.find(connectionId);
    if (it != connections_.end())
        it->second->reply(std::move(response));
}

void SyncListener::connectionFinished(SyncConnection* connection)
{
    connections_.erase(connection->id());
    connection->deleteLater();
}

} // namespace tallowpin

#include "Sync/SyncListener.h"

#include "Sync/SyncConnection.h"
#include "Sync/SyncPeerPolicy.h"
#include "Sync/SyncResponse.h"

#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace tallowpin {

SyncListener::SyncListener(const SyncLimits& limits, std::atomic<bool>& wantsSync, Dispatch dispatch)
    : limits_(limits)
    , wantsSync_(wantsSync)
    , dispatch_(std::move(dispatch))
    , decoder_(std::make_unique<SerialExecutor>(QStringLiteral("tallowpin.ingest")))
{
    // Accepting pauses on a lasting error (out of descriptors, say); try again shortly instead of never.
    connect(this, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(100, this, [this] { resumeAccepting(); });
    });
}

SyncListener::~SyncListener()
{
    // Decodes still running finish first; what they post to this listener is dropped with it.
    decoder_.reset();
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
    if (!takeSlot()) {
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

bool SyncListener::takeSlot()
{
    for (;;) {
        SyncConnection* oldestInHead = nullptr;
        int open = 0;
        for (const auto& [id, connection] : connections_) {
            if (connection->draining())
                continue;
            ++open;
            if (!oldestInHead && connection->readingHead())
                oldestInHead = connection;
        }
        if (open < limits_.maxConnections)
            return true;
        if (!oldestInHead)
            return false;
        // Its head may be waiting unread (connections accepted in one batch have not been read yet): a
        // connection is given up only when its head really is incomplete.
        oldestInHead->readPending();
        if (oldestInHead->readingHead()) {
            oldestInHead->abort();
            return true;
        }
    }
}

namespace {

bool isPing(const RequestHead& head)
{
    return head.method == QLatin1StringView("GET") && head.routePath() == QLatin1StringView("/ping");
}

bool isIngest(const RequestHead& head)
{
    return head.method == QLatin1StringView("POST") && head.routePath() == QLatin1StringView("/ingest");
}

} // namespace

bool SyncListener::refuses(const RequestHead& head) const
{
    return (isPing(head) || isIngest(head)) && !SyncPeerPolicy::allows(head, port_);
}

QByteArray SyncListener::refusal() const
{
    return SyncResponse::forbidden();
}

void SyncListener::route(SyncConnection* connection)
{
    // Refused requests were answered when their head was read.
    const RequestHead& head = connection->head();
    const bool ping = isPing(head);
    const bool ingest = isIngest(head);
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
    decoder_->submit([this, connectionId = connection->id(), body = connection->takeBody()] {
        if (decodeHook_)
            decodeHook_();
        std::optional<IngestPayload> payload = IngestPayload::decode(body);
        QMetaObject::invokeMethod(
            this, [this, connectionId, payload = std::move(payload)]() mutable { decoded(connectionId, std::move(payload)); },
            Qt::QueuedConnection);
    });
}

void SyncListener::decoded(quint64 connectionId, std::optional<IngestPayload> payload)
{
    // A payload is taken even when its sender is gone meanwhile, as it would be had it left a moment later.
    if (!payload) {
        answer(connectionId, SyncResponse::badJson());
        return;
    }
    dispatch_(connectionId, std::move(*payload));
}

void SyncListener::answer(quint64 connectionId, QByteArray response)
{
    const auto it = connections_.find(connectionId);
    if (it != connections_.end())
        it->second->reply(std::move(response));
}

void SyncListener::connectionDraining(SyncConnection* connection)
{
    int draining = 0;
    SyncConnection* oldest = nullptr;
    for (const auto& [id, other] : connections_) {
        if (!other->draining())
            continue;
        ++draining;
        if (!oldest)
            oldest = other;
    }
    if (draining > std::max(1, limits_.maxDrainingConnections) && oldest != connection)
        oldest->abort();
}

void SyncListener::connectionFinished(SyncConnection* connection)
{
    connections_.erase(connection->id());
    connection->deleteLater();
}

} // namespace tallowpin

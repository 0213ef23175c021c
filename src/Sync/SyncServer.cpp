#include "Sync/SyncServer.h"

#include "Platform/Delivery.h"
#include "Sync/SyncListener.h"
#include "Sync/SyncResponse.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallowpin {

namespace {

SyncServer::IngestOutcome outcomeOf(const QFuture<SyncServer::IngestOutcome>& future)
{
    try {
        if (!future.isCanceled() && future.resultCount() > 0)
            return future.resultAt(0);
    } catch (...) {
    }
    return std::nullopt;
}

}   // namespace

QByteArray SyncServer::responseTo(const IngestOutcome& outcome) const
{
    if (outcome)
        return SyncResponse::ingested(*outcome);
    return libraryReadOnly_ && libraryReadOnly_() ? SyncResponse::libraryReadOnly() : SyncResponse::storeFailed();
}

SyncServer::StartError::StartError(const QString& description) : std::runtime_error(description.toStdString()) {}

QString SyncServer::StartError::description() const
{
    return QString::fromStdString(what());
}

SyncServer::SyncServer(IngestHandler onIngest, const SyncLimits& limits, QObject* parent)
    : QObject(parent), onIngest_(std::move(onIngest))
{
    thread_.setObjectName(QStringLiteral("tallowpin.syncserver"));
    // Both kinds of body reach the one handler on the endpoint's thread.
    listener_ = new SyncListener(limits, wantsSync_, [this](quint64 connectionId, IngestPayload payload) {
        runIngest(connectionId, std::make_shared<IngestParts>(IngestParts::of(std::move(payload))));
    });
    listener_->setPartedDispatch([this](quint64 connectionId, std::shared_ptr<IngestParts> parts) {
        runIngest(connectionId, std::move(parts));
    });
    listener_->moveToThread(&thread_);
}

SyncServer::~SyncServer()
{
    if (thread_.isRunning()) {
        QMetaObject::invokeMethod(
            listener_,
            [listener = listener_] {
                delete listener;
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        thread_.wait();
    } else {
        delete listener_;
    }
}

void SyncServer::start(quint16 port)
{
    // The socket is bound here, by hand, rather than by QTcpServer::listen on the server's thread: a port
    // that is taken then fails start() at once, with the system's reason, on the caller's thread. The
    // address is reused on purpose. Every reply ends with our side closing first (the half-close, then
    // the drain), which leaves this end of each finished connection in TIME_WAIT for a while, and a
    // restart on the same port must not be refused for them.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw StartError(qt_error_string(errno));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(fd);
        throw StartError(qt_error_string(error));
    }
    const quint16 bound = ntohs(address.sin_port);
    port_.store(bound);
    if (!thread_.isRunning())
        thread_.start();
    QMetaObject::invokeMethod(
        listener_, [listener = listener_, fd, bound] { listener->adopt(fd, bound); }, Qt::QueuedConnection);
}

void SyncServer::setIngestDecodeHook(std::function<void()> hook)
{
    listener_->setDecodeHook(std::move(hook));
}

void SyncServer::runIngest(quint64 connectionId, std::shared_ptr<IngestParts> parts)
{
    QFuture<IngestOutcome> future;
    if (libraryReadOnly_ && libraryReadOnly_()) {
        deliver(connectionId, std::nullopt);
        return;
    }
    try {
        future = onIngest_ ? onIngest_(std::move(parts)) : QtFuture::makeReadyFuture(IngestOutcome(IngestResult{}));
    } catch (...) {
        deliver(connectionId, std::nullopt);
        return;
    }
    if (future.isFinished()) {
        deliver(connectionId, outcomeOf(future));
        return;
    }
    // The answer is awaited on the endpoint's own thread, so that it goes out as soon as it is given
    // (on the store's thread, mostly) rather than at the main thread's next turn. A cancelled answer
    // (the state went midway) is a store failure.
    SyncListener* listener = listener_;
    tallowpin::after(listener, future)
        .next([this, listener, connectionId](const IngestOutcome& outcome) {
            listener->answer(connectionId, responseTo(outcome));
        })
        .ifCanceled([this, listener, connectionId] { listener->answer(connectionId, responseTo(std::nullopt)); });
}

void SyncServer::deliver(quint64 connectionId, const IngestOutcome& outcome)
{
    QByteArray response = responseTo(outcome);
    QMetaObject::invokeMethod(
        listener_,
        [listener = listener_, connectionId, response = std::move(response)] {
            listener->answer(connectionId, response);
        },
        Qt::QueuedConnection);
}

}   // namespace tallowpin

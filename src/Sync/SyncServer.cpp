#include "Sync/SyncServer.h"

#include "Sync/SyncListener.h"
#include "Sync/SyncResponse.h"

#include <cerrno>
#include <mutex>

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

} // namespace

struct SyncServer::ReplyRoute {
    std::mutex mutex;
    SyncListener* listener = nullptr;

    void deliver(quint64 connectionId, const IngestOutcome& outcome)
    {
        QByteArray response = outcome ? SyncResponse::ingested(*outcome) : SyncResponse::storeFailed();
        const std::lock_guard lock(mutex);
        if (!listener)
            return;
        QMetaObject::invokeMethod(
            listener, [listener = listener, connectionId, response = std::move(response)] { listener->answer(connectionId, response); },
            Qt::QueuedConnection);
    }

    void close()
    {
        const std::lock_guard lock(mutex);
        listener = nullptr;
    }
};

SyncServer::StartError::StartError(const QString& description)
    : std::runtime_error(description.toStdString())
{
}

QString SyncServer::StartError::description() const
{
    return QString::fromStdString(what());
}

SyncServer::SyncServer(IngestHandler onIngest, const SyncLimits& limits, QObject* parent)
    : QObject(parent)
    , onIngest_(std::move(onIngest))
{
    thread_.setObjectName(QStringLiteral("tallowpin.syncserver"));
    listener_ = new SyncListener(limits, wantsSync_, [this](quint64 connectionId, IngestPayload payload) {
        // From the endpoint's thread to ours.
        QMetaObject::invokeMethod(
            this,
            [this, connectionId, payload = std::move(payload)] {
                runIngest(connectionId, [&] {
                    return onIngest_ ? onIngest_(payload) : QtFuture::makeReadyFuture(IngestOutcome(IngestResult{}));
                });
            },
            Qt::QueuedConnection);
    });
    listener_->moveToThread(&thread_);
    replies_ = std::make_shared<ReplyRoute>();
    replies_->listener = listener_;
}

SyncServer::~SyncServer()
{
    // An answer that comes later (its ingest still on the store) finds the route closed.
    replies_->close();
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

void SyncServer::setPartedIngestHandler(PartedIngestHandler handler)
{
    onPartedIngest_ = std::move(handler);
    if (!onPartedIngest_) {
        listener_->setPartedDispatch(nullptr);
        return;
    }
    listener_->setPartedDispatch([this](quint64 connectionId, std::shared_ptr<IngestParts> parts) {
        QMetaObject::invokeMethod(
            this,
            [this, connectionId, parts = std::move(parts)] { runIngest(connectionId, [&] { return onPartedIngest_(parts); }); },
            Qt::QueuedConnection);
    });
}

void SyncServer::runIngest(quint64 connectionId, const std::function<QFuture<IngestOutcome>()>& begin)
{
    QFuture<IngestOutcome> future;
    try {
        future = begin();
    } catch (...) {
        replies_->deliver(connectionId, std::nullopt);
        return;
    }
    if (future.isFinished()) {
        replies_->deliver(connectionId, outcomeOf(future));
        return;
    }
    // The reply goes out on the thread that finishes the answer (the store's, mostly); a cancelled answer
    // (the state went midway) is a store failure.
    future
        .then(QtFuture::Launch::Sync,
              [replies = replies_, connectionId](const QFuture<IngestOutcome>& done) { replies->deliver(connectionId, outcomeOf(done)); })
        .onCanceled([replies = replies_, connectionId] { replies->deliver(connectionId, std::nullopt); });
}

} // namespace tallowpin

#include "Sync/SyncListener.h"

#include "Sync/SyncConnection.h"
#include "Sync/SyncPeerPolicy.h"
#include "Sync/SyncResponse.h"

#include "Platform/HeapPages.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallowpin {

namespace {

// Connections accepted per wake-up, so that the accept queue never holds up the connections already taken.
constexpr int acceptBatch = 16;
// A connection that has sent nothing yet is not given up during its first moment: its request may be on
// its way.
constexpr qint64 silentGraceMs = 50;
// Once the endpoint has taken bodies of at least this many bytes in all and no request is open any more,
// the memory their payloads took is handed back to the system: freed in many small pieces, on the
// threads that read, decoded and stored them, it would otherwise stay with the process. A large payload
// takes a while to free once the handler is done with it, so this happens twice: soon, and again a
// little later, each time only while no request is open.
constexpr qint64 trimAfterBodyBytes = 16 * 1024 * 1024;
constexpr int trimDelaysMs[] = {1'000, 5'000};

bool isPing(const RequestHead& head)
{
    return head.method == QLatin1StringView("GET") && head.routePath() == QLatin1StringView("/ping");
}

bool isIngest(const RequestHead& head)
{
    return head.method == QLatin1StringView("POST") && head.routePath() == QLatin1StringView("/ingest");
}

}   // namespace

SyncListener::SyncListener(const SyncLimits& limits, std::atomic<bool>& wantsSync, Dispatch dispatch)
    : limits_(limits), wantsSync_(wantsSync), dispatch_(std::move(dispatch)),
      decoder_(std::make_unique<SerialExecutor>(QStringLiteral("tallowpin.ingest")))
{
    // A child, so that it moves to the endpoint's thread with the listener.
    resumeTimer_.setParent(this);
    resumeTimer_.setSingleShot(true);
    connect(&resumeTimer_, &QTimer::timeout, this, &SyncListener::resumeAccepting);
    trimTimer_.setParent(this);
    trimTimer_.setSingleShot(true);
    connect(&trimTimer_, &QTimer::timeout, this, [this] {
        // Busy again: the next quiet moment starts the rounds afresh.
        if (requestOpen())
            return;
        bodyBytesSinceTrim_ = 0;
        HeapPages::returnFreePages();
        if (++trimRound_ < int(std::size(trimDelaysMs)))
            trimTimer_.start(trimDelaysMs[trimRound_]);
    });
}

SyncListener::~SyncListener()
{
    // Decodes still running finish first; what they post to this listener is dropped with it.
    decoder_.reset();
    for (auto& [id, connection] : connections_)
        delete connection;
    acceptNotifier_.reset();
    if (listenDescriptor_ >= 0)
        ::close(listenDescriptor_);
}

void SyncListener::adopt(qintptr listeningDescriptor, quint16 port)
{
    acceptNotifier_.reset();
    if (listenDescriptor_ >= 0)
        ::close(listenDescriptor_);
    listenDescriptor_ = int(listeningDescriptor);
    port_ = port;
    paused_ = false;
    resumeTimer_.stop();
    acceptNotifier_ = std::make_unique<QSocketNotifier>(listeningDescriptor, QSocketNotifier::Read);
    connect(acceptNotifier_.get(), &QSocketNotifier::activated, this, &SyncListener::acceptPending);
}

bool SyncListener::connectionWaiting() const
{
    pollfd p{listenDescriptor_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void SyncListener::acceptPending()
{
    for (int i = 0; i < acceptBatch; ++i) {
        // Room is made only for a connection that is really waiting.
        if (i > 0 && !connectionWaiting())
            return;
        // Draining connections hold descriptors too: beyond their bound, one that is still being sent
        // to ends soon (it keeps its pace or is closed), and the rest wait in the system's queue meanwhile.
        if (!drainRoom()) {
            pauseAccepting(20);
            return;
        }
        bool spare = false;
        if (!makeRoom(false)) {
            spare = true;
            if (!makeRoom(true)) {
                // Every place is taken by a connection that may not give way: the rest wait in the
                // system's queue, and nothing is built for them meanwhile.
                pauseAccepting(20);
                return;
            }
        }
        const int fd = ::accept4(listenDescriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED || error == EPROTO)
                continue;
            if (error != EAGAIN && error != EWOULDBLOCK)
                pauseAccepting(100);   // out of descriptors, say: try again shortly instead of never
            return;
        }
        const quint64 id = nextId_++;
        auto* connection = new SyncConnection(fd, id, limits_, spare, this);
        connections_.emplace(id, connection);
        // A request already here is served at once.
        connection->readPending();
    }
}

void SyncListener::pauseAccepting(int retryMs)
{
    if (acceptNotifier_)
        acceptNotifier_->setEnabled(false);
    paused_ = true;
    resumeTimer_.start(retryMs);
}

void SyncListener::resumeAccepting()
{
    if (!paused_ || !acceptNotifier_)
        return;
    paused_ = false;
    resumeTimer_.stop();
    acceptNotifier_->setEnabled(true);
}

int SyncListener::taken(bool spare) const
{
    int count = 0;
    for (const auto& [id, connection] : connections_)
        if (connection->open() && connection->spare() == spare)
            ++count;
    return count;
}

bool SyncListener::makeRoom(bool spare)
{
    const int places = spare ? limits_.maxSpareConnections : limits_.maxConnections;
    std::set<quint64> spared;
    for (;;) {
        if (taken(spare) < places)
            return true;
        // The connection still reading its request that has sent least for its time, if that is below the
        // rate a body must keep. One whose bytes wait unread is behind because of the endpoint, not of its
        // peer: it keeps its place.
        SyncConnection* slowest = nullptr;
        double slowestRate = double(limits_.minBodyRate);
        for (const auto& [id, connection] : connections_) {
            if (!connection->reading() || connection->spare() != spare || spared.contains(id))
                continue;
            if (connection->received() == 0 && connection->ageMs() < silentGraceMs)
                continue;
            const double rate = connection->rate();
            if (rate < slowestRate) {
                slowest = connection;
                slowestRate = rate;
            }
        }
        if (!slowest)
            return false;
        // Its bytes may be waiting unread (a connection accepted a moment ago has not been read yet): it is
        // given up only when its request really is still incomplete and nothing more of it waits.
        slowest->readPending();
        if (!slowest->reading())
            continue;
        if (slowest->waiting() > 0 || slowest->rate() >= double(limits_.minBodyRate))
            spared.insert(slowest->id());
        else
            slowest->giveWay();
    }
}

SyncListener::Admission SyncListener::admit(SyncConnection* connection)
{
    if (!connection->spare())
        return Admission::readBody;
    if (!isIngest(connection->head()))
        return Admission::answerNow;
    if (!makeRoom(false))
        return Admission::busy;
    connection->takeSlot();
    return Admission::readBody;
}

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
    QByteArray body = connection->takeBody();
    bodyBytesSinceTrim_ += body.size();
    const bool parted = partedDispatch_ && body.size() >= limits_.partedBodyBytes;
    decoder_->submit([this, connectionId = connection->id(), body = std::move(body), parted]() mutable {
        if (decodeHook_)
            decodeHook_();
        // The body goes before the payload is handed on, so that it is never held next to the merge; read
        // in parts, the parts hold it until their last one is out.
        if (parted) {
            std::optional<IngestParts> read = IngestParts::read(std::exchange(body, QByteArray()));
            auto parts = read ? std::make_shared<IngestParts>(std::move(*read)) : nullptr;
            QMetaObject::invokeMethod(
                this,
                [this, connectionId, parts = std::move(parts)]() mutable {
                    decodedParts(connectionId, std::move(parts));
                },
                Qt::QueuedConnection);
            return;
        }
        std::optional<IngestPayload> payload = IngestPayload::decode(body);
        body = QByteArray();
        QMetaObject::invokeMethod(
            this,
            [this, connectionId, payload = std::move(payload)]() mutable { decoded(connectionId, std::move(payload)); },
            Qt::QueuedConnection);
    });
}

// A payload is taken even when its sender is gone meanwhile, as it would be had it left a moment later.
void SyncListener::decoded(quint64 connectionId, std::optional<IngestPayload> payload)
{
    if (!payload) {
        answer(connectionId, SyncResponse::badJson());
        return;
    }
    dispatch_(connectionId, std::move(*payload));
}

void SyncListener::decodedParts(quint64 connectionId, std::shared_ptr<IngestParts> parts)
{
    if (!parts) {
        answer(connectionId, SyncResponse::badJson());
        return;
    }
    partedDispatch_(connectionId, std::move(parts));
}

void SyncListener::answer(quint64 connectionId, QByteArray response)
{
    const auto it = connections_.find(connectionId);
    if (it != connections_.end())
        it->second->reply(std::move(response));
    // By the time the reply is here the handler is done with the payload; it is freed a moment later.
    trimWhenQuiet();
}

bool SyncListener::requestOpen() const
{
    return std::any_of(connections_.begin(), connections_.end(),
                       [](const auto& entry) { return entry.second->open(); });
}

void SyncListener::trimWhenQuiet()
{
    if (trimTimer_.isActive() || bodyBytesSinceTrim_ < trimAfterBodyBytes || requestOpen())
        return;
    trimRound_ = 0;
    trimTimer_.start(trimDelaysMs[0]);
}

// Beyond the bound, the oldest draining connections whose peers have sent all they announced are closed
// (they only wait for their peer to close): closing them cuts off nobody still sending. True when the
// draining ones are within the bound.
bool SyncListener::drainRoom(const SyncConnection* keep)
{
    const int bound = std::max(1, limits_.maxDrainingConnections);
    int draining = 0;
    for (const auto& [id, other] : connections_)
        draining += other->draining() ? 1 : 0;
    for (auto it = connections_.begin(); draining > bound && it != connections_.end();) {
        SyncConnection* other = (it++)->second;
        if (other != keep && other->draining() && !other->owesRequest()) {
            other->abort();
            --draining;
        }
    }
    return draining <= bound;
}

void SyncListener::connectionDraining(SyncConnection* connection)
{
    drainRoom(connection);
    resumeAccepting();
}

void SyncListener::connectionFinished(SyncConnection* connection)
{
    connections_.erase(connection->id());
    connection->deleteLater();
    resumeAccepting();
    trimWhenQuiet();
}

}   // namespace tallowpin

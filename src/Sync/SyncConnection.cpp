#include "Sync/SyncConnection.h"

#include "Sync/SyncListener.h"
#include "Sync/SyncResponse.h"

#include <algorithm>
#include <cerrno>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallowpin {

namespace {

// Bytes read from one connection per wake-up, so that one busy peer cannot hold up the others.
constexpr qsizetype readBudget = 1024 * 1024;
constexpr qsizetype readChunk = 64 * 1024;

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

}   // namespace

SyncConnection::SyncConnection(int descriptor, quint64 id, const SyncLimits& limits, bool spare, SyncListener* listener)
    : descriptor_(descriptor), id_(id), limits_(limits), spare_(spare), listener_(listener),
      readNotifier_(descriptor, QSocketNotifier::Read), writeNotifier_(descriptor, QSocketNotifier::Write)
{
    writeNotifier_.setEnabled(false);
    connect(&readNotifier_, &QSocketNotifier::activated, this, &SyncConnection::onReadable);
    connect(&writeNotifier_, &QSocketNotifier::activated, this, &SyncConnection::onWritable);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SyncConnection::onTimeout);
    checkTimer_.setSingleShot(true);
    connect(&checkTimer_, &QTimer::timeout, this, &SyncConnection::onCheck);
    accepted_.start();
    timer_.start(limits_.requestTimeout);
}

SyncConnection::~SyncConnection()
{
    readNotifier_.setEnabled(false);
    writeNotifier_.setEnabled(false);
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void SyncConnection::onReadable()
{
    if (state_ == State::reading)
        readRequest();
    else if (state_ == State::draining)
        drain();
}

void SyncConnection::readPending()
{
    if (state_ == State::reading)
        readRequest();
}

void SyncConnection::onWritable()
{
    if (state_ == State::writing)
        writeReply();
}

qint64 SyncConnection::waiting() const
{
    int bytes = 0;
    if (descriptor_ < 0 || ::ioctl(descriptor_, FIONREAD, &bytes) != 0)
        return 0;
    return bytes;
}

double SyncConnection::rate() const
{
    return double(received_ + waiting()) * 1000.0 / double(std::max<qint64>(1, accepted_.elapsed()));
}

bool SyncConnection::owesRequest() const
{
    return headEnd_ < 0 || received_ < headEnd_ + head_.contentLength;
}

void SyncConnection::onTimeout()
{
    if (state_ == State::draining) {
        lookAtDrain();
        return;
    }
    if (state_ != State::reading)
        return;
    // The request did not complete in time: a head is closed without a reply, a body is answered. Unless
    // the fault is the endpoint's: what has arrived is read first, and while more waits unread, the peer
    // is given more time.
    readRequest();
    if (state_ != State::reading)
        return;
    if (waiting() > 0) {
        timer_.start(limits_.bodyGrace);
        return;
    }
    if (headEnd_ >= 0)
        cutOff(SyncResponse::timedOut());
    else
        abort();
}

void SyncConnection::onCheck()
{
    if (state_ != State::reading || headEnd_ < 0)
        return;
    // What has arrived is read first, so that a peer is judged by what it sent, not by what the endpoint
    // found time to read; what still waits unread counts as arrived.
    readRequest();
    if (state_ != State::reading)
        return;
    const qint64 unread = waiting();
    // The body's average rate since its head was complete, once the grace is over.
    const qint64 elapsed = bodyStarted_.elapsed();
    const qint64 bodyBytes = data_.size() - headEnd_ + unread;
    if (unread == 0 && elapsed >= limits_.bodyGrace.count() && bodyBytes * 1000 < limits_.minBodyRate * elapsed) {
        cutOff(SyncResponse::timedOut());
        return;
    }
    // Next look: when the rate would fall below the minimum if nothing more arrived.
    const qint64 due =
        std::max<qint64>(limits_.bodyGrace.count(), bodyBytes * 1000 / std::max<qint64>(1, limits_.minBodyRate));
    checkTimer_.start(int(std::clamp<qint64>(due - elapsed, 5, 60'000)));
}

void SyncConnection::readRequest()
{
    char chunk[readChunk];
    for (qsizetype budget = readBudget; budget > 0;) {
        const ssize_t n = ::recv(descriptor_, chunk, sizeof chunk, 0);
        if (n > 0) {
            makeRoomFor(n);
            data_.append(chunk, n);
            received_ += n;
            budget -= n;
            if (advance())
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            return;
        // End of stream before the request is complete, or an error: no reply.
        abort();
        return;
    }
}

// While a body arrives, its buffer doubles as it fills but never grows past the announced size. Left to
// itself the array would grow past it at the last step, to twice the body, by copying the whole body.
void SyncConnection::makeRoomFor(qsizetype n)
{
    const qsizetype needed = data_.size() + n;
    if (headEnd_ < 0 || needed <= data_.capacity())
        return;
    const qsizetype whole = headEnd_ + qsizetype(head_.contentLength);
    data_.reserve(std::max(needed, std::min(whole, std::max(2 * data_.capacity(), needed))));
}

// Looks for the end of the head, then for the whole body. True when reading is over: the request went to
// the listener, or the connection broke a bound and was closed.
bool SyncConnection::advance()
{
    if (headEnd_ < 0) {
        const qsizetype window = std::min<qsizetype>(data_.size(), limits_.maxHeadBytes + 4);
        const qsizetype from = std::max<qsizetype>(0, scanned_ - 3);
        const qsizetype blank = QByteArrayView(data_).first(window).indexOf(QByteArrayView("\r\n\r\n"), from);
        if (blank < 0) {
            if (window >= limits_.maxHeadBytes + 4) {
                abort();
                return true;
            }
            scanned_ = window;
            return false;
        }
        headEnd_ = blank + 4;
        head_ = RequestHead::parse(QByteArrayView(data_).first(blank));
        if (!headComplete())
            return true;
    }
    if (data_.size() - headEnd_ < head_.contentLength)
        return false;

    // Complete. Bytes beyond Content-Length are ignored, and so is a second request.
    body_ = std::move(data_);
    data_ = QByteArray();
    body_.remove(0, headEnd_);
    body_.truncate(head_.contentLength);
    enterRouting();
    listener_->route(this);
    return true;
}

// Decides what follows the head; false when the request has been answered (or closed) without its body.
bool SyncConnection::headComplete()
{
    // A request answered now: its body is never kept, only drained as it arrives.
    if (head_.contentLength > limits_.maxContentLength) {
        cutOff(SyncResponse::tooLarge());
        return false;
    }
    if (listener_->refuses(head_)) {
        cutOff(listener_->refusal());
        return false;
    }
    switch (listener_->admit(this)) {
    case SyncListener::Admission::answerNow:
        data_ = QByteArray();
        enterRouting();
        listener_->route(this);
        return false;
    case SyncListener::Admission::busy:
        cutOff(SyncResponse::busy());
        return false;
    case SyncListener::Admission::readBody:
        break;
    }
    // Room for the body as it arrives, but never more than is already here plus a little: a large
    // Content-Length alone reserves nothing.
    data_.reserve(headEnd_ + std::min<qint64>(head_.contentLength, 4 * readBudget));
    bodyStarted_.start();
    if (data_.size() - headEnd_ < head_.contentLength)
        checkTimer_.start(limits_.bodyGrace);
    return true;
}

void SyncConnection::enterRouting()
{
    state_ = State::routing;
    timer_.stop();
    checkTimer_.stop();
    readNotifier_.setEnabled(false);
}

// Answers before the request is complete and drops what was read of it; the rest is drained as after any
// reply.
void SyncConnection::cutOff(QByteArray response)
{
    data_ = QByteArray();
    enterRouting();
    reply(std::move(response));
}

void SyncConnection::giveWay()
{
    if (readingHead())
        abort();
    else if (state_ == State::reading)
        cutOff(SyncResponse::timedOut());
}

void SyncConnection::reply(QByteArray response)
{
    if (state_ != State::routing)
        return;
    out_ = std::move(response);
    written_ = 0;
    state_ = State::writing;
    writeReply();
}

void SyncConnection::writeReply()
{
    while (written_ < out_.size()) {
        const ssize_t n =
            ::send(descriptor_, out_.constData() + written_, size_t(out_.size() - written_), MSG_NOSIGNAL);
        if (n >= 0) {
            written_ += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (wouldBlock(errno)) {
            writeNotifier_.setEnabled(true);
            return;
        }
        abort();   // the peer went away
        return;
    }
    writeNotifier_.setEnabled(false);
    out_ = QByteArray();
    // The reply is the last data: finish the sending side, then read until the peer closes its own.
    ::shutdown(descriptor_, SHUT_WR);
    state_ = State::draining;
    drainStarted_.start();
    receivedAtLook_ = received_;
    timer_.start(limits_.drainTimeout);
    readNotifier_.setEnabled(true);
    listener_->connectionDraining(this);
    if (state_ == State::draining)
        drain();
}

// Once per drain period: a peer that has sent all it announced had its time to close; one that still owes
// part of its request is read on while it keeps sending at the rate a body must keep, up to the request's
// time after the reply. Everything that has arrived is read before closing, so closing resets nothing
// that was sent before it.
void SyncConnection::lookAtDrain()
{
    drain();
    if (state_ != State::draining)
        return;
    const qint64 arrived = received_ + waiting() - receivedAtLook_;
    receivedAtLook_ = received_;
    const bool keepsSending = owesRequest() && arrived > 0
        && arrived * 1000 >= limits_.minBodyRate * limits_.drainTimeout.count()
        && drainStarted_.elapsed() < limits_.requestTimeout.count();
    if (keepsSending)
        timer_.start(limits_.drainTimeout);
    else
        abort();
}

void SyncConnection::drain()
{
    char chunk[16 * 1024];
    for (qsizetype budget = readBudget; budget > 0;) {
        const ssize_t n = ::recv(descriptor_, chunk, sizeof chunk, 0);
        if (n > 0) {
            received_ += n;
            budget -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            return;
        abort();   // the peer closed (or the connection broke): nothing is left unread
        return;
    }
}

void SyncConnection::abort()
{
    if (state_ == State::closed)
        return;
    state_ = State::closed;
    timer_.stop();
    checkTimer_.stop();
    readNotifier_.setEnabled(false);
    writeNotifier_.setEnabled(false);
    ::close(descriptor_);
    descriptor_ = -1;
    listener_->connectionFinished(this);
}

}   // namespace tallowpin

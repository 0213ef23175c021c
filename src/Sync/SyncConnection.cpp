#include "Sync/SyncConnection.h"

#include "Sync/SyncListener.h"

#include <algorithm>
#include <cerrno>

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

} // namespace

SyncConnection::SyncConnection(int descriptor, quint64 id, const SyncLimits& limits, SyncListener* listener)
    : descriptor_(descriptor)
    , id_(id)
    , limits_(limits)
    , listener_(listener)
    , readNotifier_(descriptor, QSocketNotifier::Read)
    , writeNotifier_(descriptor, QSocketNotifier::Write)
{
    writeNotifier_.setEnabled(false);
    connect(&readNotifier_, &QSocketNotifier::activated, this, &SyncConnection::onReadable);
    connect(&writeNotifier_, &QSocketNotifier::activated, this, &SyncConnection::onWritable);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SyncConnection::onTimeout);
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

void SyncConnection::onTimeout()
{
    // A request that did not complete in time, or a peer that keeps its side open after the reply.
    if (state_ == State::reading || state_ == State::draining)
        abort();
}

void SyncConnection::readRequest()
{
    char chunk[readChunk];
    for (qsizetype budget = readBudget; budget > 0;) {
        const ssize_t n = ::recv(descriptor_, chunk, sizeof chunk, 0);
        if (n > 0) {
            data_.append(chunk, n);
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
        if (head_.contentLength > limits_.maxContentLength) {
            abort();
            return true;
        }
        // A refused request is answered now; its body is never kept, only drained.
        if (listener_->refuses(head_)) {
            data_ = QByteArray();
            enterRouting();
            reply(listener_->refusal());
            return true;
        }
        // Room for the body as it arrives, but never more than is already here plus a little: a large
        // Content-Length alone reserves nothing.
        data_.reserve(headEnd_ + std::min<qint64>(head_.contentLength, 4 * readBudget));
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

void SyncConnection::enterRouting()
{
    state_ = State::routing;
    timer_.stop();
    readNotifier_.setEnabled(false);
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
        const ssize_t n = ::send(descriptor_, out_.constData() + written_, size_t(out_.size() - written_), MSG_NOSIGNAL);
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
    // The reply is the last data: finish the sending side, then wait for the peer to close its own.
    ::shutdown(descriptor_, SHUT_WR);
    state_ = State::draining;
    timer_.start(limits_.drainTimeout);
    readNotifier_.setEnabled(true);
    listener_->connectionDraining(this);
    if (state_ == State::draining)
        drain();
}

void SyncConnection::drain()
{
    char chunk[16 * 1024];
    for (qsizetype budget = readBudget; budget > 0;) {
        const ssize_t n = ::recv(descriptor_, chunk, sizeof chunk, 0);
        if (n > 0) {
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
    readNotifier_.setEnabled(false);
    writeNotifier_.setEnabled(false);
    ::close(descriptor_);
    descriptor_ = -1;
    listener_->connectionFinished(this);
}

} // namespace tallowpin

#pragma once

#include "Sync/RequestHead.h"
#include "Sync/SyncLimits.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <utility>

namespace tallowpin {

class SyncListener;

// One accepted connection of the sync endpoint, on a raw non-blocking descriptor of its own: it reads one
// request head, lets the listener refuse it at once (the body is then dropped unread), reads the body,
// hands the request to the listener, writes the one reply, closes its sending side, reads whatever the peer
// still sends until the peer closes (or a short while has passed) and only then closes, so that a reply is
// never cut off by a reset. A peer that closes its own sending side after a complete request still gets its
// reply. Writes never raise SIGPIPE. Lives on the endpoint's thread.
class SyncConnection : public QObject {
    Q_OBJECT
public:
    SyncConnection(int descriptor, quint64 id, const SyncLimits& limits, SyncListener* listener);
    ~SyncConnection() override;

    quint64 id() const { return id_; }
    // Valid once the request is complete.
    const RequestHead& head() const { return head_; }
    QByteArray takeBody() { return std::exchange(body_, QByteArray()); }

    // Still waiting for the end of its head.
    bool readingHead() const { return state_ == State::reading && headEnd_ < 0; }
    // Reads what has arrived without waiting for its notifier, while the request is still being read.
    void readPending();
    // Its reply is written; it only waits for the peer to close.
    bool draining() const { return state_ == State::draining; }

    // Sends the reply; the connection then winds down and closes by itself.
    void reply(QByteArray response);
    // Closes at once, without a reply.
    void abort();

private:
    enum class State { reading, routing, writing, draining, closed };

    void onReadable();
    void onWritable();
    void onTimeout();
    void readRequest();
    bool advance();
    void enterRouting();
    void writeReply();
    void drain();

    int descriptor_;
    quint64 id_;
    SyncLimits limits_;
    SyncListener* listener_;
    State state_ = State::reading;
    QSocketNotifier readNotifier_;
    QSocketNotifier writeNotifier_;
    QTimer timer_;

    QByteArray data_;           // every byte of the request received so far
    qsizetype scanned_ = 0;     // bytes already searched for the blank line
    qsizetype headEnd_ = -1;    // offset of the first body byte once the head is complete
    RequestHead head_;
    QByteArray body_;

    QByteArray out_;
    qsizetype written_ = 0;
};

} // namespace tallowpin

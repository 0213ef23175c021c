#pragma once

#include "Sync/RequestHead.h"
#include "Sync/SyncLimits.h"

#include <QByteArray>
#include <QElapsedTimer>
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
// reply. A body announced above the bound is answered 413 and the connection closed as soon as that reply
// is delivered, without reading further. A body that stops arriving is answered 408. Writes never raise
// SIGPIPE. Lives on the endpoint's thread.
class SyncConnection : public QObject {
    Q_OBJECT
public:
    // `spare`: taken while every slot was busy; only its head is read unless the listener gives it a slot.
    SyncConnection(int descriptor, quint64 id, const SyncLimits& limits, bool spare, SyncListener* listener);
    ~SyncConnection() override;

    quint64 id() const { return id_; }
    // Valid once the head is complete.
    const RequestHead& head() const { return head_; }
    QByteArray takeBody() { return std::exchange(body_, QByteArray()); }

    bool spare() const { return spare_; }
    void takeSlot() { spare_ = false; }

    // Still reading its request (head or body).
    bool reading() const { return state_ == State::reading; }
    // Still waiting for the end of its head.
    bool readingHead() const { return state_ == State::reading && headEnd_ < 0; }
    // Reading, or waiting for its reply to be made or written.
    bool open() const { return state_ == State::reading || state_ == State::routing || state_ == State::writing; }
    // Its reply is written; it only waits for the peer to close (or to take the reply, before closing).
    bool draining() const { return state_ == State::draining || state_ == State::closing; }

    // Reads what has arrived without waiting for its notifier, while the request is still being read.
    void readPending();
    // Bytes received so far, and the time since the connection was accepted.
    qint64 received() const { return received_; }
    qint64 ageMs() const { return accepted_.elapsed(); }
    // Bytes received a second since the connection was accepted.
    double rate() const;

    // Sends the reply; the connection then winds down and closes by itself.
    void reply(QByteArray response);
    // Gives its place to another connection: a head still incomplete is closed without a reply, an
    // incomplete body is answered 408.
    void giveWay();
    // Closes at once, without a reply.
    void abort();

private:
    enum class State { reading, routing, writing, draining, closing, closed };

    void onReadable();
    void onWritable();
    void onTimeout();
    void onCheck();
    void readRequest();
    void makeRoomFor(qsizetype n);
    bool advance();
    bool headComplete();
    void enterRouting();
    void cutOff(QByteArray response, bool readFurther);
    void writeReply();
    void drain();

    int descriptor_;
    quint64 id_;
    SyncLimits limits_;
    bool spare_;
    SyncListener* listener_;
    State state_ = State::reading;
    QSocketNotifier readNotifier_;
    QSocketNotifier writeNotifier_;
    QTimer timer_;              // the request's deadline, then the drain's
    QTimer checkTimer_;         // the body's rate while it is read; the delivery of a reply before closing
    QElapsedTimer accepted_;
    QElapsedTimer bodyStarted_;
    qint64 received_ = 0;
    bool closeAfterReply_ = false;   // close once the reply is delivered, reading nothing further

    QByteArray data_;           // every byte of the request received so far
    qsizetype scanned_ = 0;     // bytes already searched for the blank line
    qsizetype headEnd_ = -1;    // offset of the first body byte once the head is complete
    RequestHead head_;
    QByteArray body_;

    QByteArray out_;
    qsizetype written_ = 0;
};

} // namespace tallowpin

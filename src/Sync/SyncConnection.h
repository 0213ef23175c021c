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
// hands the request to the listener, writes the one reply, closes its sending side, reads and drops
// whatever the peer still sends until the peer closes and only then closes, so that neither the reply nor
// a peer still sending is cut off by a reset. A peer that closes its own sending side after a complete
// request still gets its reply. A body announced above the bound is answered 413 at once, and the rest of
// it is dropped as it arrives. A body that stops arriving is answered 408; bytes that wait unread in the
// socket count as arrived, so that the endpoint's own delay is never blamed on the peer. Writes never raise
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
    // Its reply is written; it only reads what the peer still sends, until the peer closes.
    bool draining() const { return state_ == State::draining; }
    // The peer has not sent all the request it announced (its head, or its body up to Content-Length).
    bool owesRequest() const;

    // Reads what has arrived without waiting for its notifier, while the request is still being read.
    void readPending();
    // Bytes received so far, and the time since the connection was accepted.
    qint64 received() const { return received_; }
    qint64 ageMs() const { return accepted_.elapsed(); }
    // Bytes that have arrived in the socket and are not read yet.
    qint64 waiting() const;
    // Bytes received a second since the connection was accepted, those waiting in the socket included.
    double rate() const;

    // Sends the reply; the connection then winds down and closes by itself.
    void reply(QByteArray response);
    // Gives its place to another connection: a head still incomplete is closed without a reply, an
    // incomplete body is answered 408.
    void giveWay();
    // Closes at once, without a reply.
    void abort();

private:
    enum class State { reading, routing, writing, draining, closed };

    void onReadable();
    void onWritable();
    void onTimeout();
    void onCheck();
    void readRequest();
    void makeRoomFor(qsizetype n);
    bool advance();
    bool headComplete();
    void enterRouting();
    void cutOff(QByteArray response);
    void writeReply();
    void drain();
    void lookAtDrain();

    int descriptor_;
    quint64 id_;
    SyncLimits limits_;
    bool spare_;
    SyncListener* listener_;
    State state_ = State::reading;
    QSocketNotifier readNotifier_;
    QSocketNotifier writeNotifier_;
    QTimer timer_;        // the request's deadline, then the drain's looks
    QTimer checkTimer_;   // the body's rate while it is read
    QElapsedTimer accepted_;
    QElapsedTimer bodyStarted_;
    QElapsedTimer drainStarted_;
    qint64 received_ = 0;         // every byte read from the peer, drained ones included
    qint64 receivedAtLook_ = 0;   // `received_` at the drain's last look

    QByteArray data_;          // every byte of the request received so far
    qsizetype scanned_ = 0;    // bytes already searched for the blank line
    qsizetype headEnd_ = -1;   // offset of the first body byte once the head is complete
    RequestHead head_;
    QByteArray body_;

    QByteArray out_;
    qsizetype written_ = 0;
};

}   // namespace tallowpin

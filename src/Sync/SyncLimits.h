#pragma once

#include <QtGlobal>

#include <chrono>

namespace tallowpin {

// The bounds of the sync endpoint. Tests shorten them.
struct SyncLimits {
    // Bytes of a request head (before its blank line); a longer head is closed without a reply.
    qsizetype maxHeadBytes = 64 * 1024;
    // The largest Content-Length taken; a larger one is answered 413 and the connection closed at once.
    qint64 maxContentLength = 256LL * 1024 * 1024;
    // An ingest body at least this large reaches the handler to be read in parts: its posts are decoded a part
    // at a time, so that they never lie decoded all at once.
    qsizetype partedBodyBytes = 16 * 1024 * 1024;
    // Time from accepting a connection to its complete request. A head not complete by then is closed
    // without a reply, a body is answered 408. Bytes that have arrived but wait unread in the socket
    // count as sent: while any wait, the delay is the endpoint's own, and the peer is given more time.
    std::chrono::milliseconds requestTimeout{30'000};
    // A body must keep arriving: once this long has passed since its head was complete, a body whose
    // average rate since then is below `minBodyRate` bytes a second is answered 408 (bytes waiting in
    // the socket counted as arrived, as above).
    std::chrono::milliseconds bodyGrace{2'000};
    qint64 minBodyRate = 16 * 1024;
    // Connections open at once that have not written their reply yet. When all of them are taken, a new
    // connection takes the place of the connection still reading its request (head or body) that has sent
    // least in proportion to its time, provided that falls short of `minBodyRate`.
    int maxConnections = 64;
    // Beyond those, connections taken while no slot can be had: only their head is read, so that a ping
    // (which needs no body and no store) is still answered; an ingest among them is answered 503 unless a
    // slot has come free by then. With these taken too, accepting pauses until a place comes free.
    int maxSpareConnections = 16;
    // After a reply the sending side is closed and what the peer still sends is read and dropped, so that
    // closing never resets a connection whose peer is still sending or has not read its reply. A peer that
    // has sent its whole request is given this long to close its side; one answered before it had sent all
    // of it (413, 503, 403, 408) goes on being read as long as it keeps sending at `minBodyRate`, looked
    // at once per this period, for at most `requestTimeout` after the reply.
    std::chrono::milliseconds drainTimeout{1'000};
    // Connections draining at once, apart from the ones above. Beyond it the oldest one that has sent all
    // it announced is closed; while every one of them is still sending, accepting waits for one to end.
    int maxDrainingConnections = 32;

    bool operator==(const SyncLimits&) const = default;
};

}   // namespace tallowpin

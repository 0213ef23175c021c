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
    // An ingest body at least this large reaches a handler that takes payloads in parts (when one is set) as
    // such: its posts are decoded a part at a time, so that they never lie decoded all at once.
    qsizetype partedBodyBytes = 16 * 1024 * 1024;
    // Time from accepting a connection to its complete request. A head not complete by then is closed
    // without a reply, a body is answered 408.
    std::chrono::milliseconds requestTimeout{30'000};
    // A body must keep arriving: once this long has passed since its head was complete, a body whose
    // average rate since then is below `minBodyRate` bytes a second is answered 408.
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
    // After a reply the sending side is closed and the peer's leftover bytes are read (and dropped) for at
    // most this long, so that closing does not reset a connection whose reply is still unread.
    std::chrono::milliseconds drainTimeout{1'000};
    // Connections draining at once, apart from the ones above; beyond it the oldest one is closed.
    int maxDrainingConnections = 32;

    bool operator==(const SyncLimits&) const = default;
};

} // namespace tallowpin

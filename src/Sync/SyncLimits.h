#pragma once

#include <QtGlobal>

#include <chrono>

namespace tallowpin {

// The bounds of the sync endpoint. A connection that exceeds one is closed without a reply, like any
// request that never completes. Tests shorten them.
struct SyncLimits {
    // Bytes of a request head (before its blank line).
    qsizetype maxHeadBytes = 64 * 1024;
    // The largest Content-Length taken.
    qint64 maxContentLength = 256LL * 1024 * 1024;
    // Time from accepting a connection to its complete request.
    std::chrono::milliseconds requestTimeout{30'000};
    // Connections open at once that have not written their reply yet. When all of them are taken, a new
    // connection takes the place of the oldest one still waiting for its head; when none is, the new
    // connection is closed at once.
    int maxConnections = 64;
    // After a reply the sending side is closed and the peer's leftover bytes are read (and dropped) for at
    // most this long, so that closing does not reset a connection whose reply is still unread.
    std::chrono::milliseconds drainTimeout{1'000};
    // Connections draining at once, apart from the ones above; beyond it the oldest one is closed.
    int maxDrainingConnections = 32;

    bool operator==(const SyncLimits&) const = default;
};

} // namespace tallowpin

#pragma once

#include "Sync/RequestHead.h"

#include <QStringView>

namespace tallowpin {

// Who may use the ping and ingest routes: a request without an Origin header (native clients), from a
// browser extension, or from the social network's own web pages, addressed to the loopback endpoint by
// its own name. Everything else, any other web page and a rebound host name in particular, is refused.
struct SyncPeerPolicy {
    static bool allowsOrigin(QStringView origin);
    static bool allowsHost(QStringView host, quint16 port);
    // Every Origin and every Host line must be allowed; none at all is allowed.
    static bool allows(const RequestHead& head, quint16 port);
};

} // namespace tallowpin

#pragma once

#include "Sync/RequestHead.h"

#include <QStringView>

namespace tallowpin {

// Who may use the ping and ingest routes: a request without an Origin header (native clients), from a
// browser extension, or from the social network's own web pages, addressed to the loopback endpoint by
// its own name. Everything else, any other web page and a rebound host name in particular, is refused.
// A browser marks what a page sends elsewhere with Sec-Fetch-Site, also when it sends no Origin (an image
// tag, say): such a request is served only with an allowed Origin.
struct SyncPeerPolicy {
    static bool allowsOrigin(QStringView origin);
    static bool allowsHost(QStringView host, quint16 port);
    // True for a Sec-Fetch-Site value that says the request was not sent by a page of another site:
    // "none" (typed in or sent by the browser itself) and "same-origin".
    static bool isOwnFetchSite(QStringView site);
    // Every Origin and every Host line must be allowed; none at all is allowed. A Sec-Fetch-Site line with
    // another value than isOwnFetchSite takes needs at least one Origin line.
    static bool allows(const RequestHead& head, quint16 port);
};

}   // namespace tallowpin

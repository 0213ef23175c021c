/*
 * Decides from a request's head and the port alone whether its sender may use the ping and ingest
 * routes; no state is kept between calls. The Sec-Fetch-Site values are weighed first, then each
 * Origin and each Host is checked, and the first value that fails ends the check with a refusal.
 */
#include "Sync/SyncPeerPolicy.h"

#include <algorithm>

namespace tallowpin {

bool SyncPeerPolicy::allowsOrigin(QStringView origin)
{
    static const char* const extensionSchemes[] = {"chrome-extension://", "moz-extension://",
                                                   "safari-web-extension://"};
    for (const char* scheme : extensionSchemes) {
        const QLatin1StringView prefix(scheme);
        // The origin must be longer than the prefix, so a bare scheme with nothing after it does
        // not pass.
        if (origin.size() > prefix.size() && origin.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    static const char* const networkOrigins[] = {
        "https://x.com",       "https://www.x.com",       "https://mobile.x.com",
        "https://twitter.com", "https://www.twitter.com", "https://mobile.twitter.com",
    };
    // Compared whole, so a longer host that merely begins like one of these does not match.
    for (const char* allowed : networkOrigins)
        if (origin.compare(QLatin1StringView(allowed), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool SyncPeerPolicy::allowsHost(QStringView host, quint16 port)
{
    const QString suffix = QLatin1Char(':') + QString::number(port);
    return host.compare(QString(QLatin1StringView("127.0.0.1") + suffix), Qt::CaseInsensitive) == 0
        || host.compare(QString(QLatin1StringView("localhost") + suffix), Qt::CaseInsensitive) == 0;
}

bool SyncPeerPolicy::isOwnFetchSite(QStringView site)
{
    return site.compare(QLatin1StringView("none"), Qt::CaseInsensitive) == 0
        || site.compare(QLatin1StringView("same-origin"), Qt::CaseInsensitive) == 0;
}

bool SyncPeerPolicy::allows(const RequestHead& head, quint16 port)
{
    const bool sentByAPage = std::any_of(head.fetchSites.cbegin(), head.fetchSites.cend(),
                                         [](const QString& site) { return !isOwnFetchSite(site); });
    // The loop over the origins lets an empty list through, so this case has to be caught before
    // it.
    if (sentByAPage && head.origins.isEmpty())
        return false;
    for (const QString& origin : head.origins)
        if (!allowsOrigin(origin))
            return false;
    for (const QString& host : head.hosts)
        if (!allowsHost(host, port))
            return false;
    return true;
}

}   // namespace tallowpin

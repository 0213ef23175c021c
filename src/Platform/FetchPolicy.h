#pragma once

#include <QHostAddress>
#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace tallowpin {

// Which addresses may be fetched when the URL came from outside (an ingested post, an import file, a page
// a download was sent on to). Only http and https URLs with a host name are fetched: a host written as an
// IP address is refused, and so is a name that resolves to a loopback, link-local, private, shared,
// multicast or unspecified address, so that an outside URL can never reach this machine or its local
// network. A redirect from https to http is refused.
//
// Use: every request of the application, and every redirect hop, goes through check (or checkRedirect),
// which applies allowsUrl, resolves a host name and checks every address with allowsAddresses, so that
// http://localhost/ is refused like http://127.0.0.1/. A worker thread may call admits, which does the
// same, blocking. Test servers on 127.0.0.1 are reachable only under admittingLoopback.
class FetchPolicy {
public:
    // Public hosts by name only.
    FetchPolicy() = default;
    // Also loopback addresses, written out or resolved: a test's own server, never anything else.
    static FetchPolicy admittingLoopback();

    bool admitsLoopback() const { return loopback_; }

    // An http or https URL with a host that is a name (or, under admittingLoopback, a loopback address).
    bool allowsUrl(const QUrl& url) const;
    // allowsUrl for the target, which must not go from https down to http.
    bool allowsRedirect(const QUrl& from, const QUrl& to) const;
    // True when the host of an allowed URL is an address already checked, so that no lookup is needed.
    static bool isAddressLiteral(const QString& host);
    // Every address is one that may be connected to; false for none at all.
    bool allowsAddresses(const QList<QHostAddress>& addresses) const;
    // An address outside every range reserved for this machine, its local network or special use.
    static bool isPublicAddress(const QHostAddress& address);

    // allowsUrl, then a blocking lookup of a host name and allowsAddresses. Not for the main thread.
    bool admits(const QUrl& url) const;

    // The same without blocking: `done` runs once with the answer, later, on the thread of `context`
    // (and not at all when `context` goes first). A name is looked up through QHostInfo, whose cache
    // the network stack consults, so a request made at once goes to the addresses checked here.
    void check(const QUrl& url, QObject* context, std::function<void(bool)> done) const;
    // check for a redirect target, which must also pass allowsRedirect.
    void checkRedirect(const QUrl& from, const QUrl& to, QObject* context, std::function<void(bool)> done) const;

    // Answers name lookups for the names it knows (nothing: ask the system), so that a name can stand
    // for a private address without a name server. Empty: every name goes to the system.
    using Lookup = std::function<std::optional<QList<QHostAddress>>(const QString& host)>;
    // The same policy with its names looked up through `lookup` first.
    FetchPolicy withLookup(Lookup lookup) const;

    // The same rules: both admit loopback or neither, and both look names up the same way (a lookup
    // of its own never equals another).
    bool operator==(const FetchPolicy& other) const
    {
        return loopback_ == other.loopback_ && !lookup_ && !other.lookup_;
    }

private:
    std::optional<QList<QHostAddress>> knownAddresses(const QString& host) const;

    bool loopback_ = false;
    Lookup lookup_;
};

}   // namespace tallowpin

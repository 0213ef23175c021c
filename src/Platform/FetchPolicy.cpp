/*
 * Decides whether a URL may be requested, in two stages. The first judges the URL alone: scheme,
 * host, and whether the host is a written-out address. The second resolves a name and tests each
 * address it yields against a table of reserved ranges. The blocking and the queued entry points
 * share both stages, and both ask the policy's own lookup function before the system resolver.
 */
#include "Platform/FetchPolicy.h"

#include <QHostInfo>
#include <QObject>

#include <utility>

namespace tallowpin {

namespace {

bool isWebScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The address an IPv6 form stands for when it wraps an IPv4 one (::ffff:a.b.c.d).
QHostAddress unwrapped(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

bool isLoopbackAddress(const QHostAddress& address)
{
    return unwrapped(address).isLoopback();
}

// Runs `done` with `answer` on the thread of `context`, after the caller has returned.
void answerLater(QObject* context, std::function<void(bool)> done, bool answer)
{
    // Being queued on `context`, the call is dropped if that object is destroyed first.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), answer] { done(answer); }, Qt::QueuedConnection);
}

}   // namespace

FetchPolicy FetchPolicy::withLookup(Lookup lookup) const
{
    FetchPolicy policy = *this;
    policy.lookup_ = std::move(lookup);
    return policy;
}

std::optional<QList<QHostAddress>> FetchPolicy::knownAddresses(const QString& host) const
{
    // No value means the name is unknown and the caller goes on to the system. An empty list is an
    // answer, which allowsAddresses refuses.
    return lookup_ ? lookup_(host) : std::nullopt;
}

FetchPolicy FetchPolicy::admittingLoopback()
{
    FetchPolicy policy;
    policy.loopback_ = true;
    return policy;
}

bool FetchPolicy::isAddressLiteral(const QString& host)
{
    QHostAddress address;
    return address.setAddress(host);
}

bool FetchPolicy::isPublicAddress(const QHostAddress& given)
{
    static const std::pair<const char*, int> reserved[] = {
        {"0.0.0.0", 8},        // this network, the unspecified address
        {"10.0.0.0", 8},       // private
        {"100.64.0.0", 10},    // shared (carrier-grade NAT)
        {"127.0.0.0", 8},      // loopback
        {"169.254.0.0", 16},   // link-local
        {"172.16.0.0", 12},    // private
        {"192.168.0.0", 16},   // private
        {"224.0.0.0", 4},      // multicast
        {"240.0.0.0", 4},      // reserved, broadcast
        {"::", 128},           // unspecified
        {"::1", 128},          // loopback
        {"fc00::", 7},         // unique local
        {"fe80::", 10},        // link-local
        {"fec0::", 10},        // site-local
        {"ff00::", 8},         // multicast
    };
    const QHostAddress address = unwrapped(given);
    // A null address lies in no subnet and would otherwise pass the loop as public.
    if (address.isNull())
        return false;
    for (const auto& [network, prefix] : reserved) {
        if (address.isInSubnet(QHostAddress(QLatin1String(network)), prefix))
            return false;
    }
    return true;
}

bool FetchPolicy::allowsAddresses(const QList<QHostAddress>& addresses) const
{
    // An empty list would pass the loop below untested.
    if (addresses.isEmpty())
        return false;
    for (const QHostAddress& address : addresses) {
        if (!isPublicAddress(address) && !(loopback_ && isLoopbackAddress(address)))
            return false;
    }
    return true;
}

bool FetchPolicy::allowsUrl(const QUrl& url) const
{
    if (!url.isValid() || url.host().isEmpty() || !isWebScheme(url.scheme()))
        return false;
    QHostAddress literal;
    // A written-out address is accepted only as loopback under `loopback_`; a public one is
    // refused too.
    if (literal.setAddress(url.host()))
        return loopback_ && isLoopbackAddress(literal);
    return true;
}

bool FetchPolicy::allowsRedirect(const QUrl& from, const QUrl& to) const
{
    const bool downgrade = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    return !downgrade && allowsUrl(to);
}

bool FetchPolicy::admits(const QUrl& url) const
{
    if (!allowsUrl(url))
        return false;
    // allowsUrl has already judged a written-out address, so there is nothing to resolve.
    if (isAddressLiteral(url.host()))
        return true;
    if (const std::optional<QList<QHostAddress>> known = knownAddresses(url.host()))
        return allowsAddresses(*known);
    const QHostInfo info = QHostInfo::fromName(url.host());
    return info.error() == QHostInfo::NoError && allowsAddresses(info.addresses());
}

void FetchPolicy::check(const QUrl& url, QObject* context, std::function<void(bool)> done) const
{
    // Both cases are settled without a lookup: a refused URL answers false, an accepted address
    // true. Posting the answer keeps `done` from running inside this call.
    if (!allowsUrl(url) || isAddressLiteral(url.host())) {
        answerLater(context, std::move(done), allowsUrl(url));
        return;
    }
    if (const std::optional<QList<QHostAddress>> known = knownAddresses(url.host())) {
        answerLater(context, std::move(done), allowsAddresses(*known));
        return;
    }
    // The lambda holds a copy of the policy, so this object need not outlive the lookup.
    QHostInfo::lookupHost(url.host(), context, [policy = *this, done = std::move(done)](const QHostInfo& info) {
        done(info.error() == QHostInfo::NoError && policy.allowsAddresses(info.addresses()));
    });
}

void FetchPolicy::checkRedirect(const QUrl& from, const QUrl& to, QObject* context,
                                std::function<void(bool)> done) const
{
    if (!allowsRedirect(from, to)) {
        answerLater(context, std::move(done), false);
        return;
    }
    check(to, context, std::move(done));
}

}   // namespace tallowpin

/*
 * Checks where a fetch may go, from single addresses through URLs and redirects to the list of
 * addresses a name resolves to. The URL and address list cases run against two policies: the
 * default one, and the one from admittingLoopback, which also accepts this machine but no other
 * private address. The last test ends with admits, which takes a URL whose host may be a name and
 * judges it by what that name resolves to.
 */
#include "Platform/FetchPolicy.h"

#include <gtest/gtest.h>

using namespace tallowpin;

TEST(FetchPolicy, PublicAddressesOnly)
{
    const std::pair<const char*, bool> cases[] = {
        {"93.184.216.34", true},     {"8.8.8.8", true},          {"2606:4700::1111", true},
        {"172.32.0.1", true},        {"100.128.0.1", true},      {"11.0.0.1", true},
        {"127.0.0.1", false},        {"127.8.9.10", false},      {"::1", false},
        {"10.0.0.1", false},         {"172.16.0.1", false},      {"172.31.255.255", false},
        {"192.168.1.1", false},      {"169.254.1.1", false},     {"169.254.169.254", false},
        {"100.64.0.1", false},       {"0.0.0.0", false},         {"::", false},
        {"fe80::1", false},          {"fd00::1", false},         {"fc12::1", false},
        {"224.0.0.1", false},        {"255.255.255.255", false}, {"ff02::1", false},
        {"::ffff:127.0.0.1", false}, {"::ffff:10.1.2.3", false}, {"::ffff:8.8.8.8", true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(FetchPolicy::isPublicAddress(QHostAddress(QLatin1String(text))), expected) << text;
    // A null address, which is also what unparsable text gives, is not public.
    EXPECT_FALSE(FetchPolicy::isPublicAddress(QHostAddress()));
}

TEST(FetchPolicy, UrlsAndRedirects)
{
    const FetchPolicy standard;
    const FetchPolicy tests = FetchPolicy::admittingLoopback();
    struct Case {
        const char* url;
        bool standard;
        bool tests;
    };
    const Case urls[] = {
        {"https://pbs.example/m/a.jpg", true, true},  {"http://video.example/v.mp4", true, true},
        {"HTTPS://pbs.example/a.jpg", true, true},    {"ftp://pbs.example/a.jpg", false, false},
        {"file:///etc/passwd", false, false},         {"https:///nohost", false, false},
        {"http://127.0.0.1:8080/a.jpg", false, true}, {"http://[::1]/a.jpg", false, true},
        {"http://10.0.0.1/a.jpg", false, false},      {"http://169.254.169.254/latest", false, false},
        {"http://93.184.216.34/a.jpg", false, false},   // any address written out
    };
    for (const Case& c : urls) {
        EXPECT_EQ(standard.allowsUrl(QUrl(QLatin1String(c.url))), c.standard) << c.url;
        EXPECT_EQ(tests.allowsUrl(QUrl(QLatin1String(c.url))), c.tests) << c.url;
    }

    const std::tuple<const char*, const char*, bool> redirects[] = {
        {"https://a.example/x", "https://b.example/y", true}, {"http://a.example/x", "https://b.example/y", true},
        {"http://a.example/x", "http://b.example/y", true},   {"https://a.example/x", "http://a.example/x", false},
        {"https://a.example/x", "http://b.example/y", false}, {"https://a.example/x", "https://10.0.0.1/y", false},
        {"https://a.example/x", "file:///etc/passwd", false},
    };
    for (const auto& [from, to, expected] : redirects)
        EXPECT_EQ(standard.allowsRedirect(QUrl(QLatin1String(from)), QUrl(QLatin1String(to))), expected)
            << from << " -> " << to;
}

TEST(FetchPolicy, ResolvedAddressesMustAllBeAllowed)
{
    const FetchPolicy standard;
    const FetchPolicy tests = FetchPolicy::admittingLoopback();
    const QHostAddress pub(QStringLiteral("93.184.216.34"));
    const QHostAddress loop(QStringLiteral("127.0.0.1"));
    const QHostAddress lan(QStringLiteral("192.168.0.2"));
    // An empty list needs its own answer, since a plain "all are allowed" test would accept it.
    EXPECT_FALSE(standard.allowsAddresses({}));
    EXPECT_TRUE(standard.allowsAddresses({pub}));
    // One refused address spoils the list, as a connection might use any of them.
    EXPECT_FALSE(standard.allowsAddresses({pub, loop}));
    EXPECT_TRUE(tests.allowsAddresses({pub, loop}));
    EXPECT_FALSE(tests.allowsAddresses({loop, lan}));

    // A name resolving to this machine.
    EXPECT_FALSE(standard.admits(QUrl(QStringLiteral("http://localhost/a.jpg"))));
    EXPECT_TRUE(tests.admits(QUrl(QStringLiteral("http://localhost/a.jpg"))));
    EXPECT_FALSE(standard.admits(QUrl(QStringLiteral("http://127.0.0.1/a.jpg"))));
}

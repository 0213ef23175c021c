/*
 * Drives a running server with a table of Origin, Host and Sec-Fetch-Site headers and checks which
 * peers may ping or ingest. Each row goes through both routes, and the expected reply, the sync
 * flag and the count of received payloads all follow from its one verdict. A smaller test then
 * parses a head directly and asks the policy about it without a server.
 */
#include "SyncServerFixture.h"

#include "Sync/SyncPeerPolicy.h"

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

struct PeerCase {
    const char* headers;   // "%1" stands for the server's port
    bool allowed;
};

// A header that is absent does not count against a request, but one bad line among several of the
// same name refuses it. An allowed Origin outweighs a cross-site Sec-Fetch-Site, yet it does not
// make up for a wrong Host.
const PeerCase peerCases[] = {
    {"", true},
    {"Host: 127.0.0.1:%1\r\n", true},
    {"Host: localhost:%1\r\n", true},
    {"host: LOCALHOST:%1\r\n", true},
    {"Origin: chrome-extension://abcdefghijklmnopabcdefghijklmnop\r\nHost: 127.0.0.1:%1\r\n", true},
    {"Origin: moz-extension://6f1c2a3e-0000-4000-8000-123456789abc\r\n", true},
    {"Origin: safari-web-extension://ABCDEF\r\n", true},
    {"Origin: https://x.com\r\nHost: localhost:%1\r\n", true},
    {"Origin: https://www.x.com\r\n", true},
    {"Origin: https://mobile.x.com\r\n", true},
    {"Origin: https://twitter.com\r\n", true},
    {"Origin: https://www.twitter.com\r\n", true},
    {"Origin: https://mobile.twitter.com\r\n", true},
    // Any other web page, a rebound host name, a wrong port, a look-alike.
    {"Origin: https://evil.example\r\n", false},
    {"Origin: null\r\n", false},
    {"Origin: \r\n", false},
    {"Origin: http://x.com\r\n", false},
    {"Origin: https://x.com.evil.example\r\n", false},
    {"Origin: https://evilx.com\r\n", false},
    {"Origin: https://x.com:8443\r\n", false},
    {"Origin: chrome-extension://\r\n", false},
    {"Origin: https://x.com\r\nOrigin: https://evil.example\r\n", false},
    {"Host: evil.example:%1\r\n", false},
    {"Host: 127.0.0.1\r\n", false},
    {"Host: 127.0.0.1:1\r\n", false},
    {"Host: 127.0.0.1:%1\r\nHost: evil.example\r\n", false},
    {"Origin: chrome-extension://abc\r\nHost: rebind.evil.example:%1\r\n", false},
    // What a browser says about who sent the request: a page of another site needs an allowed Origin.
    {"Sec-Fetch-Site: none\r\n", true},
    {"Sec-Fetch-Site: same-origin\r\nHost: 127.0.0.1:%1\r\n", true},
    {"Sec-Fetch-Site: cross-site\r\n", false},
    {"Sec-Fetch-Site: same-site\r\n", false},
    {"Sec-Fetch-Site: Cross-Site\r\nHost: localhost:%1\r\n", false},
    {"Sec-Fetch-Site: none\r\nSec-Fetch-Site: cross-site\r\n", false},
    {"Sec-Fetch-Site: cross-site\r\nOrigin: chrome-extension://abcdefghijklmnopabcdefghijklmnop\r\n", true},
    {"Sec-Fetch-Site: cross-site\r\nOrigin: https://x.com\r\n", true},
    {"Sec-Fetch-Site: cross-site\r\nOrigin: https://evil.example\r\n", false},
};

QByteArray withPort(const char* headers, quint16 port)
{
    // With port 40000, "Host: localhost:%1" becomes "Host: localhost:40000". Rows without the
    // placeholder keep their text.
    return QString::fromLatin1(headers).arg(port).toLatin1();
}

}   // namespace

TEST_F(SyncServerTest, OriginAndHostRulesForPingAndIngest)
{
    startServer();
    for (const PeerCase& c : peerCases) {
        const QByteArray headers = withPort(c.headers, port);
        SCOPED_TRACE(headers.constData());
        // Raised anew for each row, because an answered ping lowers it.
        server->setWantsSync(true);
        const QByteArray ping = exchange("GET /ping HTTP/1.1\r\n" + headers + "\r\n");
        EXPECT_EQ(ping, c.allowed ? pingReply(true) : forbiddenReply);
        // A refused ping leaves the flag raised.
        EXPECT_EQ(server->wantsSync(), !c.allowed);

        // Payloads pile up in received over the rows, so the check below compares with the count
        // from before this request.
        const qsizetype before = received.size();
        const QByteArray ingest = exchange(post("/ingest", R"({"removals":["1"]})", headers));
        EXPECT_EQ(ingest, c.allowed ? ingestReply(0, 0, 1) : forbiddenReply);
        EXPECT_EQ(received.size(), before + (c.allowed ? 1 : 0));

        // A refused ingest is refused before its body is looked at.
        if (!c.allowed) {
            // An allowed request with this body would get the bad JSON reply, so the forbidden one
            // shows that the policy decides first.
            EXPECT_EQ(exchange(post("/ingest", "not json", headers)), forbiddenReply);
        }
        // The preflight and unknown routes answer as always.
        EXPECT_EQ(exchange("OPTIONS /ingest HTTP/1.1\r\n" + headers + "\r\n"), preflightReply);
        EXPECT_EQ(exchange("GET /other HTTP/1.1\r\n" + headers + "\r\n"), notFoundReply);
    }
}

TEST(SyncPeerPolicy, ReadsEveryOriginAndHostLine)
{
    const RequestHead head = RequestHead::parse(
        "GET /ping HTTP/1.1\r\nORIGIN:  https://x.com \r\nhost:localhost:8484\r\norigin: moz-extension://id");
    // Header names match regardless of letter case, spaces around the value are dropped, and both
    // Origin lines are kept in the order they came.
    EXPECT_EQ(head.origins, (QStringList{QStringLiteral("https://x.com"), QStringLiteral("moz-extension://id")}));
    EXPECT_EQ(head.hosts, QStringList{QStringLiteral("localhost:8484")});
    EXPECT_TRUE(SyncPeerPolicy::allows(head, 8484));
    // Only the port differs: the Host line names 8484, so the same head is refused for 8485.
    EXPECT_FALSE(SyncPeerPolicy::allows(head, 8485));
}

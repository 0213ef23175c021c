#include "SyncServerFixture.h"

#include <QDir>
#include <QFile>

#include <sys/socket.h>

#include <memory>
#include <vector>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Sends `pieces` one after another with a pause between them, checking that no reply comes early.
void sendInPieces(RawClient& client, const QList<QByteArray>& pieces)
{
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        ASSERT_TRUE(client.send(pieces[i]));
        if (i + 1 < pieces.size()) {
            EXPECT_EQ(client.read(30), QByteArray()) << "reply before piece " << i + 1;
            EXPECT_FALSE(client.ended());
        }
    }
}

}   // namespace

TEST_F(SyncServerTest, HeadsAndBodiesSplitOverSegments)
{
    startServer();
    {
        RawClient client(port);
        sendInPieces(client, {"GE", "T /pi", "ng HTTP/1.1\r", "\n", "Accept: */*\r\n\r", "\n"});
        EXPECT_EQ(client.readAll(), pingReply(false));
    }
    {
        // The blank line itself split at every byte, then the body in pieces.
        const QByteArray body = R"({"bookmarks":[{"id":"1"},{"id":"2"}]})";
        RawClient client(port);
        sendInPieces(client,
                     {"POST /ingest HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r", "\n", "\r",
                      "\n", body.left(5), body.mid(5, 20), body.mid(25)});
        EXPECT_EQ(client.readAll(), ingestReply(2, 0, 0));
    }
    {
        // A body far larger than one read.
        QByteArray removals = R"({"removals":[)";
        for (int i = 0; i < 60000; ++i)
            removals += (i ? ",\"" : "\"") + QByteArray::number(1790000000000000000LL + i) + "\"";
        removals += "]}";
        RawClient client(port);
        ASSERT_TRUE(client.send(post("/ingest", removals)));
        EXPECT_EQ(client.readAll(), ingestReply(0, 0, 60000));
    }
}

TEST_F(SyncServerTest, ExtraBytesAndAPipelinedRequestAreIgnoredWithoutAReset)
{
    startServer();
    {
        // Body longer than Content-Length: only the first two bytes count.
        RawClient client(port);
        ASSERT_TRUE(client.send("POST /ingest HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}{\"removals\":[\"1\"]}"));
        EXPECT_EQ(client.readAll(), ingestReply(0, 0, 0));
        EXPECT_FALSE(client.reset());
    }
    {
        // A second request on the same connection gets no answer.
        RawClient client(port);
        ASSERT_TRUE(client.send("GET /ping HTTP/1.1\r\n\r\nGET /ping HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(client.readAll(), pingReply(false));
        EXPECT_TRUE(client.ended());
        EXPECT_FALSE(client.reset());
    }
    {
        // Plenty of unread bytes beyond the request, and a client slow to read: the reply still arrives whole
        // and the connection ends normally rather than by a reset.
        RawClient client(port);
        ASSERT_TRUE(client.send("GET /ping HTTP/1.1\r\n\r\n" + QByteArray(200 * 1024, 'x')));
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(client.readAll(), pingReply(false));
        EXPECT_TRUE(client.ended());
        EXPECT_FALSE(client.reset());
    }
    EXPECT_EQ(received.size(), 1);
}

TEST_F(SyncServerTest, EndOfStreamBeforeTheRequestIsCompleteGetsNoReply)
{
    startServer();
    const QList<QByteArray> incomplete = {
        "",
        "GET /ping HTTP/1.1\r\n",
        "GET /ping HTTP/1.1\r\n\r",
        "POST /ingest HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}",
    };
    for (const QByteArray& request : incomplete) {
        SCOPED_TRACE(request.constData());
        RawClient client(port);
        ASSERT_TRUE(client.send(request));
        client.shutdownWrite();
        EXPECT_EQ(client.readAll(), QByteArray());
        EXPECT_TRUE(client.ended());
    }
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(SyncServerTest, HalfCloseAfterACompleteRequestStillGetsTheReply)
{
    deferReplies = true;
    startServer();
    {
        RawClient client(port);
        ASSERT_TRUE(client.send("GET /ping HTTP/1.1\r\n\r\n"));
        client.shutdownWrite();
        EXPECT_EQ(client.readAll(), pingReply(false));
    }
    {
        // The sending side closed while the ingest is still running.
        RawClient client(port);
        ASSERT_TRUE(client.send(post("/ingest", R"({"bookmarks":[{"id":"9"}]})")));
        client.shutdownWrite();
        ASSERT_TRUE(waitUntil([&] { return pending.size() == 1; }));
        EXPECT_EQ(client.read(50), QByteArray());
        finish(pending[0], IngestResult{1, 0, 0});
        EXPECT_EQ(client.readAll(), ingestReply(1, 0, 0));
        EXPECT_FALSE(client.reset());
    }
}

TEST_F(SyncServerTest, WritingToAPeerThatWentAwayDoesNotKillTheProcess)
{
    deferReplies = true;
    startServer();
    // The peer finishes its request, closes its sending side and then resets: a write to such a connection
    // fails with a broken pipe, which must not raise SIGPIPE.
    for (int i = 0; i < 3; ++i) {
        RawClient client(port);
        ASSERT_TRUE(client.send(post("/ingest", "{}")));
        client.shutdownWrite();
        ASSERT_TRUE(waitUntil([&] { return pending.size() == i + 1; }));
        client.resetClose();
        waitUntil([] { return false; }, 20);
        finish(pending[i], IngestResult{});
    }
    waitUntil([] { return false; }, 50);
    deferReplies = false;
    EXPECT_EQ(exchange("GET /ping HTTP/1.1\r\n\r\n"), pingReply(false));
}

TEST_F(SyncServerTest, BoundsCloseWithoutAReply)
{
    SyncLimits limits;
    limits.maxHeadBytes = 256;
    limits.maxContentLength = 1000;
    limits.requestTimeout = std::chrono::milliseconds(300);
    limits.maxConnections = 3;
    limits.drainTimeout = std::chrono::milliseconds(200);
    startServer(limits);

    const auto closedWithoutReply = [&](const QByteArray& request) {
        RawClient client(port);
        client.send(request);
        const QByteArray reply = client.readAll(3000);
        return reply.isEmpty() && client.ended();
    };
    // A head of exactly 256 bytes is taken; one byte more without its blank line is not.
    const QByteArray line = "GET /ping HTTP/1.1\r\n";
    const QByteArray filler = "X: " + QByteArray(256 - line.size() - 3, 'a');
    ASSERT_EQ((line + filler).size(), 256);
    EXPECT_EQ(exchange(line + filler + "\r\n\r\n"), pingReply(false));
    EXPECT_TRUE(closedWithoutReply(line + filler + "a"));
    EXPECT_TRUE(closedWithoutReply(line + filler + "a\r\n\r\n"));
    // Content-Length up to the bound is taken; above it the request is answered 413 at once.
    const QByteArray removals = R"({"removals":[")" + QByteArray(1000 - 17, '1') + "\"]}";
    ASSERT_EQ(removals.size(), 1000);
    EXPECT_EQ(exchange(post("/ingest", removals)), ingestReply(0, 0, 1));
    EXPECT_EQ(exchange("POST /ingest HTTP/1.1\r\nContent-Length: 1001\r\n\r\n"), tooLargeReply);
    EXPECT_EQ(exchange("POST /ingest HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n"), tooLargeReply);

    // A request that does not complete in time.
    {
        RawClient slow(port);
        ASSERT_TRUE(slow.send("GET /ping HTTP/1.1\r\n"));
        EXPECT_EQ(slow.read(100), QByteArray());
        EXPECT_FALSE(slow.ended());
        EXPECT_EQ(slow.readAll(3000), QByteArray());
        EXPECT_TRUE(slow.ended());
    }

    // Three connections past their head at once are served; a fourth, a ping, is still answered.
    {
        deferReplies = true;
        RawClient a(port), b(port), c(port);
        for (RawClient* client : {&a, &b, &c})
            ASSERT_TRUE(client->send(post("/ingest", R"({"removals":["1"]})")));
        ASSERT_TRUE(waitUntil([&] { return pending.size() == 3; }, 3000));
        RawClient d(port);
        d.send("GET /ping HTTP/1.1\r\n\r\n");
        EXPECT_EQ(d.readAll(1000), pingReply(false));
        EXPECT_TRUE(d.ended());
        for (const auto& promise : pending)
            finish(promise, IngestResult{0, 0, 1});
        for (RawClient* client : {&a, &b, &c})
            EXPECT_EQ(client->readAll(), ingestReply(0, 0, 1));
        pending.clear();
        deferReplies = false;
    }
    // Slots come back once connections close.
    EXPECT_TRUE(waitUntil([&] { return exchange("GET /ping HTTP/1.1\r\n\r\n") == pingReply(false); }, 3000));

    // A peer that keeps its side open after the reply is closed after the drain time, with the reply whole.
    {
        RawClient lingering(port);
        ASSERT_TRUE(lingering.send("GET /ping HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(lingering.readAll(3000), pingReply(false));
        EXPECT_TRUE(lingering.ended());
    }
}

TEST_F(SyncServerTest, WrittenRepliesFreeTheirSlotAndSlowHeadsGiveWay)
{
    SyncLimits limits;
    limits.maxConnections = 3;
    limits.maxDrainingConnections = 2;
    limits.drainTimeout = std::chrono::milliseconds(10'000);
    startServer(limits);

    // Peers that keep their side open after the reply hold no slot: a fourth is served after them.
    std::vector<std::unique_ptr<RawClient>> lingering;
    for (int i = 0; i < 4; ++i) {
        lingering.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(lingering.back()->send("GET /ping HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(lingering.back()->readAll(3000), pingReply(false)) << i;
    }

    // Every slot held by a connection that has not sent its head yet: a new connection takes the place of
    // the oldest of them, the others stay.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(slow.back()->send("GET /pi"));
        waitUntil([] { return false; }, 30);
    }
    EXPECT_EQ(exchange("GET /ping HTTP/1.1\r\n\r\n"), pingReply(false));
    EXPECT_EQ(slow[0]->readAll(3000), QByteArray());
    EXPECT_TRUE(slow[0]->ended());
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(slow[i]->read(50), QByteArray());
        EXPECT_FALSE(slow[i]->ended()) << i;
        ASSERT_TRUE(slow[i]->send("ng HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(slow[i]->readAll(3000), pingReply(false)) << i;
    }
}

TEST(SyncServer, ListensOnLoopbackOnlyOnItsOwnThread)
{
    SyncServer server(nullptr);
    EXPECT_EQ(server.port(), 0);
    server.start(0);
    ASSERT_NE(server.port(), 0);
    EXPECT_EQ(server.serverThread()->objectName(), QStringLiteral("tallowpin.syncserver"));
    EXPECT_NE(server.serverThread(), QThread::currentThread());
    EXPECT_EQ(RawClient::exchange(server.port(), "GET /ping HTTP/1.1\r\n\r\n"), pingReply(false));
    // The system's thread name carries it too (cut to 15 characters by the kernel).
    bool named = false;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "tallowpin.syncs")
            named = true;
    }
    EXPECT_TRUE(named);

    // Another loopback address reaches nothing.
    RawClient elsewhere(server.port(), "127.0.0.2");
    EXPECT_FALSE(elsewhere.connected());
}

TEST(SyncServer, PortInUseThrowsTheSystemsDescription)
{
    SyncServer first(nullptr);
    first.start(0);
    SyncServer second(nullptr);
    try {
        second.start(first.port());
        FAIL() << "started on a port in use";
    } catch (const SyncServer::StartError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Address already in use"));
    }
    EXPECT_EQ(second.port(), 0);
    // The first one is unaffected, and a later start on a free port works.
    EXPECT_EQ(RawClient::exchange(first.port(), "GET /ping HTTP/1.1\r\n\r\n"), pingReply(false));
    second.start(0);
    EXPECT_EQ(RawClient::exchange(second.port(), "OPTIONS / HTTP/1.1\r\n\r\n"), preflightReply);
}

TEST(SyncServer, StartingAgainReplacesTheListener)
{
    SyncServer server(nullptr);
    server.start(0);
    const quint16 before = server.port();
    ASSERT_EQ(RawClient::exchange(before, "GET /ping HTTP/1.1\r\n\r\n"), pingReply(false));
    server.start(0);
    ASSERT_NE(server.port(), before);
    EXPECT_EQ(RawClient::exchange(server.port(), "GET /ping HTTP/1.1\r\n\r\n"), pingReply(false));
    EXPECT_TRUE(waitUntil([&] { return !RawClient(before).connected(); }));
}

TEST(SyncServer, AddressReuseAllowsARestartRightAfterConnections)
{
    quint16 port = 0;
    {
        SyncServer server(nullptr);
        server.start(0);
        port = server.port();
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(RawClient::exchange(port, "GET /ping HTTP/1.1\r\n\r\n"), pingReply(false));
    }
    // The closed connections linger in TIME_WAIT; the port can still be bound again.
    SyncServer again(nullptr);
    EXPECT_NO_THROW(again.start(port));
    EXPECT_EQ(RawClient::exchange(port, "GET /ping HTTP/1.1\r\n\r\n"), pingReply(false));
}

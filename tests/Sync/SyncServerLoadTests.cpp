#include "SyncServerFixture.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

using std::chrono::milliseconds;

const QByteArray pingRequest = "GET /ping HTTP/1.1\r\n\r\n";

QByteArray ingestHead(qint64 contentLength)
{
    return "POST /ingest HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(contentLength) + "\r\n\r\n";
}

// A removals body of exactly `size` bytes: {"removals":["111…"]}.
QByteArray removalsBody(qsizetype size)
{
    return R"({"removals":[")" + QByteArray(size - 17, '1') + "\"]}";
}

void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

}   // namespace

// Bodies that stop arriving, arrive too slowly or not within the request's deadline are answered 408,
// while pings on other connections are answered at once; a body that keeps its pace is served.
TEST_F(SyncServerTest, SlowBodiesAreCutWith408WhilePingsAreAnswered)
{
    struct Case {
        const char* name;
        int pieces;   // pieces of the body sent after the head (the head carries the first one); a body
                      // that is not served has one piece more that is never sent
        int pieceBytes;
        int pauseMs;          // between pieces
        qint64 minBodyRate;   // bytes a second
        int deadlineMs;
        bool served;
    };
    const Case cases[] = {
        {"stops after its first bytes", 0, 10, 0, 1024, 30'000, false},
        {"trickles below the rate", 40, 4, 50, 1024, 30'000, false},
        {"keeps the rate but misses the deadline", 40, 200, 50, 64, 700, false},
        {"keeps the rate and the deadline", 8, 2048, 50, 1024, 30'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncLimits limits;
        limits.bodyGrace = milliseconds(300);
        limits.minBodyRate = c.minBodyRate;
        limits.requestTimeout = milliseconds(c.deadlineMs);
        startServer(limits);
        received.clear();

        const QByteArray body = removalsBody(qsizetype(c.pieces + (c.served ? 1 : 2)) * c.pieceBytes);
        RawClient client(port);
        ASSERT_TRUE(client.send(ingestHead(body.size()) + body.left(c.pieceBytes)));
        EXPECT_EQ(exchange(pingRequest), pingReply(false));
        QByteArray reply;
        for (int i = 1; i <= c.pieces; ++i) {
            reply += client.read(c.pauseMs);
            if (client.ended() || !client.send(body.mid(qsizetype(i) * c.pieceBytes, c.pieceBytes)))
                break;
            if (i == 1) {
                EXPECT_EQ(exchange(pingRequest), pingReply(false));
            }
        }
        reply += client.readAll(5000);
        EXPECT_TRUE(client.ended());
        if (c.served) {
            EXPECT_EQ(reply, ingestReply(0, 0, 1));
            EXPECT_EQ(received.size(), 1);
        } else {
            EXPECT_EQ(reply, timedOutReply);
            EXPECT_TRUE(received.isEmpty());
        }
        server.reset();
    }
}

// With every slot taken, a new connection takes the place of the one that has sent least for its time,
// whether that one is still in its head (closed without a reply) or in its body (answered 408). Connections
// that send at a proper pace keep theirs.
TEST_F(SyncServerTest, TheSlowestConnectionGivesWayHeadsAndBodiesAlike)
{
    deferReplies = true;
    SyncLimits limits;
    limits.maxConnections = 3;
    startServer(limits);

    RawClient slowHead(port);
    ASSERT_TRUE(slowHead.send("POST /ingest HTTP/1.1\r\n"));
    pause(60);
    RawClient slowBody(port);
    ASSERT_TRUE(slowBody.send(ingestHead(100) + "{"));
    pause(60);
    // A body well under way: far above the rate a body must keep.
    const QByteArray big = removalsBody(2 * 1024 * 1024);
    RawClient steady(port);
    ASSERT_TRUE(steady.send(ingestHead(big.size()) + big.left(big.size() - 10)));
    pause(60);

    // The slow head has sent least for its time: it goes first, without a reply. The newcomer keeps its
    // slot while its ingest runs.
    RawClient first(port);
    ASSERT_TRUE(first.send(post("/ingest", R"({"removals":["1"]})")));
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 1; }, 3000));
    EXPECT_EQ(slowHead.readAll(3000), QByteArray());
    EXPECT_TRUE(slowHead.ended());
    // The next newcomer displaces the slow body, which learns why.
    RawClient second(port);
    ASSERT_TRUE(second.send(post("/ingest", R"({"removals":["1","2"]})")));
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 2; }, 3000));
    EXPECT_EQ(slowBody.readAll(3000), timedOutReply);

    ASSERT_TRUE(steady.send(big.right(10)));
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 3; }, 5000));
    for (const auto& promise : pending)
        finish(promise, IngestResult{0, 0, 1});
    for (RawClient* client : {&first, &second, &steady})
        EXPECT_EQ(client->readAll(), ingestReply(0, 0, 1));
}

// When every slot holds an ingest awaiting its reply, a ping is still answered and an excess ingest hears
// that the endpoint is busy; an ingest whose head completes after a slot came free is served.
TEST_F(SyncServerTest, ExcessIngestIsAnsweredBusyWhilePingsAreServed)
{
    deferReplies = true;
    SyncLimits limits;
    limits.maxConnections = 2;
    limits.maxSpareConnections = 2;
    startServer(limits);

    RawClient a(port), b(port);
    ASSERT_TRUE(a.send(post("/ingest", R"({"removals":["a"]})")));
    ASSERT_TRUE(b.send(post("/ingest", R"({"removals":["b"]})")));
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 2; }, 3000));
    // Their ingests reach the handler in the order their requests completed.
    const qsizetype ofA = received[0].removals.value_or(QList<QString>()).value(0) == QLatin1String("a") ? 0 : 1;

    server->setWantsSync(true);
    EXPECT_EQ(exchange(pingRequest), pingReply(true));
    EXPECT_EQ(exchange("OPTIONS /ingest HTTP/1.1\r\n\r\n"), preflightReply);
    EXPECT_EQ(exchange(post("/ingest", R"({"removals":["2"]})")), busyReply);
    // A large body behind the busy head is not kept: the reply still comes, and whole.
    {
        RawClient large(port);
        ASSERT_TRUE(large.send(ingestHead(512 * 1024)));
        EXPECT_EQ(large.readAll(3000), busyReply);
    }

    // Taken while the slots were busy, its head completed once one was free: it is served.
    RawClient late(port);
    ASSERT_TRUE(late.send("POST /ingest HTTP/1.1\r\n"));
    pause(30);
    finish(pending[ofA], IngestResult{0, 0, 1});
    EXPECT_EQ(a.readAll(), ingestReply(0, 0, 1));
    ASSERT_TRUE(late.send("Content-Length: 2\r\n\r\n{}"));
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 3; }, 3000));
    finish(pending[2], IngestResult{});
    EXPECT_EQ(late.readAll(), ingestReply(0, 0, 0));
    finish(pending[1 - ofA], IngestResult{0, 0, 1});
    EXPECT_EQ(b.readAll(), ingestReply(0, 0, 1));
    EXPECT_EQ(received.size(), 3);
}

// A request answered before its body is in (413 for a body announced above the bound, 503 when every slot
// is taken, 403 for a web origin) is answered at once, while its client still sends: the client sends all
// it announced without a broken pipe, then reads the whole answer and a normal end of the stream, never
// a reset. That holds while more such clients drain at once than the drain bound allows.
TEST_F(SyncServerTest, AnAnswerGivenEarlyReachesAClientStillSendingWithoutAReset)
{
    deferReplies = true;
    SyncLimits limits;
    limits.maxContentLength = 8 * 1024 * 1024;
    limits.maxConnections = 1;
    limits.maxSpareConnections = 3;
    limits.maxDrainingConnections = 1;
    startServer(limits);
    // The one slot is held by an ingest that waits for its answer: further ingests are spares, told busy.
    RawClient holder(port);
    ASSERT_TRUE(holder.send(post("/ingest", R"({"removals":["1"]})")));
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 1; }, 3000));

    struct Case {
        const char* name;
        QByteArray head;
        qint64 bodyBytes;
        QByteArray reply;
    };
    const qint64 large = 6 * 1024 * 1024;
    const Case cases[] = {
        {"announced above the bound", ingestHead(limits.maxContentLength + 1), limits.maxContentLength + 1,
         tooLargeReply},
        {"every slot taken", ingestHead(large), large, busyReply},
        {"a web origin",
         "POST /ingest HTTP/1.1\r\nOrigin: https://evil.example\r\nContent-Length: " + QByteArray::number(large)
             + "\r\n\r\n",
         large, forbiddenReply},
    };
    // All at once, each sending from a thread of its own, a megabyte at a time.
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<std::thread> senders;
    std::vector<char> sentAll(std::size(cases), 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        clients.push_back(std::make_unique<RawClient>(port));
    for (size_t i = 0; i < std::size(cases); ++i) {
        senders.emplace_back([&, i] {
            const QByteArray chunk(1024 * 1024, 'x');
            bool ok = clients[i]->send(cases[i].head);
            for (qint64 sent = 0; ok && sent < cases[i].bodyBytes; sent += chunk.size())
                ok = clients[i]->send(
                    QByteArrayView(chunk).first(std::min<qint64>(chunk.size(), cases[i].bodyBytes - sent)));
            sentAll[i] = ok;
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(sentAll[i]) << "the client could not send all it announced";
        EXPECT_EQ(clients[i]->readAll(10'000), cases[i].reply);
        EXPECT_TRUE(clients[i]->ended());
        EXPECT_FALSE(clients[i]->reset());
    }
    EXPECT_EQ(pending.size(), 1);
    finish(pending[0], IngestResult{0, 0, 1});
    EXPECT_EQ(holder.readAll(), ingestReply(0, 0, 1));
}

// A client that sends its body at a steady pace while the endpoint's thread is busy elsewhere (here in an
// ingest handler that runs there) is not blamed for the bytes that wait unread meanwhile: neither the
// body's rate nor the request's deadline answers it 408 once the endpoint reads again.
TEST(SyncServerBusy, ASteadyClientIsNotAnswered408ForTheEndpointsOwnDelay)
{
    SyncLimits limits;
    limits.bodyGrace = milliseconds(100);
    limits.minBodyRate = 1024;
    limits.requestTimeout = milliseconds(400);
    std::mutex mutex;
    std::condition_variable changed;
    bool busy = false;
    bool released = false;
    SyncServer server(
        [&](std::shared_ptr<IngestParts> parts) {
            std::unique_lock lock(mutex);
            if (!released) {
                busy = true;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            }
            const int removals = int(parts->removals().value_or(QList<QString>()).size());
            return QtFuture::makeReadyFuture(SyncServer::IngestOutcome(IngestResult{0, 0, removals}));
        },
        limits);
    server.start(0);
    const quint16 port = server.port();

    // The steady client is under way before the endpoint gets busy.
    const QByteArray body = removalsBody(64 * 1024);
    constexpr int pieces = 16;
    const qsizetype piece = body.size() / pieces;
    RawClient steady(port);
    ASSERT_TRUE(steady.send(ingestHead(body.size()) + body.first(piece)));
    pause(50);
    RawClient other(port);
    ASSERT_TRUE(other.send(post("/ingest", R"({"removals":["1"]})")));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return busy; }));
    }
    // Well past the grace and the deadline while the endpoint does not read.
    for (int i = 1; i < pieces; ++i) {
        pause(50);
        ASSERT_TRUE(steady.send(i + 1 < pieces ? body.mid(i * piece, piece) : body.mid(i * piece)));
    }
    pause(200);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_EQ(steady.readAll(10'000), ingestReply(0, 0, 1));
    EXPECT_EQ(other.readAll(10'000), ingestReply(0, 0, 1));
}

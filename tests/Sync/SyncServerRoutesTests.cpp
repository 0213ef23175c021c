/*
 * Sends raw HTTP requests to a live sync server and compares the replies with the expected bytes,
 * so a changed header or body character shows up as a failure. Tests built on the fixture have
 * their payloads taken on the test's thread, where `received` and `pending` fill up. With
 * `deferReplies` set, an ingest stays open until the test settles its promise, which lets the test
 * choose the order and the outcome. The last two tests build servers of their own, because they
 * need a handler that does its work, throws or returns an empty future directly on the endpoint's
 * thread.
 */
#include "SyncServerFixture.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// One row of the route table. The request is kept as raw bytes rather than built from parts, so a
// row can hold a malformed request line, bytes that are not UTF-8 or contradictory headers.
struct RouteCase {
    const char* name;
    QByteArray request;
    QByteArray reply;
};

}   // namespace

TEST_F(SyncServerTest, EveryRouteRepliesByteForByte)
{
    startServer();
    // `port` is 0 until startServer() has run, so the server must be up before this line and the
    // table are built.
    const QByteArray hostLine = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // The Content-Length rows hang on how much of the body is read. With 0 followed by 2, the two
    // bytes {} are read and decode to an empty payload, hence counts of 0. With 2 followed by 0,
    // nothing is read, and an empty body is not JSON, hence 400. A missing, unreadable, negative
    // or out-of-range length ends in the same 400 even though {} follows the head.
    const RouteCase cases[] = {
        {"ping", "GET /ping HTTP/1.1\r\n" + hostLine + "Accept: */*\r\n\r\n", pingReply(false)},
        {"ping with a query", "GET /ping?x=1&y HTTP/1.1\r\n\r\n", pingReply(false)},
        {"lower-case method", "get /ping HTTP/1.1\r\n\r\n", pingReply(false)},
        {"mixed-case method", "gEt /ping HTTP/1.0\r\n\r\n", pingReply(false)},
        {"no protocol version", "GET /ping\r\n\r\n", pingReply(false)},
        {"path case matters", "GET /PING HTTP/1.1\r\n\r\n", notFoundReply},
        {"POST of /ping", post("/ping", "{}"), notFoundReply},
        {"HEAD of /ping", "HEAD /ping HTTP/1.1\r\n\r\n", notFoundReply},
        {"GET of /ingest", "GET /ingest HTTP/1.1\r\n\r\n", notFoundReply},
        {"DELETE of /ingest", "DELETE /ingest HTTP/1.1\r\n\r\n", notFoundReply},
        {"unknown path", "GET / HTTP/1.1\r\n\r\n", notFoundReply},
        {"ping below another path", "GET /api/ping HTTP/1.1\r\n\r\n", notFoundReply},
        {"OPTIONS of an unknown path", "OPTIONS /nowhere HTTP/1.1\r\nOrigin: https://evil.example\r\n\r\n",
         preflightReply},
        {"OPTIONS of /ingest", "OPTIONS /ingest HTTP/1.1\r\nAccess-Control-Request-Method: POST\r\n\r\n",
         preflightReply},
        {"lower-case options", "options * HTTP/1.1\r\n\r\n", preflightReply},
        {"one-piece request line", "GET\r\n\r\n", notFoundReply},
        {"double space in the request line", "GET  /ping HTTP/1.1\r\n\r\n", notFoundReply},
        {"empty head", "\r\n\r\n", notFoundReply},
        {"head that is not UTF-8", "GET /ping HTTP/1.1\r\nX: \xff\xfe\r\n\r\n", notFoundReply},
        {"empty payload", post("/ingest", "{}"), ingestReply(0, 0, 0)},
        {"ingest with a query", post("/ingest?from=ext", R"({"bookmarks":[{"id":"1"}],"removals":["2","3"]})"),
         ingestReply(1, 0, 2)},
        {"lower-case post", "post /ingest HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", ingestReply(0, 0, 0)},
        {"no Content-Length", "POST /ingest HTTP/1.1\r\n\r\n{}", badJsonReply},
        {"empty Content-Length", "POST /ingest HTTP/1.1\r\nContent-Length: \r\n\r\n{}", badJsonReply},
        {"unreadable Content-Length", "POST /ingest HTTP/1.1\r\nContent-Length: two\r\n\r\n{}", badJsonReply},
        {"negative Content-Length", "POST /ingest HTTP/1.1\r\nContent-Length: -2\r\n\r\n{}", badJsonReply},
        {"Content-Length out of range", "POST /ingest HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n{}",
         badJsonReply},
        {"Content-Length with a plus", "POST /ingest HTTP/1.1\r\nContent-Length: +2\r\n\r\n{}", ingestReply(0, 0, 0)},
        {"Content-Length name in any case, value padded", "POST /ingest HTTP/1.1\r\ncontent-LENGTH :\t 2 \r\n\r\n{}",
         ingestReply(0, 0, 0)},
        {"the later Content-Length counts", "POST /ingest HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 2\r\n\r\n{}",
         ingestReply(0, 0, 0)},
        {"the later Content-Length counts, even when zero",
         "POST /ingest HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 0\r\n\r\n{}", badJsonReply},
        {"chunked body is not read", "POST /ingest HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         badJsonReply},
        {"body that is not JSON", post("/ingest", "hello"), badJsonReply},
        {"post without id", post("/ingest", R"({"bookmarks":[{"id":"1"},{"text":"no id"}]})"), badJsonReply},
        {"count given as text", post("/ingest", R"({"bookmarks":[{"id":"1","likes":"12"}]})"), badJsonReply},
    };
    // One server answers all rows, so `received` adds up over the whole table. A new row whose
    // payload decodes must also raise the count checked after the loop.
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(c.request), c.reply);
    }
    // Only the six payloads that decoded reached the handler, and were taken on the test's thread.
    EXPECT_EQ(received.size(), 6);
    // The fixture appends a thread for each payload it appends to `received`, so this covers the
    // same six: the empty payload, the ingest with a query, the lower-case post, the length with a
    // plus, the padded length and the later length of 2.
    for (QThread* thread : handlerThreads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST_F(SyncServerTest, RefusedPayloadsNeverReachTheHandler)
{
    startServer();
    // One bad entry refuses the whole payload: the valid post ahead of it is not handed over
    // either.
    EXPECT_EQ(exchange(post("/ingest", R"({"bookmarks":[{"id":"1","text":"fine"},{"url":"no id"}]})")), badJsonReply);
    EXPECT_EQ(exchange(post("/ingest", R"({"removals":["1",null]})")), badJsonReply);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(exchange(post("/ingest", R"({"bookmarks":[{"id":"1","text":"fine"}]})")), ingestReply(1, 0, 0));
    // An assertion that stops the test, since received[0] below would read past the end of an
    // empty list.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].bookmarks->at(0).text, QStringLiteral("fine"));
}

TEST_F(SyncServerTest, SyncFlagIsReportedOnceByTheNextPing)
{
    startServer();
    const QByteArray ping = "GET /ping HTTP/1.1\r\n\r\n";
    EXPECT_EQ(exchange(ping), pingReply(false));
    server->setWantsSync(true);
    EXPECT_EQ(exchange(ping), pingReply(true));
    EXPECT_EQ(exchange(ping), pingReply(false));
    // Raising it twice before a ping still gives one true.
    server->setWantsSync(true);
    server->setWantsSync(true);
    EXPECT_EQ(exchange(ping), pingReply(true));
    EXPECT_EQ(exchange(ping), pingReply(false));
    // Asks the server itself as well, so the flag is known to be cleared there and not just
    // missing from the reply.
    EXPECT_FALSE(server->wantsSync());
    // A preflight or another route leaves the flag alone.
    server->setWantsSync(true);
    // Neither request counts as a ping: OPTIONS gets the preflight reply whatever its path, and
    // the trailing slash makes /ping/ an unknown path. The flag raised above must therefore still
    // be there for the real ping that follows.
    EXPECT_EQ(exchange("OPTIONS /ping HTTP/1.1\r\n\r\n"), preflightReply);
    EXPECT_EQ(exchange("GET /ping/ HTTP/1.1\r\n\r\n"), notFoundReply);
    EXPECT_EQ(exchange(ping), pingReply(true));
}

TEST_F(SyncServerTest, PingsAreAnsweredWhileAnIngestIsStillRunning)
{
    deferReplies = true;
    startServer();
    RawClient ingest(port);
    ASSERT_TRUE(ingest.send(post("/ingest", R"({"bookmarks":[{"id":"1"},{"id":"2"}],"removals":["3"]})")));
    // Waiting here fixes the indices: the first ingest is pending[0] before the second is sent.
    // Without it the two could arrive in either order, and the finishes below might answer the
    // wrong client.
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 1; }));

    server->setWantsSync(true);
    EXPECT_EQ(exchange("GET /ping HTTP/1.1\r\n\r\n"), pingReply(true));
    RawClient second(port);
    ASSERT_TRUE(second.send(post("/ingest", "{}")));
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 2; }));
    EXPECT_EQ(ingest.read(50), QByteArray());   // still waiting for its ingest
    EXPECT_FALSE(ingest.ended());

    // Answered in the order the ingests finish, not the order they came in.
    finish(pending[1], IngestResult{0, 0, 0});
    EXPECT_EQ(second.readAll(), ingestReply(0, 0, 0));
    // The 7 updates occur nowhere in the request, so the reply can match only if its counts come
    // from the handler's outcome rather than from the payload.
    finish(pending[0], IngestResult{2, 7, 1});
    EXPECT_EQ(ingest.readAll(), ingestReply(2, 7, 1));
    EXPECT_TRUE(ingest.ended());
    EXPECT_FALSE(ingest.reset());
}

TEST_F(SyncServerTest, StoreFailureIsNotAnsweredAsSuccess)
{
    deferReplies = true;
    startServer();
    {
        RawClient client(port);
        ASSERT_TRUE(client.send(post("/ingest", R"({"bookmarks":[{"id":"1"}]})")));
        ASSERT_TRUE(waitUntil([&] { return pending.size() == 1; }));
        // An outcome without a result stands for a failed store; it is a finished answer, unlike
        // the dropped promise below.
        finish(pending[0], std::nullopt);
        EXPECT_EQ(client.readAll(), storeFailedReply);
    }
    {
        // A handler that drops its promise unfinished cancels the future: no success either.
        RawClient client(port);
        ASSERT_TRUE(client.send(post("/ingest", "{}")));
        // The finished promise of the first block is still in the list, so this ingest is the
        // second entry, at index 1.
        ASSERT_TRUE(waitUntil([&] { return pending.size() == 2; }));
        // The list holds the last reference, so this destroys the QPromise, and a QPromise
        // destroyed before it is finished cancels its future. The emptied entry stays in the list.
        pending[1].reset();
        EXPECT_EQ(client.readAll(), storeFailedReply);
    }
}

// The reply goes out from the thread that finishes the answer: the main thread, busy with a frame,
// does not hold it back.
TEST_F(SyncServerTest, AnAnswerFinishedOnAnotherThreadIsRepliedWithoutTheMainThread)
{
    deferReplies = true;
    startServer();
    struct Case {
        const char* name;
        // Runs on a thread other than the main one and must leave the promise finished, since the
        // client waits for the reply.
        std::function<void(const std::shared_ptr<QPromise<Outcome>>&)> settle;
        QByteArray reply;
    };
    const QList<Case> cases = {
        {"counts",
         [](const auto& promise) {
             finish(promise, IngestResult{3, 1, 2});
         },
         ingestReply(3, 1, 2)},
        {"store failed", [](const auto& promise) { finish(promise, std::nullopt); }, storeFailedReply},
        {"dropped unfinished",
         [](const auto& promise) {
             // A const reference cannot release the promise, so cancelling and then finishing
             // without a result brings about the state that destroying it would.
             promise->future().cancel();
             promise->finish();
         },
         storeFailedReply},
    };
    for (const Case& c : cases) {
        // Starts each round from an empty list, so a size of 1 means that this round's payload has
        // arrived.
        pending.clear();
        RawClient client(port);
        ASSERT_TRUE(client.send(post("/ingest", R"({"bookmarks":[{"id":"1"}]})"))) << c.name;
        ASSERT_TRUE(waitUntil([&] { return pending.size() == 1; })) << c.name;
        // takeFirst() runs on the test's thread before the new one starts, so `pending` is not
        // shared between threads. The promise moves into the lambda, while `c` is held by
        // reference, which the join below keeps valid.
        std::thread elsewhere([&, promise = pending.takeFirst()] { c.settle(promise); });
        elsewhere.join();
        EXPECT_EQ(client.readAllWithoutEvents(), c.reply) << c.name;
        EXPECT_TRUE(client.ended()) << c.name;
    }
}

// The handler is given each payload on the endpoint's own thread, and its answer is replied while the
// main thread runs nothing at all; it is never called on the main thread.
TEST(SyncServer, AnEndpointThreadHandlerTakesPayloadsWithoutTheMainThread)
{
    // The handler uses these four variables by reference from the endpoint's thread, hence the
    // atomics and the mutex. They are declared before the server so that they are destroyed after
    // it.
    std::atomic<int> mainCalls{0};
    std::mutex mutex;
    QList<const QThread*> threads;
    std::atomic<int> turn{0};
    SyncServer server([&](std::shared_ptr<IngestParts> parts) -> QFuture<SyncServer::IngestOutcome> {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++mainCalls;
        {
            const std::lock_guard lock(mutex);
            threads.append(QThread::currentThread());
        }
        const int posts = int(parts->postCount());
        // Each call takes the next way of answering: at once, later from another thread, then by
        // throwing. The order matches `replies` below, because each reply is read before the next
        // request is sent.
        switch (turn++) {
        case 0:
            return QtFuture::makeReadyFuture(SyncServer::IngestOutcome(IngestResult{posts, 0, 0}));
        case 1: {
            // Answered later, from another thread.
            auto promise = std::make_shared<QPromise<SyncServer::IngestOutcome>>();
            promise->start();
            // The detached thread has its own copies of the promise pointer and the count, so it
            // does not depend on the handler's locals, which are gone by the time it wakes.
            std::thread([promise, posts] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                promise->addResult(IngestResult{posts, 1, 0});
                promise->finish();
            }).detach();
            return promise->future();
        }
        default:
            throw std::runtime_error("refused");
        }
    });
    server.start(0);
    // Each request carries two posts, so postCount() gives 2 inserted in the first two replies;
    // the 1 updated marks the answer from the detached thread.
    const QList<QByteArray> replies = {ingestReply(2, 0, 0), ingestReply(2, 1, 0), storeFailedReply};
    for (const QByteArray& reply : replies) {
        RawClient client(server.port());
        ASSERT_TRUE(client.send(post("/ingest", R"({"bookmarks":[{"id":"1"},{"id":"2"}]})")));
        EXPECT_EQ(client.readAllWithoutEvents(), reply);
    }
    EXPECT_EQ(mainCalls, 0);
    const std::lock_guard lock(mutex);
    // Three requests must leave exactly three entries, each the server's own thread, so a repeated
    // or skipped handler call fails here too.
    EXPECT_EQ(threads, (QList<const QThread*>(3, server.serverThread())));
}

TEST(SyncServer, HandlerThatThrowsOrReturnsNoFutureCountsAsStoreFailure)
{
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    SyncServer throwing(
        [](std::shared_ptr<IngestParts>) -> QFuture<SyncServer::IngestOutcome> { throw std::runtime_error("x"); });
    throwing.start(0);
    EXPECT_EQ(RawClient::exchange(throwing.port(), post("/ingest", "{}")), storeFailedReply);

    // A default-constructed QFuture has no promise behind it and counts as cancelled, so no result
    // can ever arrive; the client must still get a reply instead of waiting.
    SyncServer empty([](std::shared_ptr<IngestParts>) { return QFuture<SyncServer::IngestOutcome>(); });
    empty.start(0);
    EXPECT_EQ(RawClient::exchange(empty.port(), post("/ingest", "{}")), storeFailedReply);
}

/*
 * Checks an HTTP client that talks to the local machine and nowhere else, and whose result is
 * either the body of a 200 answer or nullopt. Refused addresses, error statuses, redirects,
 * timeouts and oversized bodies all end in that same nullopt, so callers have a single failure
 * case to handle. Requests go to a local test server through await(), which blocks the test until
 * the future is done. The server's request records show what was really sent.
 */
#include "Platform/LoopbackHttp.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {
namespace {

using test::TestHttpServer;

// Waits on a worker thread, as the callers do.
std::optional<QByteArray> await(const std::function<QFuture<std::optional<QByteArray>>()>& send)
{
    // The outer result() blocks the test thread, so a request must complete without that thread's
    // event loop. It also keeps `send` and its captures alive until the worker is done with them.
    return QtConcurrent::run([&] { return send().result(); }).result();
}

TEST(LoopbackHttp, AcceptsOnlyLoopbackAddresses)
{
    // The whole 127.x.x.x range counts, host names are compared without regard to case, and a name
    // that merely starts with "localhost" does not pass. The scheme matters too: ftp is refused
    // even on 127.0.0.1.
    const struct {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:11434", true},
        {"http://127.8.9.10/api", true},
        {"http://localhost:11544/health", true},
        {"http://LOCALHOST:1", true},
        {"http://[::1]:8080", true},
        {"https://127.0.0.1", true},
        {"http://192.168.1.20:11434", false},
        {"http://10.0.0.1", false},
        {"http://example.com", false},
        {"http://localhost.example.com", false},
        {"http://[::2]:8080", false},
        {"ftp://127.0.0.1/file", false},
        {"file:///tmp/x", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoopbackHttp::isLoopback(QUrl(QString::fromLatin1(c.url))), c.loopback) << c.url;
}

TEST(LoopbackHttp, AppendsBelowTheBasePath)
{
    EXPECT_EQ(LoopbackHttp::appendingPath(QUrl("http://127.0.0.1:11434"), "api/tags").toString(),
              "http://127.0.0.1:11434/api/tags");
    // A trailing slash on the base must not be doubled. Without one, as in "/v1" below, the last
    // segment must be kept, where ordinary relative URL resolution would replace it and give
    // "/chat".
    EXPECT_EQ(LoopbackHttp::appendingPath(QUrl("http://127.0.0.1:9/ollama/"), "api/chat").toString(),
              "http://127.0.0.1:9/ollama/api/chat");
    EXPECT_EQ(LoopbackHttp::appendingPath(QUrl("http://127.0.0.1:9/v1"), "chat").toString(),
              "http://127.0.0.1:9/v1/chat");
}

TEST(LoopbackHttp, GivesTheBodyOfAStatus200AnswerOnly)
{
    TestHttpServer server;
    server.setBody("/ok", "hello");
    server.setBody("/error", "oops", 500);
    server.setBody("/empty", "");
    server.setRedirect("/moved", server.url("/ok"));
    LoopbackHttp http;

    EXPECT_EQ(await([&] { return http.get(QUrl(server.url("/ok")), 2000); }), QByteArray("hello"));
    // An empty body is still an answer: the optional holds an empty array and is not nullopt.
    EXPECT_EQ(await([&] { return http.get(QUrl(server.url("/empty")), 2000); }), QByteArray(""));
    EXPECT_EQ(await([&] { return http.get(QUrl(server.url("/error")), 2000); }), std::nullopt);
    EXPECT_EQ(await([&] { return http.get(QUrl(server.url("/missing")), 2000); }), std::nullopt);
    // A redirect is never followed: it could lead off the machine.
    EXPECT_EQ(await([&] { return http.get(QUrl(server.url("/moved")), 2000); }), std::nullopt);
    // The one request is the direct one at the top. A followed redirect would have made it two.
    EXPECT_EQ(server.requestCount("/ok"), 1);
}

TEST(LoopbackHttp, PostsCompactJson)
{
    LoopbackHttp http;
    TestHttpServer server;
    server.setBody("/chat", R"({"done":true})");
    const QJsonObject body{{"model", "local"}, {"temperature", 0.1}, {"messages", QJsonArray{}}};

    const auto reply = await([&] { return http.postJson(QUrl(server.url("/chat")), body, 2000); });

    EXPECT_EQ(reply, QByteArray(R"({"done":true})"));
    ASSERT_EQ(server.requests().size(), 1);
    const TestHttpServer::Request request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    // The bytes can be compared because QJsonObject keeps its keys sorted, so the same object
    // gives the same text.
    EXPECT_EQ(request.body, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

TEST(LoopbackHttp, SendsNothingOffTheLoopback)
{
    LoopbackHttp http;
    // Unroutable documentation addresses: a request would hang until the time limit, not fail at once.
    const auto reply = await([&] { return http.get(QUrl("http://192.0.2.1:11434/api/tags"), 60000); });
    EXPECT_EQ(reply, std::nullopt);
    // Posting is checked separately, since the address rule has to hold for both kinds of request.
    const auto posted = await([&] { return http.postJson(QUrl("http://192.0.2.1/api/chat"), QJsonObject{}, 60000); });
    EXPECT_EQ(posted, std::nullopt);
}

TEST(LoopbackHttp, AbortsWhenTheTimeLimitRunsOut)
{
    LoopbackHttp http;
    TestHttpServer server;
    // "/slow" never answers and "/late" answers after 1500 ms, well past its limit of 300 ms, so
    // it is the client's own clock that must end both requests.
    TestHttpServer::Response hang;
    hang.hang = true;
    server.setResponse("/slow", hang);
    TestHttpServer::Response late;
    late.body = "late";
    late.delayMs = 1500;
    server.setResponse("/late", late);

    EXPECT_EQ(await([&] { return http.get(QUrl(server.url("/slow")), 200); }), std::nullopt);
    // The limit covers the whole answer, not only the silence before it.
    EXPECT_EQ(await([&] { return http.get(QUrl(server.url("/late")), 300); }), std::nullopt);
}

TEST(LoopbackHttp, RefusesABodyOverTheLimit)
{
    LoopbackHttp http;
    TestHttpServer server;
    // The limit is inclusive: a body of exactly maxBodyBytes arrives whole, and one byte more
    // turns the result into nullopt instead of a shortened body.
    server.setBody("/big", QByteArray(LoopbackHttp::maxBodyBytes + 1, 'x'));
    server.setBody("/full", QByteArray(LoopbackHttp::maxBodyBytes, 'x'));

    EXPECT_EQ(await([&] { return http.get(QUrl(server.url("/big")), 5000); }), std::nullopt);
    const auto full = await([&] { return http.get(QUrl(server.url("/full")), 5000); });
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), LoopbackHttp::maxBodyBytes);
}

TEST(LoopbackHttp, IgnoresTheApplicationProxy)
{
    TestHttpServer server;
    server.setBody("/health", "{}");
    // The application proxy is shared by the whole process, so the old one is kept and put back
    // for the tests that follow.
    const QNetworkProxy previous = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 9));
    LoopbackHttp http;   // a fresh client, so its manager is made while the proxy is set

    const auto reply = await([&] { return http.get(QUrl(server.url("/health")), 2000); });

    QNetworkProxy::setApplicationProxy(previous);
    EXPECT_EQ(reply, QByteArray("{}"));
}

TEST(LoopbackHttp, FinishesRequestsInFlightWhenDestroyed)
{
    TestHttpServer server;
    TestHttpServer::Response hang;
    hang.hang = true;
    server.setResponse("/slow", hang);
    // Held by pointer so that the client can be destroyed while the request is open.
    auto http = std::make_unique<LoopbackHttp>();
    QFuture<std::optional<QByteArray>> pending = http->get(QUrl(server.url("/slow")), 60000);
    // Destruction has to wait until the server has seen the request, or nothing would be in flight
    // yet.
    while (server.requestCount("/slow") == 0)
        QThread::msleep(5);

    http.reset();

    // Must come before result(), which would block on a future that the destructor had left
    // unfinished.
    ASSERT_TRUE(pending.isFinished());
    EXPECT_EQ(pending.result(), std::nullopt);
}

}   // namespace
}   // namespace tallowpin

#pragma once

#include "RawClient.h"

#include "Platform/Delivery.h"
#include "Sync/SyncServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPromise>
#include <QThread>

#include <functional>
#include <limits>
#include <memory>

namespace tallowpin::test {

// The exact bytes of a reply, written out independently of the server's own code.
inline QByteArray expectedReply(const char* status, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray(status)
        + "\r\n"
          "Content-Type: application/json\r\n"
          "Content-Length: "
        + QByteArray::number(body.size())
        + "\r\n"
          "Access-Control-Allow-Origin: *\r\n"
          "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
          "Access-Control-Allow-Headers: Content-Type\r\n"
          "Connection: close\r\n"
          "\r\n"
        + body;
}

inline QByteArray pingReply(bool wantsSync)
{
    return expectedReply("200 OK",
                         wantsSync ? R"({"ok":true,"app":"Tallowpin","wantsSync":true})"
                                   : R"({"ok":true,"app":"Tallowpin","wantsSync":false})");
}

inline QByteArray ingestReply(int inserted, int updated, int removed)
{
    return expectedReply("200 OK",
                         R"({"ok":true,"inserted":)" + QByteArray::number(inserted) + R"(,"updated":)"
                             + QByteArray::number(updated) + R"(,"removed":)" + QByteArray::number(removed) + "}");
}

inline const QByteArray notFoundReply = expectedReply("404 Not Found", R"({"ok":false})");
inline const QByteArray badJsonReply = expectedReply("400 Bad Request", R"({"ok":false,"error":"bad json"})");
inline const QByteArray preflightReply = expectedReply("204 No Content", "");
inline const QByteArray forbiddenReply = expectedReply("403 Forbidden", R"({"ok":false})");
inline const QByteArray storeFailedReply =
    expectedReply("500 Internal Server Error", R"({"ok":false,"error":"store failed"})");
inline const QByteArray tooLargeReply = expectedReply("413 Payload Too Large", R"({"ok":false,"error":"too large"})");
inline const QByteArray timedOutReply = expectedReply("408 Request Timeout", R"({"ok":false,"error":"timeout"})");
// The one reply with a header beyond the usual seven: Retry-After, just before the blank line.
inline const QByteArray busyReply = "HTTP/1.1 503 Service Unavailable\r\n"
                                    "Content-Type: application/json\r\n"
                                    "Content-Length: 27\r\n"
                                    "Access-Control-Allow-Origin: *\r\n"
                                    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                                    "Access-Control-Allow-Headers: Content-Type\r\n"
                                    "Connection: close\r\n"
                                    "Retry-After: 1\r\n"
                                    "\r\n"
                                    R"({"ok":false,"error":"busy"})";

inline QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "POST " + path + " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// A server on an ephemeral port whose ingest handler records every payload on the test's thread. By
// default it answers at once with the number of posts as inserted and the number of removals as removed;
// with `deferReplies` it keeps the promise for the test to finish.
class SyncServerTest : public ::testing::Test {
protected:
    using Outcome = SyncServer::IngestOutcome;

    void TearDown() override
    {
        server.reset();
        onEndpoint.reset();
    }

    void startServer(const SyncLimits& limits = {})
    {
        limits_ = limits;
        // The handler runs on the endpoint's thread. The payload is taken on the test's thread, and the
        // answer goes back to the endpoint's from whichever thread finishes it.
        server = std::make_unique<SyncServer>(
            [this](std::shared_ptr<IngestParts> parts) {
                if (!onEndpoint)
                    onEndpoint = std::make_unique<QObject>();
                auto answer = std::make_shared<QPromise<Outcome>>();
                answer->start();
                onMainThread(&onTestThread, [this, parts, answer, endpoint = onEndpoint.get()] {
                    after(endpoint, take(*parts)).next([answer](const Outcome& outcome) { finish(answer, outcome); });
                });
                return answer->future();
            },
            limits);
        if (decodeHook)
            server->setIngestDecodeHook(decodeHook);
        server->start(0);
        port = server->port();
        ASSERT_NE(port, 0);
    }

    // With `takeParts`, the payload of a body of the parted size goes to handleParts; any other is taken
    // whole.
    QFuture<Outcome> take(IngestParts& parts)
    {
        if (takeParts && lastBodyBytes >= limits_.partedBodyBytes)
            return handleParts(parts);
        IngestPayload payload;
        payload.removals = parts.removals();
        if (parts.hasBookmarks())
            payload.bookmarks.emplace();
        while (!parts.atEnd())
            *payload.bookmarks += parts.next(std::numeric_limits<qsizetype>::max());
        return handle(payload);
    }

    QFuture<Outcome> handle(const IngestPayload& payload)
    {
        received.append(payload);
        handlerThreads.append(QThread::currentThread());
        if (deferReplies) {
            auto promise = std::make_shared<QPromise<Outcome>>();
            promise->start();
            pending.append(promise);
            return promise->future();
        }
        return QtFuture::makeReadyFuture(
            Outcome(IngestResult{int(payload.bookmarks.value_or(QList<IngestBookmark>()).size()), 0,
                                 int(payload.removals.value_or(QList<QString>()).size())}));
    }

    // A payload in parts: taken `partSize` posts at a time and then handled as the whole payload would be.
    QFuture<Outcome> handleParts(IngestParts& parts)
    {
        IngestPayload payload;
        payload.removals = parts.removals();
        if (parts.hasBookmarks())
            payload.bookmarks.emplace();
        QList<qsizetype> sizes;
        while (!parts.atEnd()) {
            const QList<IngestBookmark> part = parts.next(partSize);
            sizes.append(part.size());
            *payload.bookmarks += part;
        }
        partSizes.append(sizes);
        return handle(payload);
    }

    static void finish(const std::shared_ptr<QPromise<Outcome>>& promise, const Outcome& outcome)
    {
        promise->addResult(outcome);
        promise->finish();
    }

    QByteArray exchange(QByteArrayView request)
    {
        const qsizetype head = request.indexOf("\r\n\r\n");
        lastBodyBytes = head < 0 ? 0 : request.size() - head - 4;
        return RawClient::exchange(port, request);
    }

    QObject onTestThread;
    std::unique_ptr<QObject> onEndpoint;   // made on the endpoint's thread, by the handler
    std::unique_ptr<SyncServer> server;
    quint16 port = 0;
    bool deferReplies = false;
    std::function<void()> decodeHook;   // set before startServer
    bool takeParts = false;             // large bodies sent with exchange() go to handleParts
    qsizetype lastBodyBytes = 0;        // of the last request sent with exchange()
    SyncLimits limits_;
    qsizetype partSize = 2;
    QList<QList<qsizetype>> partSizes;   // of each payload handed over in parts
    QList<IngestPayload> received;
    QList<QThread*> handlerThreads;
    QList<std::shared_ptr<QPromise<Outcome>>> pending;
};

}   // namespace tallowpin::test

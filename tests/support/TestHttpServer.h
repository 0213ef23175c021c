#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>

class QThread;

namespace tallowpin::test {

// A small HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for tests. It runs on a thread of its own,
// so code under test may block while talking to it. Each path (with its query) gets a canned answer;
// an unknown path answers 404 with an empty body. It counts requests per path and the TCP connections
// open at once, and keeps connections alive between requests like a real server. A HEAD request gets the
// head of the answer (its Content-Length included) without the body; an answer set for one method
// (setResponse with a method) wins over the one set for every method.
class TestHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;   // besides Content-Length and Connection
        int delayMs = 0;                                    // wait this long before answering
        bool hang = false;                                  // never answer (the connection stays open)
        qint64 dropAfterBytes = -1;                         // announce the whole body, send this many bytes, then close
        int dripMs = 0;                                     // send the body one byte at a time, this long apart
        bool omitLength = false;   // no Content-Length: the body ends when the connection closes
        qint64 chunkBytes = 0;     // with chunkMs: send the body this many bytes at a time...
        int chunkMs = 0;           // ...this long apart (a throttled body)
    };

    struct Request {
        QByteArray method;
        QString path;                            // the request target: path and query as sent
        QHash<QByteArray, QByteArray> headers;   // names in lower case
        QByteArray body;
        int connection = 0;   // which connection it came on, counting from 1
    };

    TestHttpServer();
    ~TestHttpServer();

    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool isListening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    QString url(const QString& path) const;

    void setResponse(const QString& path, const Response& response);
    // The answer to `method` ("GET", "HEAD", ...) requests for `path` only; queued answers still come first.
    void setResponse(const QByteArray& method, const QString& path, const Response& response);
    // Answers the next requests to `path` with these, one each, in order; then the set response again.
    void queueResponses(const QString& path, const QList<Response>& responses);
    void setBody(const QString& path, const QByteArray& body, int status = 200);
    void setRedirect(const QString& path, const QString& location, int status = 302);

    int requestCount(const QString& path) const;
    int totalRequests() const;
    QList<Request> requests() const;
    int openConnections() const;
    int peakConnections() const;
    int totalConnections() const;
    void resetCounters();

    // Used by the server's thread.
    std::optional<Response> responseFor(const QString& path);
    std::optional<Response> responseFor(const QByteArray& method, const QString& path);
    void recordRequest(const Request& request);
    int connectionOpened();
    void connectionClosed();

private:
    class Listener;

    QThread* thread_ = nullptr;
    Listener* listener_ = nullptr;
    quint16 port_ = 0;

    mutable std::mutex mutex_;
    QHash<QString, Response> responses_;
    QHash<QPair<QByteArray, QString>, Response> methodResponses_;
    QHash<QString, QList<Response>> queued_;
    QHash<QString, int> counts_;
    QList<Request> requests_;
    int open_ = 0;
    int peak_ = 0;
    int connections_ = 0;
};

}   // namespace tallowpin::test

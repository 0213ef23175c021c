#pragma once

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

class QThread;

namespace tallowpin {

// The one JSON-over-HTTP client for the local model servers. Every request goes to the loopback address
// only (127.0.0.0/8, ::1 or "localhost"), never through a proxy and never along a redirect, so posts and
// images stay on this machine. All requests run on one network thread of its own with one
// QNetworkAccessManager; each call returns at once with a future that always finishes.
//
// Worker threads may wait for the futures (`future.result()`); the main thread must not, it continues
// with `deliver(future, context, ...)` instead (see Delivery).
class LoopbackHttp {
public:
    // Largest reply body accepted; a longer one counts as a failure.
    static constexpr qint64 maxBodyBytes = 1024 * 1024;

    LoopbackHttp();
    // Abandons every request in flight (their futures finish with nothing) and stops the thread.
    ~LoopbackHttp();

    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    // The body of a status-200 answer; nothing for an address off the loopback (nothing is sent), a
    // transport error, any other status, a body over `maxBodyBytes`, or no complete answer within
    // `timeoutMs` (a total limit: the request is aborted when it runs out).
    QFuture<std::optional<QByteArray>> get(const QUrl& url, int timeoutMs);
    // The same for a POST of `body` as compact JSON with "Content-Type: application/json".
    QFuture<std::optional<QByteArray>> postJson(const QUrl& url, const QJsonObject& body, int timeoutMs);

    // How one exchange ended, for callers that tell a server that is not there from one that answered no.
    struct Exchange {
        enum class Status {
            ok,            // status 200; `body` holds the answer
            notLoopback,   // the address is off the loopback; nothing was sent
            refused,       // no listener at the address
            timedOut,      // no complete answer within the time limit
            transport,     // any other network error, before an answer or during it (`httpStatus` 200 then)
            httpStatus,    // the server answered with another status (`httpStatus`)
            tooLong,       // the body exceeded `maxBodyBytes`
            abandoned,     // the client shut down first
        };
        Status status = Status::abandoned;
        int httpStatus = 0;
        QByteArray body;
        QString errorText;   // the network layer's description, when there is one

        bool ok() const { return status == Status::ok; }
    };

    // The same requests as get() and postJson(), telling how they ended.
    QFuture<Exchange> getExchange(const QUrl& url, int timeoutMs);
    QFuture<Exchange> postJsonExchange(const QUrl& url, const QJsonObject& body, int timeoutMs);

    // True for an http or https URL whose host is "localhost", an address in 127.0.0.0/8 or ::1.
    static bool isLoopback(const QUrl& url);
    // `base` with the relative path `path` ("api/tags") appended below its own path.
    static QUrl appendingPath(const QUrl& base, const QString& path);

    // Answers every running request as abandoned and lets the network manager go; later requests end
    // as abandoned at once. For a client that outlives the application object: its network manager
    // must go with the application, whose event loop its own thread would otherwise post into.
    void endNetworking();

private:
    class Worker;

    template <typename Result, typename Map>
    QFuture<Result> send(const QUrl& url, std::optional<QByteArray> postBody, int timeoutMs, Map map);

    QThread* thread_ = nullptr;
    Worker* worker_ = nullptr;
};

}   // namespace tallowpin

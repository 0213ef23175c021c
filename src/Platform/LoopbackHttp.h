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
// with `future.then(context, ...)` instead.
class LoopbackHttp {
public:
    // Largest reply body accepted; a longer one counts as a failure.
    static constexpr qint64 maxBodyBytes = 1024 * 1024;

    // The process-wide client, created on first use and kept for the life of the process.
    static LoopbackHttp& shared();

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

    // True for an http or https URL whose host is "localhost", an address in 127.0.0.0/8 or ::1.
    static bool isLoopback(const QUrl& url);
    // `base` with the relative path `path` ("api/tags") appended below its own path.
    static QUrl appendingPath(const QUrl& base, const QString& path);

private:
    class Worker;

    QFuture<std::optional<QByteArray>> send(const QUrl& url, std::optional<QByteArray> postBody, int timeoutMs);

    QThread* thread_ = nullptr;
    Worker* worker_ = nullptr;
};

} // namespace tallowpin

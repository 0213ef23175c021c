/*
 * Carries HTTP requests to servers on this machine and turns the way each one ends into a value in
 * a future. The calling thread checks the address, wraps a promise in a callback and queues the
 * request to a worker object on the network thread. There the worker starts the reply, gathers its
 * body under a time and a size limit, and hands the classified outcome to the callback. A map ties
 * each running reply to its callback; whoever takes the entry out answers it, which is how a
 * normal end and a shutdown avoid answering twice.
 */
#include "Platform/LoopbackHttp.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <unordered_map>

namespace tallowpin {

namespace {

using Exchange = LoopbackHttp::Exchange;
using Finish = std::function<void(Exchange)>;

Exchange ended(Exchange::Status status, QString errorText = {})
{
    Exchange exchange;
    exchange.status = status;
    exchange.errorText = std::move(errorText);
    return exchange;
}

}   // namespace

// Lives on the network thread; every member is touched only there.
class LoopbackHttp::Worker : public QObject {
public:
    void send(const QUrl& url, const std::optional<QByteArray>& postBody, int timeoutMs, const Finish& finish)
    {
        // A request queued before the shutdown but run after it still needs an answer, and the
        // manager must not be created again.
        if (stopped_) {
            finish(ended(Exchange::Status::abandoned));
            return;
        }
        QNetworkRequest request(url);
        // A redirect is not followed but ends as an answer of its own, so a 302 reaches outcome()
        // as httpStatus 302. Following it could carry the request to another host after
        // isLoopback() had passed the first one.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = nullptr;
        if (postBody) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            reply = manager().post(request, *postBody);
        } else {
            reply = manager().get(request);
        }
        replies_.emplace(reply, finish);

        // Shared by the handlers below, which outlive this call. The two flags record why the
        // reply was aborted, since abort() by itself ends it with the same cancel error in both
        // cases.
        auto body = std::make_shared<QByteArray>();
        auto tooLong = std::make_shared<bool>(false);
        auto timedOut = std::make_shared<bool>(false);
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
            *timedOut = true;
            reply->abort();
        });
        // A limit of zero or less becomes 1 ms. The timer is a child of the reply and goes with
        // it.
        timer->start(std::max(1, timeoutMs));

        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLong] {
            if (*tooLong)
                return;
            // Checked before reading, so the buffer stays within the limit: with 1,000,000 bytes
            // held and 60,000 waiting, 1,060,000 is over 1,048,576 and the reply is aborted. A
            // body of exactly the limit passes.
            if (body->size() + reply->bytesAvailable() > LoopbackHttp::maxBodyBytes) {
                *tooLong = true;
                reply->abort();
                return;
            }
            body->append(reply->readAll());
        });
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLong, timedOut] {
            const auto found = replies_.find(reply);
            if (found == replies_.end())
                return;   // already answered by shutdown()
            // The callback is taken out and its entry erased before it runs, so it cannot be
            // called again for this reply. The reply is the sender of the signal being handled,
            // hence deleteLater() instead of delete.
            const Finish done = found->second;
            replies_.erase(found);
            reply->deleteLater();
            done(outcome(*reply, *body, *tooLong, *timedOut));
        });
    }

    void shutdown()
    {
        stopped_ = true;
        // The map is emptied before the loop because abort() emits finished() at once. The handler
        // would otherwise find its entry, erase it and answer with a transport error ahead of the
        // abandoned one below.
        const std::unordered_map<QNetworkReply*, Finish> running = replies_;
        replies_.clear();
        for (const auto& [reply, finish] : running) {
            reply->abort();
            finish(ended(Exchange::Status::abandoned));
        }
        delete manager_;
        manager_ = nullptr;
    }

private:
    // Classifies a finished reply; the order of the tests decides. The two flags come first, as an
    // aborted reply also carries an error. The HTTP status comes before the network error because
    // Qt reports a 404 as an error too, and it should end as httpStatus 404. A status of 0 means
    // that no HTTP answer arrived.
    static Exchange outcome(QNetworkReply& reply, QByteArray& body, bool tooLong, bool timedOut)
    {
        if (tooLong)
            return ended(Exchange::Status::tooLong);
        if (timedOut)
            return ended(Exchange::Status::timedOut, QStringLiteral("no answer in time"));
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 0 && status != 200) {
            Exchange exchange = ended(Exchange::Status::httpStatus, reply.errorString());
            exchange.httpStatus = status;
            return exchange;
        }
        if (reply.error() == QNetworkReply::ConnectionRefusedError)
            return ended(Exchange::Status::refused, reply.errorString());
        if (reply.error() != QNetworkReply::NoError || status != 200) {
            // With the status of an answer that had begun (one cut off midway).
            Exchange exchange = ended(Exchange::Status::transport, reply.errorString());
            exchange.httpStatus = status;
            return exchange;
        }
        // Bytes that came in after the last readyRead are still in the reply, so the size limit is
        // tested once more with them.
        const QByteArray rest = reply.readAll();
        if (body.size() + rest.size() > LoopbackHttp::maxBodyBytes)
            return ended(Exchange::Status::tooLong);
        body.append(rest);
        Exchange exchange = ended(Exchange::Status::ok);
        exchange.httpStatus = status;
        exchange.body = std::move(body);
        return exchange;
    }

    QNetworkAccessManager& manager()
    {
        // Created on first use, which happens in send() on the network thread: a
        // QNetworkAccessManager has to be used in the thread it belongs to.
        if (!manager_) {
            manager_ = new QNetworkAccessManager(this);
            manager_->setProxy(QNetworkProxy::NoProxy);
            manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        return *manager_;
    }

    QNetworkAccessManager* manager_ = nullptr;
    std::unordered_map<QNetworkReply*, Finish> replies_;
    bool stopped_ = false;
};

// Blocks until shutdown() has run on the network thread, so calling it from that thread would
// deadlock. A repeated call, such as the destructor's after an explicit one, finds no replies and
// a null manager.
void LoopbackHttp::endNetworking()
{
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { worker->shutdown(); }, Qt::BlockingQueuedConnection);
}

LoopbackHttp::LoopbackHttp()
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("tallowpin.loopbackhttp"));
    worker_ = new Worker;
    worker_->moveToThread(thread_);
    thread_->start();
}

// The order is needed: shutdown() runs in the thread's event loop, so the loop may quit only
// afterwards, and the worker is deleted once wait() has shown that the thread has ended.
LoopbackHttp::~LoopbackHttp()
{
    endNetworking();
    thread_->quit();
    thread_->wait();
    delete worker_;
    delete thread_;
}

bool LoopbackHttp::isLoopback(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    // Parses literal addresses without a name lookup, so a host name other than "localhost" gives
    // a null address and is refused, even if it would resolve to 127.0.0.1.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Puts exactly one slash between the two: "/models" and "/models/" with "api/tags" both give
// "/models/api/tags", and an empty base path gives "/api/tags".
QUrl LoopbackHttp::appendingPath(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString joined = base.path();
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    joined += path;
    url.setPath(joined);
    return url;
}

namespace {

// Drops the reason of a failure; callers that need it use the Exchange variants, which map with
// whole().
std::optional<QByteArray> bodyOf(Exchange exchange)
{
    if (!exchange.ok())
        return std::nullopt;
    return std::move(exchange.body);
}

Exchange whole(Exchange exchange)
{
    return exchange;
}

}   // namespace

QFuture<std::optional<QByteArray>> LoopbackHttp::get(const QUrl& url, int timeoutMs)
{
    // The missing body is what selects GET in the worker; an empty but present one would be sent
    // as a POST.
    return send<std::optional<QByteArray>>(url, std::nullopt, timeoutMs, &bodyOf);
}

QFuture<std::optional<QByteArray>> LoopbackHttp::postJson(const QUrl& url, const QJsonObject& body, int timeoutMs)
{
    return send<std::optional<QByteArray>>(url, QJsonDocument(body).toJson(QJsonDocument::Compact), timeoutMs, &bodyOf);
}

QFuture<LoopbackHttp::Exchange> LoopbackHttp::getExchange(const QUrl& url, int timeoutMs)
{
    return send<Exchange>(url, std::nullopt, timeoutMs, &whole);
}

QFuture<LoopbackHttp::Exchange> LoopbackHttp::postJsonExchange(const QUrl& url, const QJsonObject& body, int timeoutMs)
{
    return send<Exchange>(url, QJsonDocument(body).toJson(QJsonDocument::Compact), timeoutMs, &whole);
}

// Every future is finished exactly once, on the network thread or right here.
template <typename Result, typename Map>
QFuture<Result> LoopbackHttp::send(const QUrl& url, std::optional<QByteArray> postBody, int timeoutMs, Map map)
{
    // Held by a shared pointer because std::function needs a copyable callable and QPromise can
    // only be moved.
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    const Finish finish = [promise, map](Exchange exchange) {
        promise->addResult(map(std::move(exchange)));
        promise->finish();
    };
    if (!isLoopback(url)) {
        finish(ended(Exchange::Status::notLoopback));
        return future;
    }
    const bool queued = QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, url, postBody = std::move(postBody), timeoutMs, finish] {
            worker->send(url, postBody, timeoutMs, finish);
        },
        Qt::QueuedConnection);
    if (!queued)
        finish(ended(Exchange::Status::abandoned));
    return future;
}

}   // namespace tallowpin

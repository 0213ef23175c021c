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
#include <QThread>
#include <QTimer>

#include <memory>
#include <unordered_map>

namespace tallowpin {

namespace {

using Result = std::optional<QByteArray>;
using PromisePtr = std::shared_ptr<QPromise<Result>>;

void finishPromise(const PromisePtr& promise, Result result)
{
    promise->addResult(std::move(result));
    promise->finish();
}

} // namespace

// Lives on the network thread; every member is touched only there.
class LoopbackHttp::Worker : public QObject {
public:
    void send(const QUrl& url, const std::optional<QByteArray>& postBody, int timeoutMs, const PromisePtr& promise)
    {
        if (stopped_) {
            finishPromise(promise, std::nullopt);
            return;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = nullptr;
        if (postBody) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            reply = manager().post(request, *postBody);
        } else {
            reply = manager().get(request);
        }
        replies_.emplace(reply, promise);

        auto body = std::make_shared<QByteArray>();
        auto tooLong = std::make_shared<bool>(false);
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply] { reply->abort(); });
        timer->start(std::max(1, timeoutMs));

        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLong] {
            if (*tooLong)
                return;
            if (body->size() + reply->bytesAvailable() > LoopbackHttp::maxBodyBytes) {
                *tooLong = true;
                reply->abort();
                return;
            }
            body->append(reply->readAll());
        });
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLong, promise] {
            if (replies_.erase(reply) == 0)
                return;   // already answered by shutdown()
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            bool ok = reply->error() == QNetworkReply::NoError && status == 200 && !*tooLong;
            if (ok) {
                const QByteArray rest = reply->readAll();
                if (body->size() + rest.size() > LoopbackHttp::maxBodyBytes)
                    ok = false;
                else
                    body->append(rest);
            }
            reply->deleteLater();
            finishPromise(promise, ok ? Result(*body) : std::nullopt);
        });
    }

    void shutdown()
    {
        stopped_ = true;
        const std::unordered_map<QNetworkReply*, PromisePtr> running = replies_;
        replies_.clear();
        for (const auto& [reply, promise] : running) {
            reply->abort();
            finishPromise(promise, std::nullopt);
        }
        delete manager_;
        manager_ = nullptr;
    }

private:
    QNetworkAccessManager& manager()
    {
        if (!manager_) {
            manager_ = new QNetworkAccessManager(this);
            manager_->setProxy(QNetworkProxy::NoProxy);
            manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        return *manager_;
    }

    QNetworkAccessManager* manager_ = nullptr;
    std::unordered_map<QNetworkReply*, PromisePtr> replies_;
    bool stopped_ = false;
};

LoopbackHttp& LoopbackHttp::shared()
{
    // Kept for the life of the process: workers may still use it while the application shuts down.
    static LoopbackHttp* const instance = new LoopbackHttp;
    return *instance;
}

LoopbackHttp::LoopbackHttp()
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("tallowpin.loopbackhttp"));
    worker_ = new Worker;
    worker_->moveToThread(thread_);
    thread_->start();
}

LoopbackHttp::~LoopbackHttp()
{
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->shutdown(); }, Qt::BlockingQueuedConnection);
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
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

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

QFuture<std::optional<QByteArray>> LoopbackHttp::get(const QUrl& url, int timeoutMs)
{
    return send(url, std::nullopt, timeoutMs);
}

QFuture<std::optional<QByteArray>> LoopbackHttp::postJson(const QUrl& url, const QJsonObject& body, int timeoutMs)
{
    return send(url, QJsonDocument(body).toJson(QJsonDocument::Compact), timeoutMs);
}

QFuture<std::optional<QByteArray>> LoopbackHttp::send(const QUrl& url, std::optional<QByteArray> postBody,
                                                      int timeoutMs)
{
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    if (!isLoopback(url)) {
        finishPromise(promise, std::nullopt);
        return future;
    }
    const bool queued = QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, url, postBody = std::move(postBody), timeoutMs, promise] {
            worker->send(url, postBody, timeoutMs, promise);
        },
        Qt::QueuedConnection);
    if (!queued)
        finishPromise(promise, std::nullopt);
    return future;
}

} // namespace tallowpin

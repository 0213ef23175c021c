/*
 * Carries web requests from a caller's thread to one network thread and reports back through a
 * callback or a future. A request becomes a Transfer that is queued to the Worker, which keeps a
 * waiting queue and a count of running transfers per host. There it goes through pump(), start()
 * with its policy check, send(), takeData() and finished(), which either puts it back in a queue
 * for a redirect or hands it to complete(). The Worker's state has no lock, so its methods must be
 * reached through queued calls. The destructor blocks until shutdown() has failed whatever is
 * left.
 */
#include "Media/MediaDownloader.h"

#include "Media/GuardedImageDecoder.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPromise>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <deque>
#include <memory>
#include <unordered_set>

namespace tallowpin {

namespace {

// 300 and 304 are left out: such an answer goes on to complete() and fails there because its
// status is not 200.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// QFileInfo looks through links, so a link to a file counts, while a folder or a link whose target
// is gone does not.
bool isExistingFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// The state of one request across its redirects. The Worker's waiting_ or running_ holds the
// shared pointer that keeps it alive; signal handlers hold weak ones. `failed` means the result is
// settled as false while the reply, file and slot are still held. `completed` means complete() has
// begun to release them, and later signals must leave the transfer alone.
struct Transfer {
    QUrl url;
    QString destination;
    // Lower case, as the key into active_ and waiting_; follow() changes it when a redirect leads
    // to another host.
    QString host;
    qint64 maxBytes = 0;
    MediaDownloader::Content content = MediaDownloader::Content::any;
    MediaDownloader::Completion done;
    QNetworkReply* reply = nullptr;
    std::unique_ptr<QSaveFile> file;
    bool toMemory = false;   // the body is kept in `body` instead of a file
    QByteArray body;
    // Counts the current hop, bodies of redirects and errors included; follow() sets it back to
    // zero.
    qint64 received = 0;
    QByteArray head;   // the first bytes of the body, for the content check
    QTimer* deadline = nullptr;
    QString createdFolder;   // the folder this transfer created, removed again when it fails
    int redirects = 0;
    bool failed = false;
    bool completed = false;
};

// Ten redirects are followed; an eleventh fails the transfer.
constexpr int maxRedirects = 10;
constexpr qint64 readBufferBytes = 512 * 1024;
// Enough of a body for any image header (metadata blocks come before the size) and a video signature.
constexpr qsizetype headBytes = 1024 * 1024;

using TransferPtr = std::shared_ptr<Transfer>;

}   // namespace

// Lives on the network thread; every member is touched only there.
class MediaDownloader::Worker : public QObject {
public:
    explicit Worker(const Options& options) : options_(options) {}

    void submit(const TransferPtr& transfer)
    {
        if (stopped_) {
            transfer->done(false);
            return;
        }
        // Time has passed since fetch() looked, so the file is checked again. A transfer to memory
        // has no destination to look at.
        if (!transfer->toMemory && isExistingFile(transfer->destination)) {
            transfer->done(true);
            return;
        }
        waiting_[transfer->host].push_back(transfer);
        pump(transfer->host);
    }

    void shutdown()
    {
        // Set first, so that pump() and policy answers that still arrive start nothing new.
        stopped_ = true;
        for (auto& [host, queue] : waiting_) {
            for (const TransferPtr& transfer : queue)
                transfer->done(false);
        }
        waiting_.clear();
        // A copy, because complete() erases from running_ while the loop goes on.
        const std::unordered_set<TransferPtr> running = running_;
        for (const TransferPtr& transfer : running) {
            // A transfer may be waiting for its host's lookup, without a reply yet.
            transfer->failed = true;
            if (transfer->reply)
                transfer->reply->abort();
            // abort() may already have led to complete() through the finished signal. The check
            // keeps `done` to one call and still ends a transfer that had no reply.
            if (!transfer->completed)
                complete(transfer);
        }
        delete manager_;
        manager_ = nullptr;
    }

private:
    QNetworkAccessManager& manager()
    {
        // Created on first use, which happens on the network thread, so the manager and its
        // replies belong to that thread.
        if (!manager_) {
            manager_ = new QNetworkAccessManager(this);
            manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        return *manager_;
    }

    // Starts queued transfers of one host until its slots are full or its queue is empty. Whoever
    // gives a slot back must have this run again, as complete() and follow() do. With a limit of
    // 4, 3 running and 5 waiting, one call starts one transfer and leaves 4 waiting.
    void pump(const QString& host)
    {
        if (stopped_)
            return;
        auto found = waiting_.find(host);
        if (found == waiting_.end())
            return;
        auto& queue = found->second;
        int& active = active_[host];
        while (active < options_.maxConnectionsPerHost && !queue.empty()) {
            TransferPtr transfer = queue.front();
            queue.pop_front();
            // A file that appeared while the transfer waited is not fetched again.
            if (!transfer->toMemory && isExistingFile(transfer->destination)) {
                transfer->done(true);
                continue;
            }
            ++active;
            start(transfer);
        }
        if (queue.empty())
            waiting_.erase(found);
    }

    // Checks the host against the policy (looking a name up first), then sends the request.
    void start(const TransferPtr& transfer)
    {
        // Listed before the policy check, so that shutdown() finds the transfer even while it has
        // no reply.
        running_.insert(transfer);
        // Made on the first hop and kept over redirects, so the limit covers the whole chain,
        // including a hop's wait in a queue. The first wait in the queue does not count.
        if (!transfer->deadline) {
            transfer->deadline = new QTimer(this);
            transfer->deadline->setSingleShot(true);
            const std::weak_ptr<Transfer> weak = transfer;
            QObject::connect(transfer->deadline, &QTimer::timeout, this, [this, weak] {
                if (const TransferPtr t = weak.lock(); t && !t->completed) {
                    stop(t);
                    t->failed = true;
                }
            });
            transfer->deadline->start(std::max(1, options_.deadlineMs));
        }
        // The deadline can run out while a redirect hop sits in a queue. stop() finds no reply to
        // abort then and just sets the flag, which is acted on here.
        if (transfer->failed) {
            failLater(transfer);
            return;
        }
        const std::weak_ptr<Transfer> weak = transfer;
        // The request is sent at once after the check, to the addresses it looked at.
        options_.policy.check(transfer->url, this, [this, weak](bool allowed) {
            const TransferPtr t = weak.lock();
            if (!t || t->completed)
                return;
            // The answer may arrive after shutdown or after the deadline, so both are looked at
            // again before a request goes out.
            if (stopped_ || t->failed || !allowed) {
                complete(t);
                return;
            }
            send(t);
        });
    }

    // Completes through the event loop, because start() is called from inside pump(), whose loop
    // is still using the host's queue and count.
    void failLater(const TransferPtr& transfer)
    {
        transfer->failed = true;
        QMetaObject::invokeMethod(
            this,
            [this, transfer] {
                if (!transfer->completed)
                    complete(transfer);
            },
            Qt::QueuedConnection);
    }

    void send(const TransferPtr& transfer)
    {
        QNetworkRequest request(transfer->url);
        // Ends a connection on which nothing moves. The deadline is needed as well, for a body
        // that keeps trickling in.
        request.setTransferTimeout(options_.timeoutMs);
        // Redirects are followed here, one checked hop at a time.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = manager().get(request);
        // Keeps the network stack from reading far ahead of us, so that stopping an oversized body
        // really stops its own connection.
        reply->setReadBufferSize(readBufferBytes);
        transfer->reply = reply;
        const std::weak_ptr<Transfer> weak = transfer;

        // Stops an oversized body as soon as the headers announce its length. A missing length is
        // left to the count in takeData().
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this, weak] {
            const TransferPtr t = weak.lock();
            if (!t || t->completed || t->failed)
                return;
            const int status = t->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QVariant length = t->reply->header(QNetworkRequest::ContentLengthHeader);
            if (status == 200 && length.isValid() && length.toLongLong() > t->maxBytes)
                stop(t);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, this, [this, weak] {
            if (const TransferPtr t = weak.lock(); t && !t->completed)
                takeData(t);
        });
        QObject::connect(reply, &QNetworkReply::finished, this, [this, weak] {
            if (const TransferPtr t = weak.lock(); t && !t->completed) {
                // The last bytes may still be in the reply's buffer when it finishes, so they are
                // taken before the result is judged.
                takeData(t);
                finished(t);
            }
        });
    }

    // A finished answer: a redirect to follow, or the end of the transfer.
    void finished(const TransferPtr& transfer)
    {
        QNetworkReply* reply = transfer->reply;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!transfer->failed && reply->error() == QNetworkReply::NoError && isRedirectStatus(status)) {
            // The target may be relative: /b.jpg in the answer for /x/a.jpg becomes /b.jpg on the
            // same host, and the policy gets the full URL.
            const QUrl target =
                transfer->url.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
            // Nothing may have been written or kept yet, or the bytes of two answers would end up
            // in one result.
            if (!stopped_ && options_.policy.allowsRedirect(transfer->url, target) && transfer->redirects < maxRedirects
                && !transfer->file && transfer->body.isEmpty()) {
                follow(transfer, target);
                return;
            }
            transfer->failed = true;
        }
        complete(transfer);
    }

    // Gives the old host's slot back and queues the transfer again for the target's host, so a
    // redirect counts against the limit of the host it leads to and goes through the policy check
    // in start() again.
    void follow(const TransferPtr& transfer, const QUrl& target)
    {
        // Signals of the old reply must not reach a transfer that may soon have a new one.
        transfer->reply->disconnect(this);
        transfer->reply->deleteLater();
        transfer->reply = nullptr;
        transfer->received = 0;
        transfer->head.clear();
        ++transfer->redirects;
        running_.erase(transfer);
        const QString previous = transfer->host;
        --active_[previous];
        transfer->url = target;
        transfer->host = target.host().toLower();
        // The hop keeps its place: it goes ahead of what waits for its (new) host.
        waiting_[transfer->host].push_front(transfer);
        // Queued so that the finished handler returns first. Both hosts are pumped: one has a free
        // slot, the other a new transfer.
        QMetaObject::invokeMethod(
            this,
            [this, previous, next = transfer->host] {
                pump(previous);
                pump(next);
            },
            Qt::QueuedConnection);
    }

    // Abandons a body that grows too large or a transfer past its deadline; `finished` follows and
    // completes the transfer. Short
    // answers are never cut off this way: the network stack may already have put the next request on
    // their connection, and closing it would make that request go out twice.
    void stop(const TransferPtr& transfer)
    {
        if (transfer->failed)
            return;
        transfer->failed = true;
        // abort() may run the finished handler, and with it complete(), before it returns, so
        // callers must not use the reply afterwards. A reply that has already finished is left
        // alone, and the running finished handler completes the transfer.
        if (transfer->reply && transfer->reply->isRunning())
            transfer->reply->abort();
    }

    void takeData(const TransferPtr& transfer)
    {
        QNetworkReply* reply = transfer->reply;
        if (!reply || reply->bytesAvailable() <= 0)
            return;
        // Read even when the bytes will be dropped: left in place they would fill the limited read
        // buffer and the reply could not reach its end.
        const QByteArray chunk = reply->readAll();
        transfer->received += chunk.size();
        // A body of exactly maxBytes passes. With a limit of 100, chunks of 60 and 50 make 110 and
        // stop the transfer before the second one is written.
        if (transfer->received > transfer->maxBytes) {
            stop(transfer);
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (transfer->failed || status != 200)
            return;   // the body of a redirect or an error answer is of no use
        if (transfer->toMemory) {
            transfer->body.append(chunk);
            return;
        }
        // The file is opened by the first useful chunk, so a redirect, an error or an empty answer
        // leaves no file or folder behind.
        if (!transfer->file && !openDestination(transfer)) {
            transfer->failed = true;
            return;
        }
        // After a short write the reply runs on to its end; later chunks are read and dropped
        // because `failed` is set.
        if (transfer->file->write(chunk) != chunk.size())
            transfer->failed = true;
        // Takes just what is missing up to headBytes: with 900 KiB held, a chunk of 200 KiB adds
        // 124 KiB.
        if (transfer->head.size() < headBytes)
            transfer->head.append(chunk.first(std::min(chunk.size(), headBytes - transfer->head.size())));
    }

    bool openDestination(const TransferPtr& transfer)
    {
        const QString folder = QFileInfo(transfer->destination).absolutePath();
        if (!QFileInfo::exists(folder)) {
            if (!QDir().mkpath(folder))
                return false;
            // Noted before the file is opened, so that a failed open still gets the folder removed
            // in complete().
            transfer->createdFolder = folder;
        }
        auto file = std::make_unique<QSaveFile>(transfer->destination);
        // With the fallback, Qt could write straight into the destination when no temporary file
        // can be made there, and a broken transfer would leave part of a file.
        file->setDirectWriteFallback(false);
        if (!file->open(QIODevice::WriteOnly))
            return false;
        transfer->file = std::move(file);
        return true;
    }

    // The one way out for a transfer that was started: judges the result, releases reply, timer
    // and file, frees the slot and then calls `done`. It must run once for each transfer, since it
    // lowers the host's count.
    void complete(const TransferPtr& transfer)
    {
        // Set before anything is released, so that handlers reached from here on see it and
        // return.
        transfer->completed = true;
        bool ok = false;
        if (QNetworkReply* reply = transfer->reply) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // For a transfer to memory `head` stays empty; it passes because fetchData() leaves
            // the content at `any`.
            ok = !transfer->failed && reply->error() == QNetworkReply::NoError && status == 200
                && transfer->received > 0 && (transfer->file || transfer->toMemory)
                && isContent(transfer->content, transfer->head,
                             reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
            reply->disconnect(this);
            reply->deleteLater();
            transfer->reply = nullptr;
        }
        transfer->head = QByteArray();
        delete transfer->deadline;
        transfer->deadline = nullptr;
        if (transfer->toMemory) {
            ok = ok && !transfer->body.isEmpty();
        } else {
            if (ok)
                ok = transfer->file->commit();
            else if (transfer->file)
                transfer->file->cancelWriting();
            // Destroying an uncommitted QSaveFile removes its temporary file, which has to be gone
            // before rmdir can find the folder empty.
            transfer->file.reset();
            if (!ok && !transfer->createdFolder.isEmpty())
                QDir().rmdir(transfer->createdFolder);   // only when still empty
            ok = ok && isExistingFile(transfer->destination);
        }

        running_.erase(transfer);
        const QString host = transfer->host;
        --active_[host];
        transfer->done(ok);
        // Let the finished connection settle back into the pool before the next request takes it.
        QMetaObject::invokeMethod(
            this, [this, host] { pump(host); }, Qt::QueuedConnection);
    }

    const Options options_;
    QNetworkAccessManager* manager_ = nullptr;
    bool stopped_ = false;
    // Transfers per host that hold a slot, from pump() until complete() or follow().
    QHash<QString, int> active_;
    std::unordered_map<QString, std::deque<TransferPtr>> waiting_;
    std::unordered_set<TransferPtr> running_;
};

MediaDownloader::MediaDownloader(Options options) : options_(options)
{
    // With a limit of 0 pump() would start nothing and no completion would run. Raised before the
    // Worker takes its copy of the options.
    options_.maxConnectionsPerHost = std::max(1, options_.maxConnectionsPerHost);
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("tallowpin.media"));
    worker_ = new Worker(options_);
    worker_->moveToThread(thread_);
    thread_->start();
}

MediaDownloader::~MediaDownloader()
{
    // Set before shutdown(), so that a completion which asks for another fetch gets its failure at
    // once instead of queueing it.
    stopping_.store(true);
    // Waits until shutdown() has run the remaining completions. Destroying the downloader on the
    // network thread, for instance inside a completion, would therefore wait for itself.
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { worker->shutdown(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete worker_;
    delete thread_;
}

// For a video, the declared type or a signature is enough; for an image the declared type is
// ignored and the bytes decide. An MP4 has "ftyp" at bytes 4 to 7, so a head shorter than 8 bytes
// cannot match.
bool MediaDownloader::isContent(Content content, const QByteArray& head, const QByteArray& contentType)
{
    const auto isImage = [&] { return GuardedImageDecoder::readsAsImage(head); };
    const auto isVideo = [&] {
        const bool videoType = contentType.trimmed().toLower().startsWith("video/");
        const bool mp4 = head.size() >= 8 && head.mid(4, 4) == "ftyp";
        const bool webm = head.startsWith("\x1a\x45\xdf\xa3");
        return videoType || mp4 || webm;
    };
    switch (content) {
    case Content::any:
        return true;
    case Content::image:
        return isImage();
    case Content::video:
        return isVideo();
    case Content::imageOrVideo:
        return isVideo() || isImage();
    }
    return false;
}

bool MediaDownloader::isFetchable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void MediaDownloader::fetch(const QString& url, const QString& destination, Completion done)
{
    fetch(url, destination, options_.maxBytes, std::move(done));
}

void MediaDownloader::fetch(const QString& url, const QString& destination, qint64 maxBytes, Completion done)
{
    fetch(url, destination, maxBytes, Content::any, std::move(done));
}

void MediaDownloader::fetch(const QString& url, const QString& destination, qint64 maxBytes, Content content,
                            Completion done)
{
    // Comes before the URL check, so an existing file gives true even for an unusable URL. `done`
    // then runs on the calling thread, as it does for the refusals below.
    if (isExistingFile(destination)) {
        done(true);
        return;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!isFetchable(parsed) || destination.isEmpty() || stopping_.load()) {
        done(false);
        return;
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->url = parsed;
    transfer->destination = destination;
    transfer->host = parsed.host().toLower();
    // A limit of zero or less becomes one byte.
    transfer->maxBytes = std::max<qint64>(1, maxBytes);
    transfer->content = content;
    transfer->done = std::move(done);
    const bool queued = QMetaObject::invokeMethod(
        worker_, [worker = worker_, transfer] { worker->submit(transfer); }, Qt::QueuedConnection);
    if (!queued)
        transfer->done(false);
}

void MediaDownloader::fetchData(const QString& url, qint64 maxBytes, DataCompletion done)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!isFetchable(parsed) || stopping_.load()) {
        done(std::nullopt);
        return;
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->url = parsed;
    transfer->host = parsed.host().toLower();
    transfer->maxBytes = std::max<qint64>(1, maxBytes);
    transfer->toMemory = true;
    // The completion runs while the transfer is alive and hands its body over.
    Transfer* raw = transfer.get();
    transfer->done = [raw, done = std::move(done)](bool ok) {
        done(ok ? std::optional<QByteArray>(std::move(raw->body)) : std::nullopt);
    };
    const bool queued = QMetaObject::invokeMethod(
        worker_, [worker = worker_, transfer] { worker->submit(transfer); }, Qt::QueuedConnection);
    if (!queued)
        transfer->done(false);
}

QFuture<bool> MediaDownloader::download(const QString& url, const QString& destination)
{
    return download(url, destination, options_.maxBytes);
}

QFuture<bool> MediaDownloader::download(const QString& url, const QString& destination, qint64 maxBytes)
{
    // Shared because std::function needs a copyable callable and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    fetch(url, destination, maxBytes, [promise](bool ok) {
        promise->addResult(ok);
        promise->finish();
    });
    return future;
}

}   // namespace tallowpin

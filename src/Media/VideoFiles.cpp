#include "Media/VideoFiles.h"

#include "Media/MediaDownloader.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>

namespace tallowpin {

VideoFiles::VideoFiles(Options options) : options_(std::move(options))
{
    if (options_.tempFolder.isEmpty())
        options_.tempFolder = QDir::tempPath();
}

VideoFiles::~VideoFiles()
{
    for (const QString& path : std::as_const(made_))
        QFile::remove(path);   // a failed removal is ignored
}

QStringList VideoFiles::files() const
{
    std::lock_guard lock(mutex_);
    return made_;
}

std::optional<QString> VideoFiles::file(const QUrl& url, const QDeadlineTimer& deadline)
{
    const QString key = url.toString(QUrl::FullyEncoded);
    // One download at a time per object: a second ask for the same video waits for the first one.
    std::lock_guard lock(mutex_);
    if (const auto known = known_.constFind(key); known != known_.constEnd())
        return known.value();
    std::optional<QString> path = download(url, deadline);
    known_.insert(key, path);
    return path;
}

// Fetches `url` with a downloader of this call's own, so that giving up (a deadline, cancellation)
// abandons exactly this transfer and its partial file. Any complete status-200 body is kept: the
// programs read it only as a video container, so a page that is no video simply gives nothing.
std::optional<QString> VideoFiles::download(const QUrl& url, const QDeadlineTimer& given)
{
    if (!MediaDownloader::isFetchable(url))
        return std::nullopt;
    const QString destination =
        QDir(options_.tempFolder)
            .filePath(options_.prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                      + QStringLiteral(".mp4"));
    QDeadlineTimer deadline(options_.limit);
    if (given.deadlineNSecs() < deadline.deadlineNSecs())
        deadline = given;

    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<bool> ok;
    };
    auto state = std::make_shared<State>();
    bool ok = false;
    {
        MediaDownloader::Options network;
        network.maxConnectionsPerHost = 1;
        network.timeoutMs = options_.stallTimeoutMs;
        network.maxBytes = options_.maxBytes;
        // A backstop only: the wait below ends at the deadline first, so a download cut off by it
        // always counts as past its time, never as a failed transfer.
        network.deadlineMs =
            int(std::clamp<qint64>(deadline.remainingTime() + 1000, 1, std::numeric_limits<int>::max()));
        network.policy = options_.policy;
        MediaDownloader downloader(network);
        downloader.fetch(url.toString(QUrl::FullyEncoded), destination, options_.maxBytes,
                         MediaDownloader::Content::any, [state](bool done) {
                             std::lock_guard lock(state->mutex);
                             state->ok = done;
                             state->changed.notify_all();
                         });
        std::unique_lock lock(state->mutex);
        // Woken by the completion; looks at the deadline and cancellation at least every 50 ms.
        while (!state->ok && !deadline.hasExpired() && !(options_.cancelled && options_.cancelled())) {
            const qint64 left = deadline.remainingTime();   // -1: no deadline
            state->changed.wait_for(lock, std::chrono::milliseconds(left < 0 ? 50 : std::clamp<qint64>(left, 1, 50)));
        }
        ok = state->ok.value_or(false) && !deadline.hasExpired();
        lock.unlock();
        // The downloader goes here: a transfer still running is abandoned and its partial file removed.
    }
    if (QFile::exists(destination))
        made_.append(destination);
    if (!ok)
        return std::nullopt;
    return destination;
}

}   // namespace tallowpin

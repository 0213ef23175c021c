#pragma once

#include "Platform/FetchPolicy.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

class QThread;

namespace tallowpin {

// Fetches remote files into local files. All transfers run on one network thread of its own with one
// QNetworkAccessManager; at most `maxConnectionsPerHost` transfers to one host run at once and the
// others wait their turn. Every URL, the first and each redirect target, must pass the fetch policy
// (http or https to a public host by name, never from https down to http) before a request is made.
// The body streams into a temporary file next to the destination, which is renamed into place only
// after a complete status-200 answer with a non-empty body that is the content asked for, within the
// overall deadline, so a destination either does not exist or holds a whole file.
//
// The caller chooses the destination; checking that it lies where it should is the caller's job.
class MediaDownloader {
public:
    struct Options {
        int maxConnectionsPerHost = 4;
        int timeoutMs = 30000;                  // no byte moved for this long ends the transfer
        qint64 maxBytes = 64ll * 1024 * 1024;   // a longer body is abandoned
        int deadlineMs = 10 * 60 * 1000;        // a whole file, redirects included, takes at most this long
        FetchPolicy policy;                     // which hosts may be fetched
    };

    // What a body must be to be kept.
    enum class Content {
        any,
        image,          // a known image format within the decoder's limits (its header is checked)
        video,          // a video/ content type, or an MP4 or WebM signature
        imageOrVideo,   // either (an animated picture may come as a video)
    };

    using Completion = std::function<void(bool)>;

    explicit MediaDownloader(Options options);
    MediaDownloader() : MediaDownloader(Options{}) {}
    // Abandons every transfer (their completions run with false) and stops the network thread.
    ~MediaDownloader();

    MediaDownloader(const MediaDownloader&) = delete;
    MediaDownloader& operator=(const MediaDownloader&) = delete;

    // Fetches `url` into the file `destination` (its folder is created when data arrives). When a
    // file already exists there, no request is made and the result is true. `done` runs exactly once,
    // with whether the destination file exists afterwards, on the network thread (or at once on the
    // calling thread when the downloader is shutting down).
    void fetch(const QString& url, const QString& destination, Completion done);
    // The same with a body limit of its own in place of `maxBytes` (a long video saved for the user).
    void fetch(const QString& url, const QString& destination, qint64 maxBytes, Completion done);
    // The same, keeping the body only when it is `content`.
    void fetch(const QString& url, const QString& destination, qint64 maxBytes, Content content, Completion done);

    // The same as a future.
    QFuture<bool> download(const QString& url, const QString& destination);
    QFuture<bool> download(const QString& url, const QString& destination, qint64 maxBytes);

    // Fetches `url` into memory: `done` gets the body of a complete status-200 answer that is not
    // empty and at most `maxBytes` long, else nothing. Runs on the network thread like fetch().
    using DataCompletion = std::function<void(std::optional<QByteArray>)>;
    void fetchData(const QString& url, qint64 maxBytes, DataCompletion done);

    const Options& options() const { return options_; }

    // True for an http or https URL with a host.
    static bool isFetchable(const QUrl& url);
    // Whether a body whose first bytes are `head` (all of it when short), answered with `contentType`,
    // is `content`.
    static bool isContent(Content content, const QByteArray& head, const QByteArray& contentType);

private:
    class Worker;

    Options options_;
    std::atomic<bool> stopping_{false};
    QThread* thread_ = nullptr;
    Worker* worker_ = nullptr;
};

}   // namespace tallowpin

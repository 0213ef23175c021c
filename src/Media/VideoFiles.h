#pragma once

#include "Platform/FetchPolicy.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace tallowpin {

// The local copies of the videos one enrichment looks at. A post's video address comes from outside, so
// no other program ever reads it: each video is downloaded here, at most once, through the media
// downloader (the fetch policy on every hop, https never down to http, the size cap, a deadline) into a
// temporary file, prefix + UUID + ".mp4" in the temporary folder, and the programs that take frames or
// audio out of it read only that file. Every file goes when the object goes, whatever happened before.
//
// Safe to use from several threads; a download blocks the calling thread, so never the main thread.
class VideoFiles {
public:
    struct Options {
        FetchPolicy policy;                         // the application's: public hosts by name only
        qint64 maxBytes = 512ll * 1024 * 1024;      // a longer video is not downloaded
        std::chrono::milliseconds limit{120'000};   // one download at most
        int stallTimeoutMs = 30'000;                // no byte moved for this long ends it
        QString tempFolder;                         // empty: the system's temporary folder
        QString prefix = QStringLiteral("tlp-video-");
        std::function<bool()> cancelled;   // asked while waiting; true gives up
    };

    VideoFiles() : VideoFiles(Options{}) {}
    explicit VideoFiles(Options options);
    ~VideoFiles();

    VideoFiles(const VideoFiles&) = delete;
    VideoFiles& operator=(const VideoFiles&) = delete;

    // The local copy of `url`, downloaded at the first ask; nothing when it cannot be had (an address
    // the policy refuses, a failed or cut-off download, a body above the cap, the limit or `deadline`
    // reached first), and the same answer at every later ask.
    std::optional<QString> file(const QUrl& url,
                                const QDeadlineTimer& deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // The temporary files made so far (downloads that failed leave none).
    QStringList files() const;

    const Options& options() const { return options_; }

private:
    std::optional<QString> download(const QUrl& url, const QDeadlineTimer& deadline);

    Options options_;
    mutable std::mutex mutex_;
    QHash<QString, std::optional<QString>> known_;   // by URL: the file, or nothing for a failed one
    QStringList made_;
};

}   // namespace tallowpin

#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tallowpin {

// Remote videos through the ffmpeg and ffprobe programs. Each is started with an argument list (never
// through a shell), with standard input closed and its messages dropped, and reads only over http,
// https and what they run on: a URL of any other kind is refused before a process starts, so a link
// from outside can never make the programs read local files, concatenations or playlists of them.
// Every call takes the deadline of the operation it belongs to; a program still running at the
// deadline is killed and reaped, and the call gives nothing. A program that is not installed gives
// nothing too. Local files are read only by the calls made for them (the audio of a downloaded video),
// and those may read files and nothing else.
class FfmpegTool {
public:
    // Where the programs are: a name looked up on the PATH, or a path.
    struct Programs {
        QString ffmpeg = QStringLiteral("ffmpeg");
        QString ffprobe = QStringLiteral("ffprobe");
    };

    // Longest side of a frame; smaller videos keep their size.
    static constexpr int maxFrameSide = 900;
    // Most standard output a program may write before it is stopped.
    static constexpr qint64 maxOutputBytes = 64ll * 1024 * 1024;

    FfmpegTool() = default;
    explicit FfmpegTool(Programs programs) : programs_(std::move(programs)) {}

    // Whether a video URL may be handed to the programs: absolute http or https with a host.
    static bool acceptsURL(const QUrl& url);

    // The video's duration in seconds; nothing when it cannot be read, is not a finite number or is not
    // above 0.
    std::optional<double> duration(const QUrl& url, const QDeadlineTimer& deadline) const;

    // The frame at `seconds`, reduced to at most maxFrameSide on each side with its aspect ratio and
    // with the video's rotation applied; a null image when it cannot be produced.
    QImage frame(const QUrl& url, double seconds, const QDeadlineTimer& deadline) const;

    // Whether the local media file has an audio stream. A file that cannot be read as media has none.
    bool hasAudio(const QString& localFile, const QDeadlineTimer& deadline) const;

    // Writes the first `maxSeconds` of the local media file's audio into `audioFile` (which may exist
    // already, empty) as a WAV file of 16 kHz, 16-bit, mono PCM. Nothing on success; otherwise the
    // first line ffmpeg wrote about the failure (or a short reason of ours).
    std::optional<QString> exportAudio(const QString& localFile, const QString& audioFile, int maxSeconds,
                                       const QDeadlineTimer& deadline) const;

    // Runs `program` with `arguments` until it ends or the deadline passes. Standard output when it
    // exits with 0 in time; nothing when it cannot start, fails, writes more than `outputLimit` bytes or
    // reaches the deadline (then it is killed and waited for before the call returns). With
    // `firstErrorLine`, the first line the program wrote to standard error is kept there.
    static std::optional<QByteArray> run(const QString& program, const QStringList& arguments,
                                         const QDeadlineTimer& deadline, qint64 outputLimit = maxOutputBytes,
                                         QString* firstErrorLine = nullptr);

    // The protocols the programs may use.
    static QString protocolWhitelist() { return QStringLiteral("http,https,tcp,tls"); }

private:
    Programs programs_;
};

} // namespace tallowpin

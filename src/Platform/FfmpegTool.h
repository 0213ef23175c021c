#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tallowpin {

// Local video files through the ffmpeg and ffprobe programs. Each is started with an argument list
// (never through a shell), with standard input closed and its messages dropped, and may read local
// files only ("-protocol_whitelist file") and only as a video container: no program ever fetches
// from the network, and a playlist or a concatenation cannot lead it to other files. A video named by
// a post is downloaded first (VideoFiles) and the programs get that file. A path that is not absolute
// is refused before a process starts. Every call takes the deadline of the operation it belongs to; a
// program still running at the deadline is killed and reaped, and the call gives nothing. A program
// that is not installed gives nothing too.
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

    // Whether a path may be handed to the programs: an absolute local path.
    static bool acceptsFile(const QString& localFile);

    // The local video's duration in seconds; nothing when it cannot be read, is not a finite number or
    // is not above 0.
    std::optional<double> duration(const QString& localFile, const QDeadlineTimer& deadline) const;

    // The frame at `seconds` of the local video, reduced to at most maxFrameSide on each side with its
    // aspect ratio and with the video's rotation applied; a null image when it cannot be produced.
    QImage frame(const QString& localFile, double seconds, const QDeadlineTimer& deadline) const;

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

    // The protocols the programs may use: local files only.
    static QString protocolWhitelist() { return QStringLiteral("file"); }
    // The containers the programs may read (demuxer names): MP4/QuickTime and Matroska/WebM.
    static QString formatWhitelist() { return QStringLiteral("mov,matroska,webm"); }
    // The input arguments for a local file: the whitelists, then "-i file:<path>".
    static QStringList inputArguments(const QString& localFile);

private:
    Programs programs_;
};

}   // namespace tallowpin

/*
 * Runs ffprobe and ffmpeg as child processes on a local file and turns their output into a
 * duration, an image, a yes or no, or a WAV file. Each query checks its path, builds an argument
 * list around the shared input arguments and hands it to one runner, which polls the process
 * against a deadline and an output limit. The runner yields standard output only after a normal
 * exit with code 0; each query then maps a missing result to its own failure value.
 */
#include "Platform/FfmpegTool.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace tallowpin {

namespace {

// Largest decoded frame, in megabytes, that the image reader agrees to build.
constexpr int frameAllocationLimitMB = 64;
// How often a running program's output is looked at while it runs, in milliseconds.
constexpr qint64 pollSliceMs = 50;
// How long a killed program may take to be reaped.
constexpr int reapMs = 5000;

// A bare name is searched on the PATH and comes back empty when not found; anything with a slash
// is taken as it is.
QString resolved(const QString& program)
{
    if (program.contains(QLatin1Char('/')))
        return program;
    return QStandardPaths::findExecutable(program);
}

// Waits after the kill so that the process is reaped before its QProcess is destroyed. This can
// hold the caller up to `reapMs` beyond its deadline.
void stop(QProcess& process)
{
    process.kill();
    process.waitForFinished(reapMs);
}

// Keeps the first line a program writes to standard error and drops the rest as it arrives.
class ErrorLine {
public:
    explicit ErrorLine(QString* target) : target_(target) {}

    void take(QProcess& process)
    {
        // Read even when the line is complete, so that later messages do not pile up in the
        // process's buffer.
        const QByteArray chunk = process.readAllStandardError();
        if (!target_ || done_)
            return;
        // Never holds more than the maximum: with 990 bytes kept, at most 10 more are added.
        seen_ += chunk.left(maxErrorLineBytes - seen_.size());
        const qsizetype end = seen_.indexOf('\n');
        // The line is complete at a newline or at the size limit. Until then the target is still
        // updated with the partial text, so a message that ends without a newline is not lost.
        if (end >= 0 || seen_.size() >= maxErrorLineBytes) {
            done_ = true;
            seen_.truncate(end >= 0 ? end : seen_.size());
        }
        *target_ = QString::fromUtf8(seen_).trimmed();
    }

private:
    static constexpr qsizetype maxErrorLineBytes = 1000;
    QString* target_;
    QByteArray seen_;
    bool done_ = false;
};

}   // namespace

bool FfmpegTool::acceptsFile(const QString& localFile)
{
    return !localFile.isEmpty() && QFileInfo(localFile).isAbsolute();
}

QStringList FfmpegTool::inputArguments(const QString& localFile)
{
    // These options apply to the input that follows them, so they must stand before "-i". The
    // "file:" prefix keeps a path containing a colon from being read as a protocol name.
    return {
        QStringLiteral("-protocol_whitelist"),
        protocolWhitelist(),
        QStringLiteral("-format_whitelist"),
        formatWhitelist(),
        QStringLiteral("-i"),
        QStringLiteral("file:") + localFile,
    };
}

std::optional<QByteArray> FfmpegTool::run(const QString& program, const QStringList& arguments,
                                          const QDeadlineTimer& deadline, qint64 outputLimit, QString* firstErrorLine)
{
    // Cleared before any early return, so the caller never sees text from a previous run.
    if (firstErrorLine)
        firstErrorLine->clear();
    const QString path = resolved(program);
    if (path.isEmpty() || deadline.hasExpired())
        return std::nullopt;
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // With nobody to read the messages they go to the null device; otherwise `errorLine` drains
    // them in the loop.
    if (!firstErrorLine)
        process.setStandardErrorFile(QProcess::nullDevice());
    ErrorLine errorLine(firstErrorLine);
    process.start(QIODevice::ReadOnly);
    const qint64 startLeft = deadline.remainingTime();   // -1: no deadline
    // The wait is between 1 and 5000 ms: 20000 ms left gives 5000, and 0 gives 1. No deadline also
    // gives 5000, because passing -1 on would wait without end.
    if (!process.waitForStarted(int(startLeft < 0 ? reapMs : std::clamp<qint64>(startLeft, 1, reapMs)))) {
        stop(process);
        return std::nullopt;
    }
    for (;;) {
        const qint64 left = deadline.remainingTime();   // -1: no deadline
        if (left == 0) {
            stop(process);
            return std::nullopt;
        }
        // Waits in short slices so that output size and deadline are looked at while the program
        // runs: 20 ms left gives 20, no deadline gives 50.
        const qint64 slice = left < 0 ? pollSliceMs : std::min(left, pollSliceMs);
        // waitForFinished returns false for a process that has already ended, so the state is
        // checked as well; without that, a very quick program would keep the loop going until the
        // deadline.
        const bool ended = process.waitForFinished(int(slice)) || process.state() == QProcess::NotRunning;
        // Taken before leaving the loop, so that messages from the last slice are kept.
        errorLine.take(process);
        if (ended)
            break;
        if (process.bytesAvailable() > outputLimit) {
            stop(process);
            return std::nullopt;
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    QByteArray output = process.readAllStandardOutput();
    // Checked again because output that arrived in the last slice skipped the test in the loop.
    if (output.size() > outputLimit)
        return std::nullopt;
    return output;
}

std::optional<double> FfmpegTool::duration(const QString& localFile, const QDeadlineTimer& deadline) const
{
    if (!acceptsFile(localFile))
        return std::nullopt;
    // Makes ffprobe print the bare value, without section wrapper or key, so that "12.500000" and
    // a newline parse as 12.5.
    const QStringList arguments =
        QStringList{
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-show_entries"),
            QStringLiteral("format=duration"),
            QStringLiteral("-of"),
            QStringLiteral("default=noprint_wrappers=1:nokey=1"),
        }
        + inputArguments(localFile);
    const std::optional<QByteArray> output = run(programs_.ffprobe, arguments, deadline, 4096);
    if (!output)
        return std::nullopt;
    bool ok = false;
    const double seconds = QString::fromUtf8(*output).trimmed().toDouble(&ok);   // "N/A" does not parse
    if (!ok || !std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

QImage FfmpegTool::frame(const QString& localFile, double seconds, const QDeadlineTimer& deadline) const
{
    if (!acceptsFile(localFile) || !std::isfinite(seconds) || seconds < 0)
        return QImage();
    const QString side = QString::number(maxFrameSide);
    // "-ss" stands before the input, so ffmpeg seeks in the file instead of decoding up to that
    // point. The scale filter fits the picture in a box no larger than the video itself: 1920x1080
    // gets a 900x900 box and comes out about 900x506, while 640x360 stays as it is.
    const QStringList arguments =
        QStringList{
            QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),      QStringLiteral("error"),
            QStringLiteral("-ss"),      QString::number(seconds, 'f', 3),
        }
        + inputArguments(localFile)
        + QStringList{
            QStringLiteral("-frames:v"),
            QStringLiteral("1"),
            QStringLiteral("-vf"),
            QStringLiteral("scale='min(%1,iw)':'min(%1,ih)':force_original_aspect_ratio=decrease").arg(side),
            QStringLiteral("-f"),
            QStringLiteral("image2pipe"),
            QStringLiteral("-c:v"),
            QStringLiteral("png"),
            QStringLiteral("-"),
        };
    const std::optional<QByteArray> output = run(programs_.ffmpeg, arguments, deadline);
    // ffmpeg can exit with 0 and write no picture, for example when `seconds` lies past the end.
    if (!output || output->isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(*output);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAllocationLimit(frameAllocationLimitMB);
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > maxFrameSide || image.height() > maxFrameSide))
        image = image.scaled(maxFrameSide, maxFrameSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

bool FfmpegTool::hasAudio(const QString& localFile, const QDeadlineTimer& deadline) const
{
    if (!acceptsFile(localFile))
        return false;
    // Prints one index for each audio stream and nothing when there are none, so any text in the
    // output means audio.
    const QStringList arguments =
        QStringList{
            QStringLiteral("-v"),  QStringLiteral("error"),         QStringLiteral("-select_streams"),
            QStringLiteral("a"),   QStringLiteral("-show_entries"), QStringLiteral("stream=index"),
            QStringLiteral("-of"), QStringLiteral("csv=p=0"),
        }
        + inputArguments(localFile);
    const std::optional<QByteArray> output = run(programs_.ffprobe, arguments, deadline, 4096);
    return output && !output->trimmed().isEmpty();
}

std::optional<QString> FfmpegTool::exportAudio(const QString& localFile, const QString& audioFile, int maxSeconds,
                                               const QDeadlineTimer& deadline) const
{
    if (!acceptsFile(localFile) || !QFileInfo(audioFile).isAbsolute() || maxSeconds <= 0)
        return QStringLiteral("not a local file");
    // After the input, "-t" limits the length written. "-y" is needed because the target may exist
    // and ffmpeg cannot ask with standard input closed.
    const QStringList arguments =
        QStringList{
            QStringLiteral("-nostdin"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
        }
        + inputArguments(localFile)
        + QStringList{
            QStringLiteral("-t"),
            QString::number(maxSeconds),
            QStringLiteral("-vn"),
            QStringLiteral("-ac"),
            QStringLiteral("1"),
            QStringLiteral("-ar"),
            QStringLiteral("16000"),
            QStringLiteral("-c:a"),
            QStringLiteral("pcm_s16le"),
            QStringLiteral("-f"),
            QStringLiteral("wav"),
            QStringLiteral("-y"),
            QStringLiteral("file:") + audioFile,
        };
    QString errorLine;
    // The meaning turns round here: a value from run is success, which this method reports as no
    // value. The audio goes to the file, so the returned bytes are not used.
    if (run(programs_.ffmpeg, arguments, deadline, 4096, &errorLine))
        return std::nullopt;
    // ffmpeg's own message comes first, even when the run was stopped at the deadline.
    if (!errorLine.isEmpty())
        return errorLine;
    return deadline.hasExpired() ? QStringLiteral("time limit reached") : QStringLiteral("ffmpeg failed");
}

}   // namespace tallowpin

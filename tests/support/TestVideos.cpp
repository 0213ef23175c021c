/*
 * Produces the video material and small process helpers that tests lean on. A clip request is
 * looked up in a cache kept for the whole program; on a miss, a filter description goes to ffmpeg,
 * which writes into a temporary folder, and the file's bytes come back in memory. A separate
 * colour check samples decoded frames. The rest reads /proc to find children of the current
 * process and writes small shell scripts that can be executed directly.
 */
#include "support/TestVideos.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <mutex>

namespace tallowpin::test {

QByteArray madeWithFfmpeg(const QStringList& arguments, const QString& suffix)
{
    // The folder is deleted when the function returns, so the clip has to be read into memory
    // before then.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tlp-clip-XXXXXX"));
    const QString out = dir.filePath(QStringLiteral("clip") + suffix);
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error")}
                     + arguments + QStringList{QStringLiteral("-y"), out});
    QByteArray bytes;
    // The wait also returns false when ffmpeg could not be started or ran past two minutes, so
    // those cases leave the result empty just like a non-zero exit code.
    if (ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0) {
        QFile file(out);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    return bytes;
}

QByteArray videoClip(QSize size, int seconds, QColor first, QColor second)
{
    static std::mutex mutex;
    static QHash<QString, QByteArray> made;
    // Red to blue over 6 seconds at 320x240 gives "320x240-6-#ff0000-#0000ff".
    const QString key = QStringLiteral("%1x%2-%3-%4-%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(seconds)
                            .arg(first.name(), second.name());
    // Held while ffmpeg runs too, so two threads wanting the same clip don't both make it.
    std::lock_guard lock(mutex);
    if (const auto it = made.constFind(key); it != made.constEnd())
        return it.value();
    const QString dimensions = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    // A double, so that 5 seconds split into 2.5 and 2.5.
    const double half = seconds / 2.0;
    const QString colour = QStringLiteral("color=c=%1:s=%2:r=10:d=%3");
    const QByteArray bytes = madeWithFfmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         colour.arg(first.name(), dimensions).arg(half), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), colour.arg(second.name(), dimensions).arg(half), QStringLiteral("-filter_complex"),
         QStringLiteral("[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
         QStringLiteral("-q:v"), QStringLiteral("4"), QStringLiteral("-g"), QStringLiteral("10"),
         QStringLiteral("-movflags"), QStringLiteral("+faststart")});
    // An empty result is stored as well, so a failed clip is not tried again in this program.
    made.insert(key, bytes);
    return bytes;
}

bool mostly(const QImage& frame, QColor colour)
{
    if (frame.isNull())
        return false;
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
    int close = 0, total = 0;
    for (int y = 0; y < rgb.height(); y += 7) {
        for (int x = 0; x < rgb.width(); x += 7) {
            const QColor pixel = rgb.pixelColor(x, y);
            ++total;
            if (std::abs(pixel.red() - colour.red()) < 40 && std::abs(pixel.green() - colour.green()) < 40
                && std::abs(pixel.blue() - colour.blue()) < 40)
                ++close;
        }
    }
    // At least 90 percent in whole numbers: a 70x70 frame gives 100 samples, of which 90 close
    // ones pass and 89 don't.
    return total > 0 && close * 10 >= total * 9;
}

}   // namespace tallowpin::test

#include <unistd.h>

namespace tallowpin::test {

QStringList childProcessNames()
{
    QStringList names;
    const QString self = QString::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process can end between the listing and this open, and some entries of /proc are not
        // processes; both are passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces, so read from the last parenthesis.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skips ") ", so for "42 (sh) S 7 ..." the parts start with the state "S" and the parent
        // id "7" is at index 1.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && QString::fromLatin1(rest.at(1)) == self)
            names.append(QString::fromUtf8(line.mid(open + 1, close - open - 1)));
    }
    return names;
}

bool writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("#!/bin/sh\n" + body + "\n");
    // Closed before the script can be run: Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}   // namespace tallowpin::test

/*
 * Makes speech and sound fixtures by running espeak-ng and handing its output, or a generated
 * sound, to madeWithFfmpeg. Each result is kept in memory under a key and made once per program,
 * as the external tools are slow. A failed step gives empty bytes instead of an error. The markup,
 * the expected words and sharedWords() belong together: they let a test judge a transcript of the
 * fixture without demanding an exact match.
 */
#include "support/TestSpeech.h"

#include "support/TestVideos.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <mutex>

namespace tallowpin::test {

namespace {

// Makes a fixture once per program.
QByteArray once(const QString& key, const std::function<QByteArray()>& make)
{
    // The lock is held while the fixture is made, so a second thread waits for it instead of
    // making it again. For the same reason `make` must not call once() itself. An empty result is
    // stored too, so a failure is not retried.
    static std::mutex mutex;
    static QHash<QString, QByteArray> made;
    std::lock_guard lock(mutex);
    if (const auto it = made.constFind(key); it != made.constEnd())
        return it.value();
    const QByteArray bytes = make();
    made.insert(key, bytes);
    return bytes;
}

// Writes espeak-ng's own WAV of the fixture (22050 Hz) into `folder`: its path, empty when it fails.
QString rawSpeech(const QString& folder)
{
    const QString out = folder + QStringLiteral("/speech.wav");
    QProcess espeak;
    espeak.setStandardInputFile(QProcess::nullDevice());
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-m"), QStringLiteral("-v"), QStringLiteral("en-us+klatt2"), QStringLiteral("-s"),
                  QStringLiteral("150"), QStringLiteral("-w"), out, speechFixtureMarkup()});
    // waitForFinished() is also false when the program could not be started or ran for more than a
    // minute.
    if (!espeak.waitForFinished(60000) || espeak.exitStatus() != QProcess::NormalExit || espeak.exitCode() != 0)
        return {};
    return out;
}

// One channel at 16000 Hz in 16-bit samples: a second of sound takes 32000 bytes besides the
// header.
const QStringList pcm16kMono{QStringLiteral("-ac"),   QStringLiteral("1"),    QStringLiteral("-ar"),
                             QStringLiteral("16000"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                             QStringLiteral("-f"),    QStringLiteral("wav")};

// A plain grey picture at two frames a second keeps the encoding quick.
QStringList smallVideo(int seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("color=c=gray:s=32x32:r=2:d=%1").arg(seconds)};
}

// -shortest ends the file with the shorter of its two streams.
const QStringList mp4Out{QStringLiteral("-c:v"),      QStringLiteral("mpeg4"),     QStringLiteral("-c:a"),
                         QStringLiteral("aac"),       QStringLiteral("-shortest"), QStringLiteral("-movflags"),
                         QStringLiteral("+faststart")};

}   // namespace

QString speechFixtureMarkup()
{
    return QStringLiteral("<speak>Today we are going to talk about design systems. <break time=\"1200ms\"/> "
                          "Good typography makes a page easy to read. <break time=\"1200ms\"/> "
                          "Thank you for watching this video.</speak>");
}

// Lower case, because sharedWords() lowers only the text it searches. Change these together with
// the markup.
QStringList speechFixtureWords()
{
    return {QStringLiteral("today"),    QStringLiteral("going"), QStringLiteral("talk"), QStringLiteral("about"),
            QStringLiteral("design"),   QStringLiteral("easy"),  QStringLiteral("read"), QStringLiteral("thank"),
            QStringLiteral("watching"), QStringLiteral("video")};
}

// Looks only for the program on the PATH; making a fixture can still fail and come back empty.
bool canSpeak()
{
    return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty();
}

QByteArray spokenWav()
{
    return once(QStringLiteral("speech.wav"), [] {
        // The folder is removed when the lambda returns, by which time the result is held in
        // memory.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tlp-speech-XXXXXX"));
        const QString raw = rawSpeech(dir.path());
        if (raw.isEmpty())
            return QByteArray();
        return madeWithFfmpeg(QStringList{QStringLiteral("-i"), raw} + pcm16kMono, QStringLiteral(".wav"));
    });
}

QByteArray spokenVideo()
{
    return once(QStringLiteral("speech.mp4"), [] {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tlp-speech-XXXXXX"));
        const QString raw = rawSpeech(dir.path());
        if (raw.isEmpty())
            return QByteArray();
        // The 30 seconds are an upper bound for the picture: speech that ends sooner ends the
        // video with it.
        return madeWithFfmpeg(smallVideo(30) + QStringList{QStringLiteral("-i"), raw} + mp4Out);
    });
}

// `audio` is an ffmpeg source that must already carry an option, since the duration is joined with
// a colon: "sine=frequency=440" for 5 seconds becomes "sine=frequency=440:d=5".
QByteArray videoWithAudio(int seconds, const QString& audio)
{
    return once(QStringLiteral("video-%1-%2").arg(seconds).arg(audio), [&] {
        return madeWithFfmpeg(smallVideo(seconds)
                              + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("%1:d=%2").arg(audio).arg(seconds)}
                              + mp4Out);
    });
}

QByteArray wavOf(int seconds, const QString& audio)
{
    return once(QStringLiteral("wav-%1-%2").arg(seconds).arg(audio), [&] {
        return madeWithFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("%1:d=%2").arg(audio).arg(seconds)}
                                  + pcm16kMono,
                              QStringLiteral(".wav"));
    });
}

// Counts expected words, not their occurrences: "Talk, talk about it" against talk, about and
// video gives 2. Whole words must match, so "talking" does not count as "talk".
int sharedWords(const QString& text, const QStringList& expected)
{
    const QStringList words = text.toLower().split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts);
    int shared = 0;
    for (const QString& word : expected) {
        if (words.contains(word))
            ++shared;
    }
    return shared;
}

}   // namespace tallowpin::test

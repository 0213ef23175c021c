/*
 * Turns a text list of clips into audio files and scores a transcript against the words spoken.
 * Clips are read from the list, rendered by external programs, and their words compared with what
 * was heard by edit distance. Both sides of that comparison should be normalised by plainWords,
 * since words are matched exactly.
 */
#include "support/SpeechClips.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace tallowpin::test {

namespace {

bool runs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Waits up to 120 seconds. A program that fails to start, times out, crashes or returns a
    // non-zero code counts as failed.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

const QStringList pcm16kMono{QStringLiteral("-ac"),   QStringLiteral("1"),    QStringLiteral("-ar"),
                             QStringLiteral("16000"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                             QStringLiteral("-f"),    QStringLiteral("wav")};

}   // namespace

QStringList plainWords(const QString& text)
{
    QString plain = text;
    // Tags go first so their names do not count as words, and lower-casing precedes the filter,
    // which would drop capitals. "<speak>Don't stop, Bob</speak>" becomes don't, stop, bob.
    plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    plain = plain.toLower();
    plain.replace(QRegularExpression(QStringLiteral("[^a-z0-9' ]+")), QStringLiteral(" "));
    return plain.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList SpeechClip::words() const
{
    return isNoise() ? QStringList() : plainWords(text);
}

QList<SpeechClip> speechClips(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QList<SpeechClip> clips;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() < 3)
            continue;
        // The text may itself contain the separator, so the remaining fields are joined again:
        // "a|v|150|one|two" gives the text "one|two". A speed that is not a number becomes 0.
        clips.append(SpeechClip{fields.at(0).trimmed(), fields.at(1).trimmed(), fields.at(2).trimmed().toInt(),
                                fields.mid(3).join(QLatin1Char('|')).trimmed()});
    }
    return clips;
}

bool makeSpeechClip(const SpeechClip& clip, const QString& wavPath)
{
    if (clip.isNoise()) {
        // The fixed seed makes the 8 seconds of pink noise repeatable.
        return runs(QStringLiteral("ffmpeg"),
                    QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("anoisesrc=d=8:c=pink:a=0.3:seed=7")}
                        + pcm16kMono + QStringList{QStringLiteral("-y"), wavPath});
    }
    QTemporaryDir folder;
    const QString raw = folder.filePath(QStringLiteral("raw.wav"));
    QStringList arguments{QStringLiteral("-v"), clip.voice, QStringLiteral("-s"), QString::number(clip.wordsPerMinute),
                          QStringLiteral("-w"), raw};
    // With -m espeak-ng interprets the markup instead of treating it as plain text.
    if (clip.text.startsWith(QLatin1String("<speak>")))
        arguments.prepend(QStringLiteral("-m"));
    arguments.append(clip.text);
    if (!folder.isValid() || !runs(QStringLiteral("espeak-ng"), arguments))
        return false;
    return runs(QStringLiteral("ffmpeg"),
                QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                            QStringLiteral("-i"), raw}
                    + pcm16kMono + QStringList{QStringLiteral("-y"), wavPath});
}

double wordAccuracy(const QStringList& spoken, const QStringList& heard)
{
    if (spoken.isEmpty())
        return heard.isEmpty() ? 1.0 : -double(heard.size());
    // Word-level edit distance, one row at a time.
    std::vector<qsizetype> previous(size_t(heard.size()) + 1), current(previous.size());
    // Row zero: reaching j heard words from no spoken ones takes j insertions.
    for (qsizetype j = 0; j <= heard.size(); ++j)
        previous[size_t(j)] = j;
    for (qsizetype i = 1; i <= spoken.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const qsizetype change = previous[size_t(j - 1)] + (spoken.at(i - 1) == heard.at(j - 1) ? 0 : 1);
            // The cheapest of a match or substitution, a spoken word that was missed, and an extra
            // word that was heard.
            current[size_t(j)] = std::min({change, previous[size_t(j)] + 1, current[size_t(j - 1)] + 1});
        }
        std::swap(previous, current);
    }
    // After the last swap the finished row is in previous. Speaking "the cat sat" and hearing "the
    // cat sat down now" costs 2 insertions, so the score is 1 - 2/3, about 0.33.
    return 1.0 - double(previous[size_t(heard.size())]) / double(spoken.size());
}

}   // namespace tallowpin::test

/*
 * Turns the speech in a remote video into text. A call to the runner becomes a job on its own
 * thread pool; there the post's language picks a recogniser locale, the video is obtained, its
 * audio is written to a temporary WAV file and the recogniser reads that file. The steps share one
 * rule for the result: no value means the video may be asked for again, an empty text is a final
 * answer. Time limits and the runner's stop flag can cut the work short.
 */
#include "Intelligence/TranscriptService.h"

#include "Media/MediaDownloader.h"
#include "Media/VideoFiles.h"
#include "Models/Graphemes.h"
#include "Models/LinguisticContent.h"
#include "Platform/FfmpegTool.h"
#include "Platform/SpeechRecognizer.h"
#include "Platform/WithTimeout.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <memory>

namespace tallowpin::TranscriptService {

namespace {

// Removes files when it goes out of scope, whatever path left it.
class RemoveOnExit {
public:
    RemoveOnExit() = default;
    explicit RemoveOnExit(QString path) { add(std::move(path)); }
    // A copy would delete the same files when it ended, while the original still needed them.
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    ~RemoveOnExit()
    {
        for (const QString& path : std::as_const(paths_))
            QFile::remove(path);   // a failed removal is ignored
    }

    void add(QString path) { paths_.append(std::move(path)); }

private:
    QStringList paths_;
};

// Fills only the members the caller left empty. The pointers are not owned: those filled in belong
// to the runner, which waits for its jobs before it goes, and the caller's must stay valid until
// the future finishes.
Engines withDefaults(const Engines& engines, SpeechRecognizer& recognizer, const FfmpegTool& ffmpeg)
{
    Engines resolved = engines;
    if (!resolved.recognizer)
        resolved.recognizer = &recognizer;
    if (!resolved.ffmpeg)
        resolved.ffmpeg = &ffmpeg;
    if (resolved.tempFolder.isEmpty())
        resolved.tempFolder = QDir::tempPath();
    return resolved;
}

// Only makes up a path; no file exists until `exportAudio` creates it.
QString freshName(const Engines& engines, const char* suffix)
{
    return QDir(engines.tempFolder)
        .filePath(QStringLiteral("tlp-transcribe-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                  + QLatin1String(suffix));
}

// "pt_BR" and "pt-BR" both give "pt"; a name that starts with a separator gives an empty text,
// which `pick` skips.
QString languageOf(const QString& locale)
{
    qsizetype end = 0;
    while (end < locale.size() && locale.at(end) != QLatin1Char('_') && locale.at(end) != QLatin1Char('-'))
        ++end;
    return locale.left(end).toLower();
}

// The video's audio as a WAV file at `audioFile`, or false. The video comes from `videos`: downloaded
// there at the first ask (under the fetch policy), or already downloaded for the frames of the same
// enrichment. The audio file, once this call has made it, goes with `made`.
bool exportAudio(const QUrl& url, VideoFiles& videos, const QString& audioFile, RemoveOnExit& made,
                 const Engines& engines, const Runner& runner, const QDeadlineTimer& deadline)
{
    const std::optional<QString> videoFile = videos.file(url, deadline);
    if (!videoFile) {
        // An expired limit or a stopping runner is an expected end, so only a real failure is
        // logged.
        if (!deadline.hasExpired() && !runner.stopping())
            qInfo().noquote() << QStringLiteral("Tallowpin transcript download failed: ") + url.toString();
        return false;
    }
    if (!engines.ffmpeg->hasAudio(*videoFile, deadline))
        return false;   // no audio, or not a video at all
    // Made here, exclusively, so that nobody else's file of that name is ever written through.
    QFile audio(audioFile);
    if (!audio.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;   // someone else's file: left alone
    // Registered only after the exclusive open succeeded, so another's file is never removed, and
    // before the export, so a half-written WAV goes too.
    made.add(audioFile);
    // The file is written by path from here on, so this handle must not stay open on it.
    audio.close();
    if (const std::optional<QString> error =
            engines.ffmpeg->exportAudio(*videoFile, audioFile, maxAudioSeconds, deadline)) {
        if (!deadline.hasExpired())
            qInfo().noquote() << QStringLiteral("Tallowpin transcript export failed: ") + *error;
        return false;
    }
    return true;
}

// The recognised text (possibly empty); a failure is logged and gives the empty text.
QString runTranscriber(const QString& audioFile, const LocaleChoice& choice, const Engines& engines,
                       const Runner& runner, const QDeadlineTimer& deadline)
{
    // Handed to the recogniser so that it can give up early, and asked again below to keep a
    // cancelled run out of the log.
    const SpeechRecognizer::CancelCheck cancel = [&deadline, &runner] {
        return deadline.hasExpired() || runner.stopping();
    };
    const SpeechRecognizer::Recognition recognition =
        engines.recognizer->transcribe(audioFile, choice.locale, choice.dictation, cancel);
    if (recognition.error) {
        if (!cancel())
            qInfo().noquote() << (choice.dictation ? QStringLiteral("Tallowpin dictation transcribe failed: ")
                                                   : QStringLiteral("Tallowpin transcribe failed: "))
                    + *recognition.error;
        return QString();
    }
    // Pieces "Hello" and "world " become "Hello world".
    return recognition.pieces.join(QLatin1Char(' ')).trimmed();
}

std::optional<QString> transcribeNow(const QUrl& url, const std::optional<QString>& languageCode,
                                     const Engines& engines, const Runner& runner)
{
    const std::optional<LocaleChoice> choice = matchLocale(languageCode, *engines.recognizer);
    // An empty text rather than no value: asking again with the same language and address would
    // end here again.
    if (!choice || !MediaDownloader::isFetchable(url))
        return QString();
    // Checked before anything is fetched: without the model every attempt would download in vain.
    if (const std::optional<QString> missing = engines.recognizer->ensureAssets(choice->locale)) {
        qInfo().noquote() << (choice->dictation ? QStringLiteral("Tallowpin dictation assets unavailable: ")
                                                : QStringLiteral("Tallowpin transcript assets unavailable: "))
                + *missing;
        return std::nullopt;
    }
    // Without the enrichment's own videos, the video is downloaded for this call alone and goes with it.
    std::optional<VideoFiles> ownVideos;
    // Videos given by the caller are shared with its other steps and stay the caller's.
    VideoFiles* videos = engines.videos;
    if (!videos) {
        VideoFiles::Options options;
        options.policy = engines.fetchPolicy;
        options.maxBytes = engines.maxVideoBytes;
        options.limit = engines.exportLimit;
        options.stallTimeoutMs = engines.stallTimeoutMs;
        options.tempFolder = engines.tempFolder;
        options.prefix = QStringLiteral("tlp-transcribe-");
        // Lets a stopping runner interrupt the download instead of waiting for its time limit.
        options.cancelled = [&runner] { return runner.stopping(); };
        videos = &ownVideos.emplace(std::move(options));
    }
    const QString audioFile = freshName(engines, ".wav");
    // Lives outside the timed step below, because the WAV must survive it for the recogniser; it
    // is removed on every return.
    RemoveOnExit files;

    // One limit covers download, audio check and conversion together; recognition then gets a
    // limit of its own.
    const std::optional<bool> exported = withTimeout(engines.exportLimit, [&](const QDeadlineTimer& deadline) {
        return exportAudio(url, *videos, audioFile, files, engines, runner, deadline);
    });
    std::optional<QString> text;
    // No value and false both mean that there is no audio to read; `text` then stays unset and the
    // result is empty.
    if (exported && *exported && !runner.stopping())
        text = withTimeout(engines.recognitionLimit, [&](const QDeadlineTimer& deadline) {
            return runTranscriber(audioFile, *choice, engines, runner, deadline);
        });
    // Work cut short by the program ending proves nothing about the video: a later run tries again.
    if (runner.stopping())
        return std::nullopt;
    // A failed or timed-out step ends here as an empty text, so it counts as answered.
    return text ? Graphemes::prefix(*text, maxCharacters) : QString();
}

}   // namespace

// `prefix` must be lower case. The region named like the language wins, then "_US", then list
// order: "de" takes "de_DE" over an earlier "de_AT", "en" finds no "_en" and takes "en_US", "ja"
// falls through to "ja_JP". Names written with a hyphen can be chosen only by list order.
std::optional<QString> pick(const QStringList& locales, const QString& prefix)
{
    QStringList candidates;
    for (const QString& locale : locales) {
        const QString language = languageOf(locale);
        if (!language.isEmpty() && language == prefix)
            candidates.append(locale);
    }
    const QString ownRegion = QLatin1Char('_') + prefix;
    for (const QString& candidate : std::as_const(candidates)) {
        if (candidate.toLower().endsWith(ownRegion))
            return candidate;
    }
    for (const QString& candidate : std::as_const(candidates)) {
        if (candidate.endsWith(QLatin1String("_US")))
            return candidate;
    }
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.first();
}

// Any region in the code is dropped: "en-GB" looks for "en" and may get "en_US".
std::optional<LocaleChoice> matchLocale(const std::optional<QString>& languageCode, const SpeechRecognizer& recognizer)
{
    if (!languageCode)
        return std::nullopt;
    const QString code = languageCode->toLower();
    // Tested on the whole code, before the cut to two letters loses what tells such codes apart.
    if (code.size() < 2 || LinguisticContent::isNonLinguistic(code))
        return std::nullopt;
    const QString prefix = code.left(2);
    if (const std::optional<QString> locale = pick(recognizer.supportedLocales(), prefix))
        return LocaleChoice{*locale, false};
    // Dictation is tried only when no ordinary locale fits; the flag goes with the locale to the
    // recogniser.
    if (const std::optional<QString> locale = pick(recognizer.dictationLocales(), prefix))
        return LocaleChoice{*locale, true};
    return std::nullopt;
}

Runner::Runner() : recognizer_(SpeechRecognizer::makeBuiltIn()), ffmpeg_(std::make_unique<FfmpegTool>())
{
    // At most two transcriptions run at once; further ones wait in the pool.
    pool_.setMaxThreadCount(2);
    pool_.setObjectName(QStringLiteral("tallowpin.transcripts"));
}

// Jobs hold `this` and pointers to its recogniser and ffmpeg tool, so they must end before the
// members do.
Runner::~Runner()
{
    stop();
}

// The flag comes first: running jobs see it at their next check and queued ones return at once,
// which keeps the wait short. Calling it again is harmless, but a job of this pool must not call
// it, as it would wait for itself.
void Runner::stop()
{
    stopping_.store(true);
    pool_.waitForDone();
}

QFuture<std::optional<QString>> Runner::transcribe(const QUrl& remoteVideoURL,
                                                   const std::optional<QString>& languageCode, const Engines& engines)
{
    // Everything is captured by value, since the caller's arguments may be gone when the job
    // starts.
    return QtConcurrent::run(&pool_,
                             [this, remoteVideoURL, languageCode,
                              engines = withDefaults(engines, *recognizer_, *ffmpeg_)]() -> std::optional<QString> {
                                 // Reached by jobs that were still queued at the stop, and by
                                 // calls made after it.
                                 if (stopping())
                                     return std::nullopt;
                                 return transcribeNow(remoteVideoURL, languageCode, engines, *this);
                             });
}

}   // namespace tallowpin::TranscriptService

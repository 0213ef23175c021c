#pragma once

#include "Platform/FetchPolicy.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace tallowpin {

class FfmpegTool;
class SpeechRecognizer;
class VideoFiles;

// The speech transcript of a post's video, made on this machine: the video is downloaded, the first
// 180 s of its audio exported, and the speech recognizer run in the post's language.
//
// The answer is one of three:
// - nothing: the speech model for the language is not installed; the caller may ask again later;
// - the empty text: no transcript can be made (no speech model matches the language, the URL is not
//   http or https, the download, the audio export or recognition fails, a time limit is reached, the
//   video has no audio or its audio no speech); asking again would give the same answer;
// - otherwise the transcript, cut to its first 4000 user-perceived characters.
//
// The work runs on the small thread pool of a `Runner`, never on the calling thread; the call never
// fails. The video is downloaded through VideoFiles (the fetch policy on every hop, the size cap)
// and only the local file reaches ffmpeg. A call given the enrichment's `videos` shares the download
// that the frames used; otherwise it has its own download ("tlp-transcribe-" + UUID + ".mp4"). The
// audio goes into a file of the call's own ("tlp-transcribe-" + UUID + ".wav"); both files of the
// call's own are removed before the answer comes.
namespace TranscriptService {

// The longest transcript kept, in user-perceived characters.
constexpr int maxCharacters = 4000;
// Seconds of audio recognised from the start of the video.
constexpr int maxAudioSeconds = 180;
// The largest video downloaded.
constexpr qint64 maxVideoBytes = 512ll * 1024 * 1024;
constexpr std::chrono::milliseconds exportLimit{120'000};   // download and export together
constexpr std::chrono::milliseconds recognitionLimit{120'000};

// What a transcription uses; a null engine or an empty folder takes the runner's (the speech engine of
// this build, the installed ffmpeg) and the temporary folder.
struct Engines {
    SpeechRecognizer* recognizer = nullptr;
    const FfmpegTool* ffmpeg = nullptr;
    QString tempFolder;
    std::chrono::milliseconds exportLimit = TranscriptService::exportLimit;
    std::chrono::milliseconds recognitionLimit = TranscriptService::recognitionLimit;
    qint64 maxVideoBytes = TranscriptService::maxVideoBytes;
    int stallTimeoutMs = 30'000;    // a download that moves no byte for this long fails
    FetchPolicy fetchPolicy;        // which hosts a video may be fetched from
    VideoFiles* videos = nullptr;   // the enrichment's local videos; null: a download of the call's own
};

// A locale to recognise in, and whether it is the dictation recognizer's.
struct LocaleChoice {
    QString locale;
    bool dictation = false;

    bool operator==(const LocaleChoice&) const = default;
};

// The pool the transcriptions run on (two threads) with the engines a call not given its own takes:
// the speech engine of this build and the installed ffmpeg. Made once at start-up (ProcessServices
// makes the application's); a test makes one of its own. When it stops, or goes, work still running
// is told to stop (its answer is nothing) and waited for; a call after that answers nothing at once.
class Runner {
public:
    Runner();
    ~Runner();

    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    QFuture<std::optional<QString>> transcribe(const QUrl& remoteVideoURL, const std::optional<QString>& languageCode,
                                               const Engines& engines = {});

    // Tells the work still running to stop and waits for it; never called from that work.
    void stop();
    bool stopping() const { return stopping_.load(); }

private:
    std::atomic<bool> stopping_{false};
    std::unique_ptr<SpeechRecognizer> recognizer_;
    std::unique_ptr<FfmpegTool> ffmpeg_;
    // Last, so that it is waited for before the engines go.
    QThreadPool pool_;
};

// The locale for a post's language code: by its first two letters, among the speech recognizer's
// locales first, then the dictation recognizer's. Nothing for no code, a code under two characters
// and the codes of posts without language.
std::optional<LocaleChoice> matchLocale(const std::optional<QString>& languageCode, const SpeechRecognizer& recognizer);

// Among `locales`, those whose language is `prefix`; the one whose region repeats the language
// (de_DE), else the first in "_US", else the first of them.
std::optional<QString> pick(const QStringList& locales, const QString& prefix);

}   // namespace TranscriptService

}   // namespace tallowpin

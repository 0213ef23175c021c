// Speech recognition: loading the US English model, and decoding the 180 s of audio that one
// transcript may take (espeak-ng speech made at start), against the 120 s recognition limit.
// Skipped in builds without PocketSphinx and on machines without espeak-ng.
#include "Platform/SpeechRecognizer.h"
#ifdef TALLOWPIN_HAVE_POCKETSPHINX
#include "Platform/PocketSphinxRecognizer.h"
#include "support/SpeechClips.h"
#endif

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace tallowpin;

namespace {

#ifdef TALLOWPIN_HAVE_POCKETSPHINX

// Sets both the length that ffmpeg cuts the speech to and the audio length in the realtime
// counter, so the two cannot drift apart.
constexpr int audioSeconds = 180;

// True only when the program started, ended within 300000 ms (5 minutes), did not crash and
// returned 0. A missing program also gives false, because waitForFinished() fails when the start
// failed.
bool runs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // The child reads end of file at once instead of waiting on the terminal's input.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// 180 s of spoken English as 16 kHz mono PCM in `folder`; empty when it cannot be made.
QString speechFile(const QTemporaryDir& folder)
{
    // Only espeak-ng is looked up beforehand; a missing ffmpeg shows up as a failed runs() below,
    // with the same empty result.
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        return {};
    const QString paragraph = QStringLiteral(
        "Today we are going to talk about design systems. A design system is a set of rules and parts that "
        "teams share. Good typography makes a page easy to read. Colour and spacing guide the eye from one "
        "idea to the next. Thank you for watching this video, and see you next time.");
    const QString raw = folder.filePath(QStringLiteral("raw.wav"));
    const QString out = folder.filePath(QStringLiteral("speech.wav"));
    if (!runs(QStringLiteral("espeak-ng"),
              {QStringLiteral("-v"), QStringLiteral("en-us+klatt2"), QStringLiteral("-s"), QStringLiteral("150"),
               QStringLiteral("-w"), raw, paragraph}))
        return {};
    // -stream_loop -1 repeats the short paragraph without end, so -t is what stops ffmpeg, at 180
    // s. Without it the command would run into the timeout in runs().
    if (!runs(QStringLiteral("ffmpeg"),
              {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
               QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"), raw, QStringLiteral("-t"),
               QString::number(audioSeconds), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
               QStringLiteral("16000"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), QStringLiteral("-f"),
               QStringLiteral("wav"), QStringLiteral("-y"), out}))
        return {};
    return out;
}

void BM_ModelLoad(benchmark::State& state)
{
    QTemporaryDir folder;
    // A tenth of a second of silence is 1600 samples at 16 kHz, so there is next to nothing to
    // decode and the measured time is nearly all loading.
    const QString silence = folder.filePath(QStringLiteral("silence.wav"));
    if (!runs(QStringLiteral("ffmpeg"),
              {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
               QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("aevalsrc=0:d=0.1"), QStringLiteral("-ac"),
               QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-c:a"),
               QStringLiteral("pcm_s16le"), QStringLiteral("-f"), QStringLiteral("wav"), QStringLiteral("-y"),
               silence})) {
        state.SkipWithError("ffmpeg could not make the audio");
        return;
    }
    // ensureAssets() gives something that tests true when the model is not usable, so a true value
    // here means failure.
    if (PocketSphinxRecognizer().ensureAssets(QStringLiteral("en_US"))) {
        state.SkipWithError("the en-us model is not installed");
        return;
    }
    for (auto _ : state) {
        // Declared inside the loop, so its destruction is timed as well. Moving it out would leave
        // only the first iteration loading a model.
        PocketSphinxRecognizer engine;   // a fresh one loads its decoder on the first call
        const auto result = engine.transcribe(silence, QStringLiteral("en_US"), false, {});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ModelLoad)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Decode180Seconds(benchmark::State& state)
{
    // Deletes its files when it goes out of scope, so it has to live as long as the path from
    // speechFile() is in use.
    QTemporaryDir folder;
    const QString audio = speechFile(folder);
    if (audio.isEmpty()) {
        state.SkipWithError("espeak-ng or ffmpeg could not make the speech");
        return;
    }
    PocketSphinxRecognizer engine;
    if (engine.ensureAssets(QStringLiteral("en_US"))) {
        state.SkipWithError("the en-us model is not installed");
        return;
    }
    engine.transcribe(audio, QStringLiteral("en_US"), false, {});   // loads the decoder outside the timing
    qint64 words = 0;
    for (auto _ : state) {
        const SpeechRecognizer::Recognition result = engine.transcribe(audio, QStringLiteral("en_US"), false, {});
        // SkipWithError() does not leave a range-based loop by itself, hence the return.
        if (result.error) {
            state.SkipWithError(result.error->toUtf8().constData());
            return;
        }
        // Starts again in each iteration, so the counter shows the words of one transcript and not
        // the sum of both runs.
        words = 0;
        // Counts the spaces plus one: "a design system" has 2 spaces and gives 3. This relies on
        // single spaces between words, and an empty piece would count as 1.
        for (const QString& piece : result.pieces)
            words += piece.count(QLatin1Char(' ')) + 1;
    }
    // Seconds of decoding per second of audio: the run must stay far below 120/180.
    state.counters["realtime"] = benchmark::Counter(double(state.iterations()) * audioSeconds,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["words"] = double(words);
}
// UseRealTime() also makes the realtime counter divide by wall time. Two iterations are 360 s of
// audio; if they took 90 s, the counter would show 90 / 360 = 0.25, against a limit of 120 / 180 =
// 0.67.
BENCHMARK(BM_Decode180Seconds)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(2);

// Word accuracy (1 - word error rate) per clip of the tests' speech clips, for what the recogniser
// heard (every word, no floor) and for what is stored (words under the per-word floor dropped), and
// the same for other floors, so that the floor can be chosen by measurement. Prints one table; the
// timing is the decoding of all clips once.
void BM_WordAccuracyPerClip(benchmark::State& state)
{
    const QList<test::SpeechClip> clips = test::speechClips(QStringLiteral(TALLOWPIN_SPEECH_CLIPS));
    QTemporaryDir folder;
    PocketSphinxRecognizer engine;
    if (clips.isEmpty() || engine.ensureAssets(QStringLiteral("en_US"))) {
        state.SkipWithError("no clips, or the en-us model is not installed");
        return;
    }
    // Same order as clips: files, heard and clips are matched by index when the table is printed.
    QList<QString> files;
    for (const test::SpeechClip& clip : clips) {
        const QString wav = folder.filePath(clip.name + QStringLiteral(".wav"));
        if (!test::makeSpeechClip(clip, wav)) {
            state.SkipWithError("espeak-ng or ffmpeg could not make the clips");
            return;
        }
        files.append(wav);
    }
    // Each floor is one column of the table and one entry in sums.
    const double floors[] = {0.0, 0.01, 0.02, 0.05, 0.1, 0.16, 0.25, 0.4};
    QList<QList<QList<PocketSphinxRecognizer::HeardWord>>> heard;
    for (auto _ : state) {
        // Keeps one entry per clip even if the iteration count is raised.
        heard.clear();
        // A clip that fails to decode still adds an empty entry, so later clips keep their index;
        // it is scored as if nothing was heard.
        for (const QString& wav : std::as_const(files))
            heard.append(engine.heard(wav, {}).value_or(QList<QList<PocketSphinxRecognizer::HeardWord>>{}));
    }
    // Applies a floor to words already decoded, so trying eight floors costs no further
    // recognition. Segments are filtered one by one, then joined and normalised by plainWords()
    // for comparison with the spoken words.
    const auto textAt = [](const QList<QList<PocketSphinxRecognizer::HeardWord>>& segments, double floor) {
        QStringList pieces;
        for (const auto& segment : segments)
            pieces.append(PocketSphinxRecognizer::keptText(segment, floor));
        return test::plainWords(pieces.join(QLatin1Char(' ')));
    };
    // The table goes to stderr, apart from the benchmark results on stdout.
    std::fprintf(stderr, "\nWord accuracy per clip (1 - WER; noise: words heard, negated). Stored floor %.2f\n",
                 PocketSphinxRecognizer::minWordPosterior);
    std::fprintf(stderr, "%-18s %6s %7s", "clip", "raw", "stored");
    for (const double floor : floors)
        std::fprintf(stderr, " %6.2f", floor);
    std::fprintf(stderr, "\n");
    std::vector<double> sums(std::size(floors), 0.0);
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const QStringList spoken = clips.at(i).words();
        std::fprintf(stderr, "%-18s %6.2f %7.2f", qPrintable(clips.at(i).name),
                     test::wordAccuracy(spoken, textAt(heard.at(i), 0.0)),
                     test::wordAccuracy(spoken, textAt(heard.at(i), PocketSphinxRecognizer::minWordPosterior)));
        for (size_t f = 0; f < std::size(floors); ++f) {
            const double accuracy = test::wordAccuracy(spoken, textAt(heard.at(i), floors[f]));
            std::fprintf(stderr, " %6.2f", accuracy);
            // Noise clips score a negated word count, not an accuracy, so adding them would
            // distort the mean.
            if (!clips.at(i).isNoise())
                sums[f] += accuracy;
        }
        // Ends the row with the text at the stored floor, so that a low score can be traced to the
        // words.
        std::fprintf(stderr, "   | %s\n",
                     qPrintable(textAt(heard.at(i), PocketSphinxRecognizer::minWordPosterior).join(u' ')));
    }
    std::fprintf(stderr, "%-18s %6s %7s", "mean of speech", "", "");
    // Takes one clip off for noise, so the mean holds while exactly one clip is noise: 9 clips
    // divide by 8. The lower bound of 1 prevents division by zero with a single clip.
    for (size_t f = 0; f < std::size(floors); ++f)
        std::fprintf(stderr, " %6.2f", sums[f] / double(std::max<qsizetype>(1, clips.size() - 1)));
    std::fprintf(stderr, "\n");
}
BENCHMARK(BM_WordAccuracyPerClip)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

#endif

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Removes the flags it knows from argv, so it must come before the check for unrecognised
    // arguments.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
#ifndef TALLOWPIN_HAVE_POCKETSPHINX
    // The BENCHMARK lines are compiled out as well, so this explains the empty run, which still
    // returns 0.
    std::fputs("No speech engine in this build: nothing to measure.\n", stderr);
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

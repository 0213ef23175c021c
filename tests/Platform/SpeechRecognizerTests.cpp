/*
 * Checks speech recognition from the recognizer that offers nothing to the PocketSphinx one, whose
 * tests are compiled only when that library is available. The fixture skips its tests when the
 * English model is missing, and those needing a voice also skip without espeak-ng. Audio is
 * written to a WAV file in a temporary folder and handed to the engine by path. The engine hears
 * segments of words with posteriors, and keptText turns each segment into one piece of text or
 * nothing; both steps are tested alone and against transcribe.
 */
#include "Platform/SpeechRecognizer.h"
#ifdef TALLOWPIN_HAVE_POCKETSPHINX
#include "Platform/PocketSphinxRecognizer.h"
#endif
#include "support/SpeechClips.h"
#include "support/TestSpeech.h"
#include "support/TestSupport.h"
#include "support/TestVideos.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

using namespace tallowpin;

TEST(UnavailableSpeechRecognizer, OffersNoLocaleAndRecognisesNothing)
{
    UnavailableSpeechRecognizer none;
    EXPECT_TRUE(none.supportedLocales().isEmpty());
    EXPECT_TRUE(none.dictationLocales().isEmpty());
    // ensureAssets returns an error text, so a value means failure and nullopt means ready.
    EXPECT_TRUE(none.ensureAssets(QStringLiteral("en_US")).has_value());
    const SpeechRecognizer::Recognition result =
        none.transcribe(QStringLiteral("/nonexistent.wav"), QStringLiteral("en_US"), false, {});
    EXPECT_TRUE(result.pieces.isEmpty());
    EXPECT_TRUE(result.error.has_value());
}

#ifdef TALLOWPIN_HAVE_POCKETSPHINX

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The write is tried only after a successful open, and a short write counts as failure. The
    // file is closed on return, so its bytes are flushed before a recognizer opens it.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}   // namespace

class PocketSphinx : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // A value here is the reason the model cannot be used. Skipping in SetUp also keeps the
        // test body from running.
        if (engine.ensureAssets(QStringLiteral("en_US")))
            GTEST_SKIP() << "the en-us model (pocketsphinx-en-us) is not installed";
    }

    // Each call overwrites the same audio.wav, so a result must be complete before the next call.
    // An empty cancel check means the recognition is not asked to stop.
    SpeechRecognizer::Recognition recognise(const QByteArray& wav, const SpeechRecognizer::CancelCheck& cancel = {})
    {
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        EXPECT_TRUE(writeFile(path, wav));
        return engine.transcribe(path, QStringLiteral("en_US"), false, cancel);
    }

    test::TempFolder folder;
    // Declared after the folder, so the engine is destroyed before the folder is.
    PocketSphinxRecognizer engine;
};

TEST_F(PocketSphinx, OffersUSEnglishOnlyAndNamesMissingModelFiles)
{
    EXPECT_EQ(engine.supportedLocales(), QStringList{QStringLiteral("en_US")});
    EXPECT_TRUE(engine.dictationLocales().isEmpty());
    EXPECT_EQ(engine.ensureAssets(QStringLiteral("en_US")), std::nullopt);
    EXPECT_TRUE(engine.ensureAssets(QStringLiteral("de_DE")).has_value());

    PocketSphinxRecognizer elsewhere(folder.filePath(QStringLiteral("no-model")));
    EXPECT_EQ(elsewhere.ensureAssets(QStringLiteral("en_US")), QStringLiteral("model files not installed"));
    const QString audio = folder.filePath(QStringLiteral("silence.wav"));
    // The audio itself is valid, which leaves the missing model as the reason for the error below.
    ASSERT_TRUE(writeFile(audio, test::wavOf(1, QStringLiteral("aevalsrc=0"))));
    EXPECT_EQ(elsewhere.transcribe(audio, QStringLiteral("en_US"), false, {}).error,
              QStringLiteral("model files not installed"));
}

TEST_F(PocketSphinx, TheFloorDropsDoubtfulWordsAndKeepsTheOthersInOrder)
{
    using Word = PocketSphinxRecognizer::HeardWord;
    const double floor = PocketSphinxRecognizer::minWordPosterior;
    // Posteriors are given relative to the floor, so these cases hold if its value changes. The
    // floor itself is included. NaN makes every ordered comparison false, so a word must be kept
    // for reaching the floor; dropping it for being below the floor would let NaN through.
    const struct {
        const char* name;
        QList<Word> segment;
        const char* kept;
    } cases[] = {
        {"one doubtful word among sure ones",
         {{"good", 0.9}, {"typography", floor / 2}, {"makes", 0.8}, {"sense", 1.0}},
         "good makes sense"},
        {"a word right at the floor stays", {{"thank", floor}, {"you", 0.7}}, "thank you"},
        {"a segment of doubtful words only", {{"a", floor / 3}, {"the", floor / 10}, {"uh", 0.0}}, ""},
        {"no words", {}, ""},
        {"an unreadable posterior counts as doubtful", {{"today", std::nan("")}, {"we", 0.6}}, "we"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PocketSphinxRecognizer::keptText(c.segment), QString::fromLatin1(c.kept)) << c.name;
    // A segment the old whole-segment rule dropped: eight words, one of them heard poorly, mean under 0.25.
    const QList<Word> long_{{"today", 0.2}, {"we", 0.3},    {"are", 0.12},  {"going", 0.2},
                            {"to", 0.3},    {"talk", 0.01}, {"about", 0.2}, {"design", 0.2}};
    // The mean is 1.53 / 8, about 0.19, yet only "talk" at 0.01 goes and "are" at 0.12 stays. This
    // ties the floor to a value above 0.01 and no higher than 0.12.
    EXPECT_EQ(PocketSphinxRecognizer::keptText(long_), QStringLiteral("today we are going to about design"));
}

TEST_F(PocketSphinx, RefusesAudioThatIsNot16kHzMonoPcm)
{
    // Each entry fails at a different point: no bytes, no RIFF tag, a RIFF start with no format
    // chunk, wrong rate and channel count, and the right rate and channel count with 8-bit
    // samples. The header has an explicit length of 12 because its zero bytes would otherwise end
    // the string early.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"html", QByteArray("<!doctype html><html><body>Not found</body></html>")},
        {"header only", QByteArray("RIFF\x24\0\0\0WAVE", 12)},
        {"stereo 44.1 kHz",
         test::madeWithFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=d=1"), QStringLiteral("-ac"), QStringLiteral("2"),
                               QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-f"),
                               QStringLiteral("wav")},
                              QStringLiteral(".wav"))},
        {"8-bit",
         test::madeWithFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=d=1"), QStringLiteral("-ac"), QStringLiteral("1"),
                               QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-c:a"),
                               QStringLiteral("pcm_u8"), QStringLiteral("-f"), QStringLiteral("wav")},
                              QStringLiteral(".wav"))},
    };
    for (const auto& c : cases) {
        const SpeechRecognizer::Recognition result = recognise(c.bytes);
        EXPECT_TRUE(result.error.has_value()) << c.name;
        EXPECT_TRUE(result.pieces.isEmpty()) << c.name;
    }
    EXPECT_TRUE(engine.transcribe(folder.filePath(QStringLiteral("missing.wav")), QStringLiteral("en_US"), false, {})
                    .error.has_value());
    // The counterpart to the refusals: a WAV in the right format passes even though it holds only
    // silence.
    EXPECT_TRUE(recognise(test::wavOf(1, QStringLiteral("aevalsrc=0"))).error == std::nullopt);
}

TEST_F(PocketSphinx, SilenceGivesNoPiece)
{
    const SpeechRecognizer::Recognition result = recognise(test::wavOf(5, QStringLiteral("aevalsrc=0")));
    // Hearing nothing is a success with no pieces, not an error.
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_TRUE(result.pieces.isEmpty()) << result.pieces.join(u'|').toStdString();
}

TEST_F(PocketSphinx, SpeechGivesOnePiecePerSentenceWithMostOfItsWords)
{
    if (!test::canSpeak())
        GTEST_SKIP() << "espeak-ng is not installed";
    const QByteArray wav = test::spokenWav();
    ASSERT_FALSE(wav.isEmpty());
    const SpeechRecognizer::Recognition result = recognise(wav);
    ASSERT_EQ(result.error, std::nullopt);
    const QString text = result.pieces.join(u' ');
    // Three sentences with pauses between them; the synthetic voice loses a word here and there.
    EXPECT_GE(result.pieces.size(), 2) << text.toStdString();
    // Counts words shared with the spoken text instead of comparing whole sentences, since a few
    // misheard words are expected.
    EXPECT_GE(test::sharedWords(text, test::speechFixtureWords()), 6) << text.toStdString();

    // A decoder given back is reused and starts clean.
    const SpeechRecognizer::Recognition again = recognise(wav);
    EXPECT_EQ(again.pieces, result.pieces);
}

// The speech clips the floor was chosen on: the stored text keeps the heard words in order, is on
// average over the speech clips at least as accurate as everything the decoder heard, the clearer
// (Klatt) voice keeps most of its words, and the noise leaves (nearly) nothing.
TEST_F(PocketSphinx, OnTheSpeechClipsTheFloorKeepsAccuracyAndTheNoiseLeavesAlmostNothing)
{
    if (!test::canSpeak())
        GTEST_SKIP() << "espeak-ng is not installed";
    const QList<test::SpeechClip> clips = test::speechClips(QStringLiteral(TALLOWPIN_SPEECH_CLIPS));
    ASSERT_FALSE(clips.isEmpty());
    bool comparedWithTranscribe = false;
    // Both sums run over the same speech clips, so comparing the sums gives the same answer as
    // comparing the averages.
    double storedSum = 0;
    double rawSum = 0;
    for (const test::SpeechClip& clip : clips) {
        SCOPED_TRACE(clip.name.toStdString());
        const QString wav = folder.filePath(clip.name + QStringLiteral(".wav"));
        ASSERT_TRUE(test::makeSpeechClip(clip, wav));
        // heard gives the words before the floor is applied, so one decoding supplies both the raw
        // and the kept text.
        const std::optional<QList<QList<PocketSphinxRecognizer::HeardWord>>> heard = engine.heard(wav, {});
        ASSERT_TRUE(heard.has_value());
        QStringList raw;
        QStringList pieces;
        for (const auto& segment : *heard) {
            for (const PocketSphinxRecognizer::HeardWord& word : segment)
                raw.append(word.text);
            // A segment whose words all fall below the floor gives an empty text and must not
            // become an empty piece.
            if (const QString text = PocketSphinxRecognizer::keptText(segment); !text.isEmpty())
                pieces.append(text);
        }
        if (!comparedWithTranscribe && !clip.isNoise()) {
            // What transcribe gives is exactly this.
            EXPECT_EQ(engine.transcribe(wav, QStringLiteral("en_US"), false, {}).pieces, pieces);
            // Set after the first speech clip, so the extra decoding in transcribe happens once in
            // the loop.
            comparedWithTranscribe = true;
        }
        const QStringList kept = test::plainWords(pieces.join(u' '));
        // Walks raw once to prove that kept is a subsequence of it. With raw "a b c d" and kept "b
        // d", next stops at 1, moves to 2, stops at 3 and moves to 4. A word that is missing or
        // out of order runs next to the end and fails the check, and the bound in the loop keeps
        // at() in range afterwards.
        qsizetype next = 0;
        for (const QString& word : kept) {
            while (next < raw.size() && raw.at(next) != word)
                ++next;
            EXPECT_LT(next++, raw.size()) << word.toStdString();
        }
        if (clip.isNoise()) {
            EXPECT_LE(kept.size(), 2) << kept.join(u' ').toStdString();
            // Noise stays out of both sums, so it cannot shift the accuracy comparison.
            continue;
        }
        const double stored = test::wordAccuracy(clip.words(), kept);
        storedSum += stored;
        rawSum += test::wordAccuracy(clip.words(), test::plainWords(raw.join(u' ')));
        if (clip.voice.contains(QLatin1String("klatt"))) {
            // Holds for each Klatt clip by itself, so a good clip cannot make up for a bad one.
            EXPECT_GE(stored, 0.5) << kept.join(u' ').toStdString();
        }
    }
    EXPECT_GE(storedSum, rawSum);
}

TEST_F(PocketSphinx, ACancelledRecognitionStopsBetweenChunksAndReportsIt)
{
    if (!test::canSpeak())
        GTEST_SKIP() << "espeak-ng is not installed";
    int asked = 0;
    const SpeechRecognizer::Recognition result = recognise(test::spokenWav(), [&asked] { return ++asked > 3; });
    // The check answers no three times and yes on the fourth call. Exactly 4 means that the engine
    // asked repeatedly while decoding and did not ask again after the yes.
    EXPECT_EQ(asked, 4);
    EXPECT_TRUE(result.error.has_value());
    EXPECT_TRUE(result.pieces.isEmpty());
}

TEST_F(PocketSphinx, HasNoDictationRecognizer)
{
    const QString audio = folder.filePath(QStringLiteral("silence.wav"));
    ASSERT_TRUE(writeFile(audio, test::wavOf(1, QStringLiteral("aevalsrc=0"))));
    // The third argument asks for dictation. The file is ordinary readable silence, so the error
    // comes from that request, in line with the empty dictationLocales.
    EXPECT_TRUE(engine.transcribe(audio, QStringLiteral("en_US"), true, {}).error.has_value());
}

#endif

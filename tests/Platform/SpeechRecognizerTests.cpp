#include "Platform/SpeechRecognizer.h"
#ifdef TALLOWPIN_HAVE_POCKETSPHINX
#include "Platform/PocketSphinxRecognizer.h"
#endif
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
    EXPECT_TRUE(none.ensureAssets(QStringLiteral("en_US")).has_value());
    const SpeechRecognizer::Recognition result = none.transcribe(QStringLiteral("/nonexistent.wav"),
                                                                 QStringLiteral("en_US"), false, {});
    EXPECT_TRUE(result.pieces.isEmpty());
    EXPECT_TRUE(result.error.has_value());
}

#ifdef TALLOWPIN_HAVE_POCKETSPHINX

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class PocketSphinx : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        if (engine.ensureAssets(QStringLiteral("en_US")))
            GTEST_SKIP() << "the en-us model (pocketsphinx-en-us) is not installed";
    }

    SpeechRecognizer::Recognition recognise(const QByteArray& wav, const SpeechRecognizer::CancelCheck& cancel = {})
    {
        const QString path = folder.filePath(QStringLiteral("audio.wav"));
        EXPECT_TRUE(writeFile(path, wav));
        return engine.transcribe(path, QStringLiteral("en_US"), false, cancel);
    }

    test::TempFolder folder;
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
    ASSERT_TRUE(writeFile(audio, test::wavOf(1, QStringLiteral("aevalsrc=0"))));
    EXPECT_EQ(elsewhere.transcribe(audio, QStringLiteral("en_US"), false, {}).error,
              QStringLiteral("model files not installed"));
}

TEST_F(PocketSphinx, KeepsSegmentsByTheirMeanWordPosterior)
{
    const struct {
        double posterior;
        int words;
        bool kept;
    } cases[] = {
        {1.0, 1, true},       {0.3, 1, true},      {0.2, 1, false},
        {6.8e-3, 9, true},    {2.1e-5, 10, true},  // words recognised right, or nearly
        {2.1e-8, 9, false},   {7.6e-7, 10, false}, // strings of wrong words
        {1.0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PocketSphinxRecognizer::keepsSegment(std::log(c.posterior), c.words), c.kept)
            << c.posterior << " over " << c.words;
    EXPECT_FALSE(PocketSphinxRecognizer::keepsSegment(std::nan(""), 3));
}

TEST_F(PocketSphinx, RefusesAudioThatIsNot16kHzMonoPcm)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"html", QByteArray("<!doctype html><html><body>Not found</body></html>")},
        {"header only", QByteArray("RIFF\x24\0\0\0WAVE", 12)},
        {"stereo 44.1 kHz", test::madeWithFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                  QStringLiteral("sine=d=1"), QStringLiteral("-ac"), QStringLiteral("2"),
                                                  QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-f"),
                                                  QStringLiteral("wav")},
                                                 QStringLiteral(".wav"))},
        {"8-bit", test::madeWithFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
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
    EXPECT_TRUE(recognise(test::wavOf(1, QStringLiteral("aevalsrc=0"))).error == std::nullopt);
}

TEST_F(PocketSphinx, SilenceGivesNoPiece)
{
    const SpeechRecognizer::Recognition result = recognise(test::wavOf(5, QStringLiteral("aevalsrc=0")));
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
    EXPECT_GE(test::sharedWords(text, test::speechFixtureWords()), 6) << text.toStdString();

    // A decoder given back is reused and starts clean.
    const SpeechRecognizer::Recognition again = recognise(wav);
    EXPECT_EQ(again.pieces, result.pieces);
}

TEST_F(PocketSphinx, ACancelledRecognitionStopsBetweenChunksAndReportsIt)
{
    if (!test::canSpeak())
        GTEST_SKIP() << "espeak-ng is not installed";
    int asked = 0;
    const SpeechRecognizer::Recognition result = recognise(test::spokenWav(), [&asked] { return ++asked > 3; });
    EXPECT_EQ(asked, 4);
    EXPECT_TRUE(result.error.has_value());
    EXPECT_TRUE(result.pieces.isEmpty());
}

TEST_F(PocketSphinx, HasNoDictationRecognizer)
{
    const QString audio = folder.filePath(QStringLiteral("silence.wav"));
    ASSERT_TRUE(writeFile(audio, test::wavOf(1, QStringLiteral("aevalsrc=0"))));
    EXPECT_TRUE(engine.transcribe(audio, QStringLiteral("en_US"), true, {}).error.has_value());
}

#endif

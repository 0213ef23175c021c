/*
 * Runs videos from a local HTTP server through transcription: choose a locale, check its assets,
 * download, export the sound to a WAV file, recognize it and tidy the text. The fixture plugs in a
 * scripted recognizer that records the audio it gets, so its call count, the server's request
 * count and the captured log show how far a run went. Three outcomes are kept apart: no value
 * while the question stays open, the empty text when a run ends without usable words, and the
 * joined text. After a fixture test, the temp folder must hold no transcription files.
 */
#include "Intelligence/TranscriptService.h"
#include "Models/Graphemes.h"
#include "Platform/FfmpegTool.h"
#include "Platform/SpeechRecognizer.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "support/TestSpeech.h"
#include "support/TestSupport.h"
#include "support/TestVideos.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <mutex>

using namespace tallowpin;
using namespace std::chrono_literals;
using TranscriptService::LocaleChoice;

namespace {

// A recognizer that answers what the test sets, and notes what it was handed.
class FakeRecognizer : public SpeechRecognizer {
public:
    // The scripted answers are not guarded by the mutex, so a test sets them before it starts a
    // transcription. With these defaults, English is a speech locale and there is nothing for
    // dictation.
    QStringList speech{QStringLiteral("en_US")};
    QStringList dictation;
    // No value means that the assets are ready; a text is the reason they are not.
    std::optional<QString> assetsError;
    QStringList pieces;
    std::optional<QString> error;
    // Keeps transcribe() busy until its cancel check answers true, for the tests of the time limit
    // and of stopping.
    bool runUntilCancelled = false;

    QStringList supportedLocales() const override { return speech; }
    QStringList dictationLocales() const override { return dictation; }
    std::optional<QString> ensureAssets(const QString&) override { return assetsError; }

    Recognition transcribe(const QString& audioFile, const QString& locale, bool useDictation,
                           const CancelCheck& cancel) override
    {
        {
            // The lock covers only the recording. Holding it through the wait below would block
            // calls(), which a test polls while recognition is still running.
            std::lock_guard lock(mutex_);
            ++calls_;
            lastChoice_ = LocaleChoice{locale, useDictation};
            QFile file(audioFile);
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // The samples start 8 bytes after the "data" tag, past the tag and its 4-byte size. At
            // 16,000 samples of 2 bytes, a second takes 32,000 bytes: a file of 64,044 bytes with
            // the tag at 36 holds 64,000 bytes of sound, or 2.0 seconds.
            const qsizetype data = bytes.indexOf("data");
            // RIFF/WAVE, PCM, mono, 16 kHz, 16 bits.
            lastAudioSeconds_ = bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE" && data > 0
                    && bytes.mid(20, 4) == QByteArray("\x01\x00\x01\x00", 4)
                    && bytes.mid(24, 4) == QByteArray("\x80\x3e\x00\x00", 4)
                    && bytes.mid(34, 2) == QByteArray("\x10\x00", 2)
                ? double(bytes.size() - data - 8) / 32000
                : -1;
        }
        if (runUntilCancelled) {
            // Gives up after a minute, so a cancel that never arrives shows up as a failed
            // expectation instead of a hung test run.
            const QDeadlineTimer giveUp(60s);
            while (!cancel() && !giveUp.hasExpired())
                QThread::msleep(5);
            return {{}, QStringLiteral("cancelled")};
        }
        // Pieces and error can both be set, which lets a test check that an error outweighs
        // partial words.
        return {pieces, error};
    }

    int calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    LocaleChoice lastChoice() const
    {
        std::lock_guard lock(mutex_);
        return lastChoice_;
    }
    // Seconds of 16 kHz mono PCM in the last audio file; -1 when it was not such a file.
    double lastAudioSeconds() const
    {
        std::lock_guard lock(mutex_);
        return lastAudioSeconds_;
    }

private:
    // Guards the three recorded values below, which are written on whichever thread runs the
    // recognition and read from the test's thread.
    mutable std::mutex mutex_;
    int calls_ = 0;
    LocaleChoice lastChoice_;
    double lastAudioSeconds_ = -1;
};

// Members are destroyed in reverse order, so the runner goes first, while the server, the
// recognizer and the temp folder that its work uses still exist.
class TranscriptServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(server.isListening());
        // Only a pointer is stored, so a test can go on changing the fake's answers between runs
        // without touching the engines.
        engines.recognizer = &fake;
        engines.tempFolder = temp.path();
        engines.fetchPolicy = FetchPolicy::admittingLoopback();   // the test server is on loopback
        audioVideo = test::videoWithAudio(2);
        ASSERT_FALSE(audioVideo.isEmpty());
        server.setBody(QStringLiteral("/talk.mp4"), audioVideo);
    }

    // Runs while the temp folder still exists, so a file left behind by a success, a failure or a
    // cancelled run fails the test that caused it.
    void TearDown() override { EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString(); }

    // Waits for one transcription to finish. A run that overstays the 90 seconds returns a marker
    // text, because calling result() on an unfinished future would block.
    std::optional<QString> transcribe(const QString& url, const std::optional<QString>& lang)
    {
        QFuture<std::optional<QString>> future = runner.transcribe(QUrl(url), lang, engines);
        EXPECT_TRUE(test::waitFor(future, 90000)) << url.toStdString();
        return future.isFinished() ? future.result() : std::optional<QString>(QStringLiteral("(still running)"));
    }

    std::optional<QString> transcribeTalk()
    {
        return transcribe(server.url(QStringLiteral("/talk.mp4")), QStringLiteral("en"));
    }

    // The name pattern leaves out the scripts and marker files that tests put in the same folder.
    // Hidden and system entries are listed too, so that one of those is not missed.
    QStringList leftovers() const
    {
        return QDir(temp.path())
            .entryList({QStringLiteral("tlp-transcribe-*")}, QDir::Files | QDir::Hidden | QDir::System);
    }

    test::TempFolder temp;
    test::TestHttpServer server;
    FakeRecognizer fake;
    TranscriptService::Engines engines;
    QByteArray audioVideo;
    test::LogCapture log;
    // Last, so that its work is waited for before what it uses goes.
    TranscriptService::Runner runner;
};

}   // namespace

TEST(TranscriptLocales, ChooseByTheFirstTwoLettersAmongSpeechThenDictationLocales)
{
    // Both lists are in alphabetical order, with the preferred locale last. Taking simply the
    // first match would therefore fail the cases below.
    const QStringList english{QStringLiteral("en_GB"), QStringLiteral("en_US")};
    const QStringList german{QStringLiteral("de_AT"), QStringLiteral("de_CH"), QStringLiteral("de_DE")};
    // The region in the request plays no part: "pt-BR" is cut to "pt" and gets pt_PT although
    // pt_BR is offered. Dictation locales count only when no speech locale matches, and then the
    // choice carries true. The codes zxx, qme and QST get nothing even though a locale with their
    // first two letters is listed.
    const struct {
        std::optional<QString> code;
        QStringList speech;
        QStringList dictation;
        std::optional<LocaleChoice> choice;
    } cases[] = {
        {std::nullopt, english, {}, std::nullopt},
        {QStringLiteral("e"), english, {}, std::nullopt},
        {QStringLiteral(""), english, {}, std::nullopt},
        {QStringLiteral("zxx"), {QStringLiteral("zx_ZX")}, {}, std::nullopt},
        {QStringLiteral("qme"), {QStringLiteral("qm_QM")}, {}, std::nullopt},
        {QStringLiteral("QST"), {QStringLiteral("qs_QS")}, {}, std::nullopt},   // lower-cased first
        {QStringLiteral("en"), english, {}, LocaleChoice{QStringLiteral("en_US"), false}},
        {QStringLiteral("EN"), english, {}, LocaleChoice{QStringLiteral("en_US"), false}},
        {QStringLiteral("en-GB"), english, {}, LocaleChoice{QStringLiteral("en_US"), false}},
        {QStringLiteral("de"), german, {}, LocaleChoice{QStringLiteral("de_DE"), false}},
        {QStringLiteral("pt-BR"),
         {QStringLiteral("pt_BR"), QStringLiteral("pt_PT")},
         {},
         LocaleChoice{QStringLiteral("pt_PT"), false}},
        {QStringLiteral("it"), {QStringLiteral("it_CH")}, {}, LocaleChoice{QStringLiteral("it_CH"), false}},
        {QStringLiteral("fr"),
         english,
         {QStringLiteral("fr_CA"), QStringLiteral("fr_FR")},
         LocaleChoice{QStringLiteral("fr_FR"), true}},
        {QStringLiteral("en"), english, {QStringLiteral("en_IE")}, LocaleChoice{QStringLiteral("en_US"), false}},
        {QStringLiteral("de"), english, {QStringLiteral("fr_FR")}, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeRecognizer recognizer;
        recognizer.speech = c.speech;
        recognizer.dictation = c.dictation;
        EXPECT_EQ(TranscriptService::matchLocale(c.code, recognizer), c.choice)
            << c.code.value_or("(none)").toStdString();
    }

    // pick() compares the whole language part without regard to case, so "eng_US" is no match for
    // "en". Among the matches it prefers "_US" for English or the region that repeats the code, as
    // in "En_En", and otherwise takes the first in the list.
    const struct {
        QStringList locales;
        const char* prefix;
        std::optional<QString> picked;
    } picks[] = {
        {{QStringLiteral("_EN"), QStringLiteral("en_GB")},
         "en",
         QStringLiteral("en_GB")},   // no language code: skipped
        {{QStringLiteral(""), QStringLiteral("-US"), QStringLiteral("en")}, "en", QStringLiteral("en")},
        {{QStringLiteral("en_GB"), QStringLiteral("en_us")}, "en", QStringLiteral("en_GB")},   // "_US" as written
        {{QStringLiteral("EN_gb"), QStringLiteral("En_En")}, "en", QStringLiteral("En_En")},
        {{QStringLiteral("de-DE"), QStringLiteral("de_AT")},
         "de",
         QStringLiteral("de-DE")},   // only "_" + code is its own region
        {{QStringLiteral("eng_US")}, "en", std::nullopt},
        {{}, "en", std::nullopt},
    };
    for (const auto& p : picks)
        EXPECT_EQ(TranscriptService::pick(p.locales, QString::fromLatin1(p.prefix)), p.picked)
            << p.locales.join(u',').toStdString();
}

TEST_F(TranscriptServiceTest, NoLocaleOrAnAddressThatIsNotHttpStartsNothing)
{
    // Stand-ins for the programs note whether anything ran.
    const QString marker = temp.filePath(QStringLiteral("ran"));
    // One script stands for both programs. It appends to the marker file when run, so the file's
    // absence proves that neither was started.
    const QString tool = temp.filePath(QStringLiteral("tool"));
    ASSERT_TRUE(test::writeScript(tool, "echo run >> '" + marker.toUtf8() + "'\nexit 1"));
    // The engines keep a pointer to this local object, so the runs have to end inside the test
    // body; transcribe() waits for them.
    const FfmpegTool programs(FfmpegTool::Programs{tool, tool});
    engines.ffmpeg = &programs;
    fake.speech = {QStringLiteral("en_US")};
    const QString video = server.url(QStringLiteral("/talk.mp4"));
    const struct {
        QString url;
        std::optional<QString> lang;
    } cases[] = {
        {video, std::nullopt},
        {video, QStringLiteral("e")},
        {video, QStringLiteral("zxx")},
        {video, QStringLiteral("qme")},
        {video, QStringLiteral("de")},
        {QStringLiteral("file:///etc/passwd"), QStringLiteral("en")},
        {QStringLiteral("file://") + QDir::tempPath() + QStringLiteral("/a.mp4"), QStringLiteral("en")},
        {QStringLiteral("data:video/mp4;base64,AAAA"), QStringLiteral("en")},
        {QStringLiteral("ftp://127.0.0.1/a.mp4"), QStringLiteral("en")},
        {QStringLiteral("/tmp/a.mp4"), QStringLiteral("en")},
    };
    // An optional holding the empty text differs from one without a value, so this also checks
    // that such input counts as settled and not as something to ask again.
    for (const auto& c : cases)
        EXPECT_EQ(transcribe(c.url, c.lang), QString())
            << c.url.toStdString() << ' ' << c.lang.value_or("-").toStdString();
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_EQ(fake.calls(), 0);
    EXPECT_FALSE(QFile::exists(marker));
    // Refusing such input is ordinary and must not fill the log.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(TranscriptServiceTest, MissingSpeechAssetsGiveNothingBeforeAnyDownload)
{
    // The locale itself matches here, so the run gets as far as the asset check and stops there.
    // The answer has no value, since the video was not examined.
    fake.assetsError = QStringLiteral("model files not installed");
    EXPECT_EQ(transcribeTalk(), std::nullopt);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Tallowpin ")),
              QStringList{QStringLiteral("Tallowpin transcript assets unavailable: model files not installed")});

    // With no speech locale, the same request falls back to dictation, and the log line has to
    // name that mode.
    fake.speech = {};
    fake.dictation = {QStringLiteral("en_US")};
    EXPECT_EQ(transcribeTalk(), std::nullopt);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Tallowpin dictation assets unavailable: ")),
              QStringList{QStringLiteral("Tallowpin dictation assets unavailable: model files not installed")});
    // Neither run may spend a download on a video that could not be recognized anyway.
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_EQ(fake.calls(), 0);
}

TEST_F(TranscriptServiceTest, FinalPiecesAreJoinedTrimmedAndCutTo4000Characters)
{
    // 5000 user-perceived characters, many of them several code units long.
    QString long5000;
    // One round of these five characters takes 1 + 4 + 2 + 1 + 8 = 16 UTF-16 units, so 4000
    // characters span 12,800 units. A cut counted in code units would keep too little and could
    // split an emoji.
    const QStringList graphemes{QStringLiteral("a"), QStringLiteral("\U0001F44D\U0001F3FD"), QStringLiteral("e\u0301"),
                                QStringLiteral(" "), QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467")};
    for (int i = 0; i < 5000; ++i)
        long5000 += graphemes.at(i % graphemes.size());
    // Checks that neighbours in the repeated pattern do not merge into one character, which would
    // make the expected lengths below wrong.
    ASSERT_EQ(Graphemes::count(long5000), 5000);

    // Pieces are joined with one space and only the ends of the result are trimmed. "  spaced "
    // and "out\n" therefore keep two spaces between them: the piece's own and the joining one.
    const struct {
        QStringList pieces;
        QString text;
    } cases[] = {
        {{}, QString()},
        {{QStringLiteral(" "), QString()}, QString()},
        {{QStringLiteral("hello there"), QStringLiteral("general design")},
         QStringLiteral("hello there general design")},
        {{QStringLiteral("  spaced "), QStringLiteral("out\n")}, QStringLiteral("spaced  out")},
        {{long5000}, Graphemes::prefix(long5000, 4000)},
    };
    for (const auto& c : cases) {
        fake.pieces = c.pieces;
        const std::optional<QString> text = transcribeTalk();
        // Silence is still an answer: with no pieces the result is an empty text, not a missing
        // value.
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
        EXPECT_LE(Graphemes::count(*text), 4000);
    }
    // The fake still holds the long text from the last case. Its 4000th character is the family
    // emoji, not a space, so trimming cannot bring the count below 4000.
    EXPECT_EQ(Graphemes::count(*transcribeTalk()), 4000);
    EXPECT_EQ(fake.lastChoice(), (LocaleChoice{QStringLiteral("en_US"), false}));
    EXPECT_NEAR(fake.lastAudioSeconds(), 2.0, 0.1);
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("Tallowpin ")).isEmpty());
}

TEST_F(TranscriptServiceTest, TheRecognizerHearsTheFirst180SecondsOnlyAndDictationWhenChosen)
{
    // Twenty seconds longer than the limit, so the length measured below shows whether the sound
    // was cut during export.
    const QByteArray longVideo = test::videoWithAudio(200);
    ASSERT_FALSE(longVideo.isEmpty());
    server.setBody(QStringLiteral("/long.mp4"), longVideo);
    fake.speech = {};
    fake.dictation = {QStringLiteral("en_US")};
    fake.pieces = {QStringLiteral("words")};
    EXPECT_EQ(transcribe(server.url(QStringLiteral("/long.mp4")), QStringLiteral("en")), QStringLiteral("words"));
    EXPECT_NEAR(fake.lastAudioSeconds(), 180.0, 0.1);
    EXPECT_EQ(fake.lastChoice(), (LocaleChoice{QStringLiteral("en_US"), true}));
}

TEST_F(TranscriptServiceTest, RecognitionPastItsLimitGivesTheEmptyTextPromptly)
{
    // The fake returns only once its cancel check turns true, so the run can end early only if the
    // limit reaches the recognizer through that check.
    fake.runUntilCancelled = true;
    engines.recognitionLimit = 300ms;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(transcribeTalk(), QString());
    // The bound is loose because the time also covers the download and the export, yet it stays
    // below the fake's own 60 seconds.
    EXPECT_LT(clock.elapsed(), 30000);   // the recognizer would go on for a minute
    EXPECT_EQ(fake.calls(), 1);
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("Tallowpin ")).isEmpty());
}

// What the program's end cuts short proves nothing about the video: the answer is nothing (asked again
// on a later run), the running work is waited for, and no later call starts anything.
TEST_F(TranscriptServiceTest, AStoppedRunnerEndsItsRunningWorkWithNothingAndStartsNoMore)
{
    fake.runUntilCancelled = true;
    const QUrl talk(server.url(QStringLiteral("/talk.mp4")));
    const QFuture<std::optional<QString>> running = runner.transcribe(talk, QStringLiteral("en"), engines);
    // Waits until recognition has begun, so that stop() interrupts a run which has already
    // downloaded and exported the video.
    ASSERT_TRUE(test::waitUntil([&] { return fake.calls() == 1; }, 60000));
    runner.stop();
    // No wait is needed here: stop() must not return before the running work has finished.
    ASSERT_TRUE(running.isFinished());
    // The fake is cancelled just as in the time limit test, but there the answer is the empty
    // text. A stopped run must give no value, or the video would count as settled.
    EXPECT_EQ(running.result(), std::nullopt);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();

    // A call after stop() still has to return a future that finishes; otherwise its caller would
    // wait forever.
    const QFuture<std::optional<QString>> later = runner.transcribe(talk, QStringLiteral("en"), engines);
    ASSERT_TRUE(test::waitFor(later, 10000));
    EXPECT_EQ(later.result(), std::nullopt);
    EXPECT_EQ(fake.calls(), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/talk.mp4")), 1);
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("Tallowpin ")).isEmpty());
}

TEST_F(TranscriptServiceTest, ARecognizerErrorGivesTheEmptyTextAndOneLine)
{
    // The error is set together with words, and the words must be dropped: a partial transcript is
    // not returned.
    fake.error = QStringLiteral("decoder broke");
    fake.pieces = {QStringLiteral("partial words")};
    EXPECT_EQ(transcribeTalk(), QString());
    // The second run goes through dictation, so the two log lines differ only in the mode they
    // name.
    fake.speech = {};
    fake.dictation = {QStringLiteral("en_GB")};
    EXPECT_EQ(transcribeTalk(), QString());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Tallowpin ")),
              (QStringList{QStringLiteral("Tallowpin transcribe failed: decoder broke"),
                           QStringLiteral("Tallowpin dictation transcribe failed: decoder broke")}));
}

TEST_F(TranscriptServiceTest, AnswersThatAreNoVideoGiveTheEmptyTextAndLeaveNoFile)
{
    server.setBody(QStringLiteral("/missing.mp4"), "<html><body>Not found</body></html>", 404);
    server.setBody(QStringLiteral("/page.mp4"), "<!doctype html><html><body>Sign in to see this video</body></html>");
    server.setBody(QStringLiteral("/silent-film.mp4"), test::videoClip(QSize(64, 48), 2));
    // An answer without any bytes is logged as a failed download. The page and the soundless clip
    // do arrive, and they end quietly because there is no sound to export.
    server.setBody(QStringLiteral("/empty.mp4"), QByteArray());
    for (const char* path : {"/missing.mp4", "/page.mp4", "/silent-film.mp4", "/empty.mp4"}) {
        fake.pieces = {QStringLiteral("should not be asked")};
        EXPECT_EQ(transcribe(server.url(QString::fromLatin1(path)), QStringLiteral("en")), QString()) << path;
        // Exactly one request means that a bad answer is not fetched a second time.
        EXPECT_EQ(server.requestCount(QString::fromLatin1(path)), 1) << path;
        EXPECT_TRUE(leftovers().isEmpty()) << path;
    }
    EXPECT_EQ(fake.calls(), 0);   // nothing reached recognition
    // An error answer is a failed download; a page that is no video, or a video without sound, is not.
    EXPECT_EQ(
        log.linesStartingWith(QStringLiteral("Tallowpin ")),
        (QStringList{
            QStringLiteral("Tallowpin transcript download failed: ") + server.url(QStringLiteral("/missing.mp4")),
            QStringLiteral("Tallowpin transcript download failed: ") + server.url(QStringLiteral("/empty.mp4"))}));
}

TEST_F(TranscriptServiceTest, ABodyPastTheSizeCapOrACutConnectionIsAFailedDownload)
{
    engines.maxVideoBytes = 1000;
    ASSERT_GT(audioVideo.size(), 1000);
    EXPECT_EQ(transcribeTalk(), QString());

    // Puts the normal cap back, so the dropped connection is the only reason left for the next
    // failure.
    engines.maxVideoBytes = TranscriptService::maxVideoBytes;
    test::TestHttpServer::Response cut;
    cut.body = audioVideo;
    // The server closes halfway through the body. The half that did arrive must not be passed on
    // to recognition.
    cut.dropAfterBytes = audioVideo.size() / 2;
    server.setResponse(QStringLiteral("/cut.mp4"), cut);
    EXPECT_EQ(transcribe(server.url(QStringLiteral("/cut.mp4")), QStringLiteral("en")), QString());

    EXPECT_EQ(fake.calls(), 0);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Tallowpin ")),
              (QStringList{
                  QStringLiteral("Tallowpin transcript download failed: ") + server.url(QStringLiteral("/talk.mp4")),
                  QStringLiteral("Tallowpin transcript download failed: ") + server.url(QStringLiteral("/cut.mp4"))}));
}

TEST_F(TranscriptServiceTest, ADownloadPastTheExportLimitIsAbandoned)
{
    test::TestHttpServer::Response hang;
    hang.hang = true;
    server.setResponse(QStringLiteral("/hang.mp4"), hang);
    // Despite its name, this limit also covers the download, which is the step that hangs here.
    engines.exportLimit = 400ms;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(transcribe(server.url(QStringLiteral("/hang.mp4")), QStringLiteral("en")), QString());
    EXPECT_LT(clock.elapsed(), 30000);   // the stall timeout alone would take 30 s
    EXPECT_EQ(fake.calls(), 0);
    // Running out of time is not logged, unlike a download that fails by itself.
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("Tallowpin ")).isEmpty());
}

TEST_F(TranscriptServiceTest, AFailedExportLogsFfmpegsFirstLine)
{
    // The download succeeds and only the export fails. The script writes two lines to stderr, and
    // the log must carry just the first.
    const QString fakeFfmpeg = temp.filePath(QStringLiteral("ffmpeg"));
    ASSERT_TRUE(
        test::writeScript(fakeFfmpeg, "echo 'Error opening output file: No space left' >&2\necho more >&2\nexit 1"));
    const FfmpegTool programs(FfmpegTool::Programs{fakeFfmpeg, QStringLiteral("ffprobe")});
    engines.ffmpeg = &programs;
    EXPECT_EQ(transcribeTalk(), QString());
    EXPECT_EQ(fake.calls(), 0);
    EXPECT_EQ(
        log.linesStartingWith(QStringLiteral("Tallowpin ")),
        QStringList{QStringLiteral("Tallowpin transcript export failed: Error opening output file: No space left")});
}

TEST_F(TranscriptServiceTest, SeveralTranscriptionsRunAtOnceEachWithItsOwnFiles)
{
    // Four runs on the same address must each reach the recognizer, so the runner does not merge
    // equal requests. Shared file names would let one run overwrite or delete another's audio.
    fake.pieces = {QStringLiteral("same words")};
    QList<QFuture<std::optional<QString>>> futures;
    for (int i = 0; i < 4; ++i)
        futures << runner.transcribe(QUrl(server.url(QStringLiteral("/talk.mp4"))), QStringLiteral("en"), engines);
    for (const auto& future : std::as_const(futures)) {
        ASSERT_TRUE(test::waitFor(future, 90000));
        EXPECT_EQ(future.result(), QStringLiteral("same words"));
    }
    EXPECT_EQ(fake.calls(), 4);
}

TEST_F(TranscriptServiceTest, EnglishSpeechComesBackAsEnglishWords)
{
    // ensureAssets() returns a reason when something is missing, so a value here means that the
    // test cannot run.
    if (SpeechRecognizer::makeBuiltIn()->ensureAssets(QStringLiteral("en_US")))
        GTEST_SKIP() << "no English speech model in this build";
    if (!test::canSpeak())
        GTEST_SKIP() << "espeak-ng is not installed";
    const QByteArray spoken = test::spokenVideo();
    ASSERT_FALSE(spoken.isEmpty());
    server.setBody(QStringLiteral("/spoken.mp4"), spoken);
    engines.recognizer = nullptr;   // the engine of this build

    const std::optional<QString> text = transcribe(server.url(QStringLiteral("/spoken.mp4")), QStringLiteral("en-US"));
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(text->isEmpty());
    // Recognition of synthetic speech is not exact, so five words in common with the spoken text
    // are enough.
    EXPECT_GE(test::sharedWords(*text, test::speechFixtureWords()), 5) << text->toStdString();

    // This relies on the built-in engine offering no German locale: the answer is then settled as
    // empty before the server is asked.
    EXPECT_EQ(transcribe(server.url(QStringLiteral("/spoken.mp4")), QStringLiteral("de")), QString());
    EXPECT_EQ(server.requestCount(QStringLiteral("/spoken.mp4")), 1);   // German: no download
}

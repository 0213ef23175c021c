/*
 * Runs FfmpegTool against the installed ffmpeg and ffprobe and against small shell scripts put in
 * their place, and checks withTimeout, which hands a deadline to a function and drops its late
 * result. The scripts show what the tool asks for and how it reads a program's output and errors.
 * The real programs work on generated clips, a pipe that stalls and files that hold no media.
 * Files live in a temporary folder made by each test that needs them. Two helpers serve the audio
 * tests: one writes a file, the other measures an exported WAV.
 */
#include "Platform/FfmpegTool.h"
#include "Platform/WithTimeout.h"
#include "support/TestSupport.h"
#include "support/TestSpeech.h"
#include "support/TestVideos.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

using namespace tallowpin;
using namespace std::chrono_literals;

namespace {

// True when none of the three programs these tests start is in the list. Other child processes of
// the test binary do not matter, so the check looks for names and not for an empty list.
bool runsNone(const QStringList& names)
{
    return !names.contains(QStringLiteral("ffmpeg")) && !names.contains(QStringLiteral("ffprobe"))
        && !names.contains(QStringLiteral("sleep"));
}

}   // namespace

// Each path goes through both duration and frame. The marker file tells whether a program was
// started at all, which a missing result alone could not show.
TEST(FfmpegTool, ReadsNothingButAnAbsoluteLocalFileAndNeverTheNetwork)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString marker = folder.filePath(QStringLiteral("ran"));
    const QString fake = folder.filePath(QStringLiteral("fake-tool"));
    // The stand-in writes down its arguments and prints a duration; a PNG never comes: what matters is
    // whether it ran and what it was told to read.
    ASSERT_TRUE(test::writeScript(fake, "echo \"$*\" >> '" + marker.toUtf8() + "'\necho 6.0"));
    // The same script plays both programs, so one marker file collects the probe's call and the
    // frame's call.
    const FfmpegTool tool(FfmpegTool::Programs{fake, fake});

    const struct {
        const char* path;
        bool runs;
    } cases[] = {
        {"http://127.0.0.1:9/a.mp4", false},
        {"HTTPS://127.0.0.1:9/a.mp4", false},
        {"file:///etc/passwd", false},
        {"data:video/mp4;base64,AAAA", false},
        {"clips/video.mp4", false},
        {"concat:/etc/passwd|/etc/hosts", false},
        {"ftp://example.com/a.mp4", false},
        {"", false},
        {"/tmp/video.mp4", true},
    };
    for (const auto& c : cases) {
        // The script appends to the marker, so a file left by an earlier case would make a refused
        // path look as if it had run.
        QFile::remove(marker);
        const QString path = QString::fromLatin1(c.path);
        const QDeadlineTimer deadline(10s);
        const std::optional<double> seconds = tool.duration(path, deadline);
        const QImage frame = tool.frame(path, 1.0, deadline);
        // The shell creates the marker when it runs the script, so a path refused before any
        // program starts leaves no file.
        EXPECT_EQ(QFile::exists(marker), c.runs) << c.path;
        EXPECT_EQ(seconds.has_value(), c.runs) << c.path;
        // Null for the accepted path too: the script prints the text 6.0, which is no image.
        EXPECT_TRUE(frame.isNull()) << c.path;
        if (c.runs) {
            QFile ran(marker);
            ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
            // Each run adds one line. Without trimming, the last newline would give split a third,
            // empty entry and the count of two would not hold.
            const QList<QByteArray> calls = ran.readAll().trimmed().split('\n');
            ASSERT_EQ(calls.size(), 2);   // the probe and the frame
            for (const QByteArray& call : calls) {
                // ffmpeg applies options to the input that follows them, so the whitelists have to
                // stand before -i. The file: prefix fixes the protocol, so a colon inside a path
                // cannot be taken for one.
                EXPECT_TRUE(call.contains("-protocol_whitelist file -format_whitelist mov,matroska,webm -i file:"
                                          + path.toUtf8()))
                    << call.toStdString();
            }
        }
    }
}

TEST(FfmpegTool, ReadsOnlyAPositiveFiniteDuration)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString fake = folder.filePath(QStringLiteral("ffprobe"));
    // Parsing the number is not enough: 0 and -3 parse well, and Qt's conversion also accepts nan
    // and inf. The value has to be finite and above zero as well, so 6.016000 gives 6.016 and the
    // rest give nothing.
    const struct {
        const char* printed;
        std::optional<double> seconds;
    } cases[] = {
        {"6.016000", 6.016},        {"N/A", std::nullopt}, {"0", std::nullopt},
        {"0.000000", std::nullopt}, {"-3", std::nullopt},  {"nan", std::nullopt},
        {"inf", std::nullopt},      {"", std::nullopt},    {"twelve", std::nullopt},
    };
    for (const auto& c : cases) {
        // The script is written anew for each case under the same name. The printed text sits
        // between single quotes in the shell, so a new case must not contain one.
        ASSERT_TRUE(test::writeScript(fake, QByteArray("echo '") + c.printed + "'"));
        const FfmpegTool tool(FfmpegTool::Programs{QStringLiteral("ffmpeg"), fake});
        // The test does not create this path. The script ignores its arguments, so only the
        // printed text decides the result.
        EXPECT_EQ(tool.duration(QStringLiteral("/tmp/v.mp4"), QDeadlineTimer(10s)), c.seconds) << c.printed;
    }
}

// Output counts only if the program starts, exits with zero, stays within the size limit and ends
// before the deadline. A failure in any of these gives nullopt, not partial output.
TEST(FfmpegTool, RunGivesOutputOnlyForASuccessfulExitInTime)
{
    // A deadline is a point in time and not an allowance per call, so the calls that take this one
    // share its ten seconds.
    const QDeadlineTimer roomy(10s);
    EXPECT_EQ(FfmpegTool::run(QStringLiteral("echo"), {QStringLiteral("hi")}, roomy), QByteArray("hi\n"));
    // QDeadlineTimer reports -1 as the remaining time of a deadline that never comes. Code that
    // took a negative rest for an expired one would start nothing here.
    EXPECT_EQ(
        FfmpegTool::run(QStringLiteral("echo"), {QStringLiteral("forever")}, QDeadlineTimer(QDeadlineTimer::Forever)),
        QByteArray("forever\n"));
    // This program starts and exits with 1, while the next two cannot start: one name is not found
    // on the search path, the other is an absolute path to nothing.
    EXPECT_EQ(FfmpegTool::run(QStringLiteral("false"), {}, roomy), std::nullopt);
    EXPECT_EQ(FfmpegTool::run(QStringLiteral("tallowpin-no-such-program"), {}, roomy), std::nullopt);
    EXPECT_EQ(FfmpegTool::run(QStringLiteral("/nonexistent/ffmpeg"), {}, roomy), std::nullopt);
    // More output than allowed: stopped, nothing.
    EXPECT_EQ(FfmpegTool::run(QStringLiteral("head"),
                              {QStringLiteral("-c"), QStringLiteral("100000"), QStringLiteral("/dev/zero")}, roomy,
                              1000),
              std::nullopt);
    // A deadline already passed starts nothing.
    EXPECT_EQ(FfmpegTool::run(QStringLiteral("echo"), {QStringLiteral("late")}, QDeadlineTimer(0)), std::nullopt);
}

TEST(FfmpegTool, AProgramStillRunningAtTheDeadlineIsKilledAndReaped)
{
    // The sleep lasts a hundred times longer than the limit, so a missing value can only come from
    // the deadline or a failed start.
    const auto value = withTimeout(300ms, [](const QDeadlineTimer& deadline) {
        return FfmpegTool::run(QStringLiteral("sleep"), {QStringLiteral("30")}, deadline);
    });
    EXPECT_FALSE(value.has_value());
    // Looked at directly after the call, with no pause: the child must already be killed and
    // waited for by then. A killed child that nobody waited for would remain in the process table.
    EXPECT_TRUE(runsNone(test::childProcessNames())) << test::childProcessNames().join(u',').toStdString();
}

TEST(FfmpegTool, AFileThatNeverDeliversEndsTheProbeAtTheDeadline)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    // A named pipe nobody writes to: the programs block reading it until they are killed.
    const QString pipe = folder.filePath(QStringLiteral("stalled.mp4"));
    // Opening a pipe for reading blocks until some process opens it for writing. The path is
    // absolute and local, so the tool accepts it and the program really starts.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {pipe}), 0);
    const FfmpegTool tool;
    // Each call gets its own 800 ms, so the time the probe uses up does not shorten the frame's
    // run.
    const auto seconds =
        withTimeout(800ms, [&](const QDeadlineTimer& deadline) { return tool.duration(pipe, deadline); });
    const auto frame =
        withTimeout(800ms, [&](const QDeadlineTimer& deadline) { return tool.frame(pipe, 1.0, deadline); });
    EXPECT_FALSE(seconds.has_value());
    // frame returns an image and not an optional, so the missing value shows that withTimeout
    // dropped the late result; a null image delivered in time would still count as a value.
    EXPECT_FALSE(frame.has_value());
    EXPECT_TRUE(runsNone(test::childProcessNames())) << test::childProcessNames().join(u',').toStdString();
}

TEST(WithTimeout, DropsAValueThatArrivesAfterTheLimit)
{
    EXPECT_EQ(withTimeout(5s, [](const QDeadlineTimer&) { return 7; }), 7);
    EXPECT_EQ(withTimeout(20ms,
                          [](const QDeadlineTimer& deadline) {
                              // The function watches the deadline itself and then answers anyway,
                              // so a value does exist when withTimeout drops it.
                              while (!deadline.hasExpired())
                                  QThread::msleep(2);
                              return 7;
                          }),
              std::nullopt);
}

namespace {

// A file in `folder` holding `bytes`; its path.
QString fileWith(const test::TempFolder& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    // An empty path stands for a failed open or a short write. The file is closed, and its buffer
    // written out, before the caller can use the returned path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Seconds of audio in a 16 kHz, 16-bit mono WAV file, from its data chunk's size.
double wavSeconds(const QString& path)
{
    QFile file(path);
    // The -1 returned on failure is far from any length the tests expect, so EXPECT_NEAR fails
    // there without a separate check.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    // The tag is searched for because other chunks may come before the samples, so their offset is
    // not fixed.
    const qsizetype data = bytes.indexOf("data");
    // WAV fields are little-endian: one channel at offset 22, and at offset 24 the rate, where the
    // bytes 80 3e 00 00 read as 0x3e80, or 16000. Another format would make the division below
    // meaningless.
    if (data < 0 || bytes.mid(22, 2) != QByteArray("\x01\x00", 2)
        || bytes.mid(24, 4) != QByteArray("\x80\x3e\x00\x00", 4))
        return -1;
    // Skips the four-byte tag and the four-byte size after it, then counts the rest of the file as
    // samples. At two bytes a sample, 96000 bytes are 96000 / 32000 = 3 seconds.
    return double(bytes.size() - (data + 8)) / (16000 * 2);
}

}   // namespace

TEST(FfmpegToolAudio, FindsAudioStreamsInLocalFilesOnly)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray withAudio = test::videoWithAudio(2);
    const QByteArray silentFilm = test::videoClip(QSize(64, 48), 2);
    // Checked before use: an empty clip has no audio either, so the check of the silent film would
    // pass for the wrong reason.
    ASSERT_FALSE(withAudio.isEmpty());
    ASSERT_FALSE(silentFilm.isEmpty());
    const FfmpegTool tool;
    const QDeadlineTimer deadline(30s);
    EXPECT_TRUE(tool.hasAudio(fileWith(folder, QStringLiteral("a.mp4"), withAudio), deadline));
    EXPECT_FALSE(tool.hasAudio(fileWith(folder, QStringLiteral("v.mp4"), silentFilm), deadline));
    // The name ends in .mp4 but the content is a web page, so the answer has to come from the
    // content.
    EXPECT_FALSE(
        tool.hasAudio(fileWith(folder, QStringLiteral("page.mp4"), "<html><body>404</body></html>"), deadline));
    EXPECT_FALSE(tool.hasAudio(folder.filePath(QStringLiteral("missing.mp4")), deadline));
    EXPECT_FALSE(tool.hasAudio(QStringLiteral("a.mp4"), deadline));   // relative: refused
}

TEST(FfmpegToolAudio, ExportsAtMostTheFirstSecondsAs16kHzMonoPcm)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    const FfmpegTool tool;
    // One clip is longer than the 180 seconds asked for below and one is shorter, so both the cut
    // and the unpadded end are covered.
    const QString longVideo = fileWith(folder, QStringLiteral("long.mp4"), test::videoWithAudio(200));
    const QString shortVideo = fileWith(folder, QStringLiteral("short.mp4"), test::videoWithAudio(3));
    ASSERT_FALSE(longVideo.isEmpty());
    ASSERT_FALSE(shortVideo.isEmpty());
    const QString audio = folder.filePath(QStringLiteral("out.wav"));
    {
        QFile made(audio);   // the caller makes the file first; the export writes into it
        // NewOnly fails if the file is already there. The block closes the file before ffmpeg
        // opens the same path.
        ASSERT_TRUE(made.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    }
    // exportAudio returns the error text, so nullopt means success.
    EXPECT_EQ(tool.exportAudio(longVideo, audio, 180, QDeadlineTimer(60s)), std::nullopt);
    EXPECT_NEAR(wavSeconds(audio), 180.0, 0.1);
    // Writes to the same path again. Had anything of the first export's 180 seconds remained, the
    // length below would not be 3.
    EXPECT_EQ(tool.exportAudio(shortVideo, audio, 180, QDeadlineTimer(60s)), std::nullopt);
    EXPECT_NEAR(wavSeconds(audio), 3.0, 0.1);
}

TEST(FfmpegToolAudio, AFailedExportGivesFfmpegsFirstErrorLine)
{
    test::TempFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString fake = folder.filePath(QStringLiteral("ffmpeg"));
    // Both lines go to standard error and the script exits with 1, so the result shows that the
    // first line alone is kept, without its newline.
    ASSERT_TRUE(test::writeScript(fake, "echo 'first: Invalid data found' >&2\necho 'second line' >&2\nexit 1"));
    const QString video = fileWith(folder, QStringLiteral("v.mp4"), "not a video");
    EXPECT_EQ(FfmpegTool(FfmpegTool::Programs{fake, QStringLiteral("ffprobe")})
                  .exportAudio(video, folder.filePath(QStringLiteral("o.wav")), 180, QDeadlineTimer(10s)),
              QStringLiteral("first: Invalid data found"));
    // The real program on a file that is no media: its own first line.
    const std::optional<QString> real =
        FfmpegTool().exportAudio(video, folder.filePath(QStringLiteral("o2.wav")), 180, QDeadlineTimer(30s));
    // The wording belongs to the installed ffmpeg, so only its shape is checked: present, not
    // empty and a single line.
    ASSERT_TRUE(real.has_value());
    EXPECT_FALSE(real->isEmpty());
    EXPECT_FALSE(real->contains(u'\n'));
}

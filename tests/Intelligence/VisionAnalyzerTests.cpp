/*
 * Checks how text and labels are gathered from a post's images and from frames taken out of its
 * videos. Most tests hand in scripted engines that answer by call order, so the expected results
 * also fix the order in which posters and frames are looked at. Videos come from a local server
 * through a download policy that admits loopback, and real ffmpeg runs cut the frames. The failure
 * cases expect a broken, missing, refused or slow item to add nothing while the rest of the post
 * still counts.
 */
#include "Intelligence/VisionAnalyzer.h"
#include "Media/VideoFiles.h"
#include "Platform/FfmpegTool.h"
#include "Platform/TextRecognizer.h"
#include "support/FakeImageLabeler.h"
#include "support/TestHttpServer.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "support/TestVideos.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>

#include <mutex>

using namespace tallowpin;
using namespace std::chrono_literals;

namespace {

// A text recognizer with scripted answers: the n-th image reads as the n-th list of lines.
class ScriptedTextRecognizer : public TextRecognizer {
public:
    explicit ScriptedTextRecognizer(QList<QStringList> script = {}) : script_(std::move(script)) {}

    // Answers depend on the call order alone, not on the picture. Calls beyond the end of the
    // script read as an image without text.
    std::optional<QStringList> recognize(const QImage&, const std::optional<QString>&) override
    {
        std::lock_guard lock(mutex_);
        const qsizetype call = calls_++;
        return call < script_.size() ? script_.at(call) : QStringList();
    }

private:
    QList<QStringList> script_;
    std::mutex mutex_;
    qsizetype calls_ = 0;
};

// The analysis reads the file at the local path; the web address only fills the field.
MediaItem photo(const QString& path)
{
    MediaItem item;
    item.type = QStringLiteral("photo");
    item.url = QStringLiteral("https://pbs.example/media/a.jpg");
    item.localPath = path;
    return item;
}

// For a video, the local path holds the poster image, and no value means that there is none. The
// clip's own address goes into a separate field.
MediaItem video(const std::optional<QString>& poster, const QString& url, const QString& type = QStringLiteral("video"))
{
    MediaItem item;
    item.type = type;
    item.url = QStringLiteral("https://pbs.example/media/poster.jpg");
    item.video = url;
    item.localPath = poster;
    return item;
}

QList<ImageLabel> labels(std::initializer_list<std::pair<const char*, float>> pairs)
{
    QList<ImageLabel> out;
    for (const auto& [name, score] : pairs)
        out.append({QString::fromLatin1(name), score});
    return out;
}

class VisionAnalysis : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Writes a real PNG whatever the name says. Distinct sizes let a test recognize an image by
    // the size the labeler saw.
    QString image(const QString& name, QSize size = QSize(64, 48))
    {
        const QString path = folder.filePath(name);
        test::writeFile(path, test::pngBytes(size.width(), size.height()));
        return path;
    }

    QString saved(const QString& name, const QImage& picture)
    {
        const QString path = folder.filePath(name);
        picture.save(path, "PNG");
        return path;
    }

    test::TempFolder folder;
};

// Serves the clips and the failure cases for frame sampling.
class VideoFrames : public VisionAnalysis {
protected:
    void SetUp() override
    {
        VisionAnalysis::SetUp();
        ASSERT_TRUE(server.isListening());
        // One clip is larger than the frame limit and one is smaller, so that both shrinking and
        // leaving alone are covered.
        const QByteArray wide = test::videoClip(QSize(1280, 720));
        const QByteArray small = test::videoClip(QSize(320, 240));
        ASSERT_FALSE(wide.isEmpty());
        ASSERT_FALSE(small.isEmpty());
        serve(QStringLiteral("/wide.mp4"), wide);
        serve(QStringLiteral("/small.mp4"), small);
        test::TestHttpServer::Response page;
        page.body = "<!doctype html><html><body>Not a video</body></html>";
        page.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "text/html"));
        server.setResponse(QStringLiteral("/page.html"), page);
        test::TestHttpServer::Response hang;
        // A server that accepts the request and then does not answer stands for a video that
        // cannot be fetched in time.
        hang.hang = true;
        server.setResponse(QStringLiteral("/hang.mp4"), hang);
    }

    void serve(const QString& path, const QByteArray& bytes)
    {
        test::TestHttpServer::Response response;
        response.body = bytes;
        response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "video/mp4"));
        server.setResponse(path, response);
    }

    QString url(const QString& path) const { return server.url(path); }

    // The clip served at `path`, as a local file.
    QString local(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        test::writeFile(path, bytes);
        return path;
    }

    // Videos downloaded from the test's own server (the application's policy refuses it).
    static VideoFiles::Options fromTestServer(std::chrono::milliseconds limit = 20s)
    {
        VideoFiles::Options options;
        options.policy = FetchPolicy::admittingLoopback();
        options.limit = limit;
        return options;
    }

    test::TestHttpServer server;
    const FfmpegTool ffmpeg;
};

}   // namespace

TEST_F(VisionAnalysis, ReadsTheRenderedTextAndSkipsImagesWithoutAny)
{
    QImage blank(640, 400, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QImage noise = test::noiseImage(QSize(640, 400), 99, true);
    const QString unreadable = folder.filePath(QStringLiteral("broken.jpg"));
    // The bytes begin like a JPEG but cannot be decoded, which tests a failure later than an
    // unknown file type would.
    test::writeFile(unreadable, QByteArray("\xFF\xD8\xFF\xE0 not really a jpeg", 21));
    const QList<MediaItem> media{
        photo(saved(QStringLiteral("blank.png"), blank)),
        photo(saved(QStringLiteral("noise.png"), noise)),
        photo(unreadable),
        photo(folder.filePath(QStringLiteral("deleted.jpg"))),
        photo(saved(QStringLiteral("hello.png"),
                    test::textImage({QStringLiteral("Hello Linux OCR 2026")}, QSize(900, 160), 44))),
    };
    // Called without engines, so the default ones are used and real text recognition runs. Four
    // images that yield nothing come first and must not keep the fifth from being read.
    const VisionAnalyzer::MediaAnalysis analysis = VisionAnalyzer::analyze(media);
    EXPECT_EQ(analysis.text, QStringLiteral("Hello Linux OCR 2026"));
    EXPECT_TRUE(analysis.labels.isEmpty());

    // Equal to a default result, so the text has no value at all, not an empty one.
    EXPECT_EQ(VisionAnalyzer::analyze({media.at(0), media.at(1), media.at(2)}), VisionAnalyzer::MediaAnalysis{});
}

TEST_F(VisionAnalysis, MergesTextsAndLabelsOfAPostsImages)
{
    // Labels are filtered per image first and merged afterwards. A score of exactly 0.4 passes. In
    // the six-label case, "low" takes up no place, while a7 with 0.99 is dropped because six
    // labels had already qualified before it.
    const struct {
        const char* name;
        QList<QList<ImageLabel>> labelScript;   // per image, in media order
        // Lines are trimmed and joined with a line break, and texts of different images are
        // separated by a blank line. An image without text leaves no extra gap.
        QList<QStringList> textScript;
        // Listed by falling score, with ties in the order found. Of the twelve labels, l1 with
        // 0.41 and m1 with 0.45 are the ones that fall out.
        QStringList labels;
        std::optional<QString> text;
    } cases[] = {
        {"the threshold is 0.4", {labels({{"dog", 0.39f}, {"cat", 0.4f}})}, {}, {QStringLiteral("cat")}, {}},
        {"the first six qualifying labels of an image",
         {labels({{"a1", 0.9f},
                  {"low", 0.1f},
                  {"a2", 0.8f},
                  {"a3", 0.7f},
                  {"a4", 0.6f},
                  {"a5", 0.5f},
                  {"a6", 0.45f},
                  {"a7", 0.99f},
                  {"a8", 0.98f}})},
         {},
         {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"), QStringLiteral("a4"), QStringLiteral("a5"),
          QStringLiteral("a6")},
         {}},
        {"one label on two images counts once with its best score",
         {labels({{"beach", 0.5f}, {"sea", 0.7f}}), labels({{"beach", 0.8f}})},
         {},
         {QStringLiteral("beach"), QStringLiteral("sea")},
         {}},
        {"twelve labels give the best ten",
         {labels({{"l1", 0.41f}, {"l2", 0.52f}, {"l3", 0.63f}, {"l4", 0.74f}, {"l5", 0.85f}, {"l6", 0.96f}}),
          labels({{"m1", 0.45f}, {"m2", 0.55f}, {"m3", 0.65f}, {"m4", 0.75f}, {"m5", 0.86f}, {"m6", 0.97f}})},
         {},
         {QStringLiteral("m6"), QStringLiteral("l6"), QStringLiteral("m5"), QStringLiteral("l5"), QStringLiteral("m4"),
          QStringLiteral("l4"), QStringLiteral("m3"), QStringLiteral("l3"), QStringLiteral("m2"), QStringLiteral("l2")},
         {}},
        {"equal scores keep the order they were found in",
         {labels({{"zebra", 0.6f}, {"apple", 0.6f}}), labels({{"mango", 0.6f}, {"zebra", 0.6f}})},
         {},
         {QStringLiteral("zebra"), QStringLiteral("apple"), QStringLiteral("mango")},
         {}},
        {"underscores become spaces",
         {labels({{"golden_retriever", 0.9f}})},
         {},
         {QStringLiteral("golden retriever")},
         {}},
        {"texts of two images, one blank line between them in media order",
         {},
         {{QStringLiteral("  First image"), QStringLiteral("second line ")}, {}, {QStringLiteral("Third")}},
         {},
         QStringLiteral("First image\nsecond line\n\nThird")},
        {"blank texts count as none", {}, {{QStringLiteral("   ")}, {QString()}}, {}, {}},
    };
    for (const auto& c : cases) {
        // New engines for each case, because both answer by a running call count that has to start
        // at the first image again.
        test::FakeImageLabeler labeler(c.labelScript);
        ScriptedTextRecognizer recognizer(c.textScript);
        QList<MediaItem> media;
        // The longest script covers three images; in cases with shorter scripts, the remaining
        // images add nothing to the result.
        for (int i = 0; i < 3; ++i)
            media.append(photo(image(QStringLiteral("image%1.png").arg(i))));
        VisionAnalyzer::Engines engines;
        engines.labeler = &labeler;
        engines.textRecognizer = &recognizer;
        const VisionAnalyzer::MediaAnalysis analysis = VisionAnalyzer::analyze(media, std::nullopt, engines);
        EXPECT_EQ(analysis.labels, c.labels) << c.name;
        EXPECT_EQ(analysis.text, c.text) << c.name;
    }
}

TEST_F(VisionAnalysis, ItemsWithoutAFileOrAVideoContributeNothing)
{
    // The label is scripted so that an image wrongly handed to the labeler would show up in the
    // result.
    test::FakeImageLabeler labeler({labels({{"kept", 0.9f}})});
    ScriptedTextRecognizer recognizer;
    VisionAnalyzer::Engines engines;
    engines.labeler = &labeler;
    engines.textRecognizer = &recognizer;
    EXPECT_EQ(VisionAnalyzer::analyze({}, std::nullopt, engines), VisionAnalyzer::MediaAnalysis{});

    // Has a web address but no local file, so there is nothing on disk to analyze.
    MediaItem bare;
    bare.type = QStringLiteral("photo");
    bare.url = QStringLiteral("https://pbs.example/a.jpg");
    MediaItem videoWithoutURL = bare;
    videoWithoutURL.type = QStringLiteral("video");
    MediaItem photoWithVideoURL = bare;   // only videos and animated GIFs have frames to look at
    photoWithVideoURL.video = QStringLiteral("https://video.example/a.mp4");
    MediaItem unparsable = videoWithoutURL;
    // The space in the host name makes the address invalid, so it has to be dropped without a
    // download.
    unparsable.video = QStringLiteral("http://exa mple.com/%%zz");
    EXPECT_EQ(VisionAnalyzer::analyze({bare, videoWithoutURL, photoWithVideoURL, unparsable}, std::nullopt, engines),
              VisionAnalyzer::MediaAnalysis{});
    EXPECT_TRUE(labeler.seen().isEmpty());
}

TEST_F(VideoFrames, FramesAtTwentyAndSixtyPercentFitWithinNineHundred)
{
    // Frames keep their proportions within 900 pixels: 1280x720 is scaled by 900/1280, and 720
    // becomes 506.25, rounded to 506. The 320x240 clip already fits and is not enlarged.
    const struct {
        const char* path;
        QSize size;
    } cases[] = {
        {"/wide.mp4", QSize(900, 506)},
        {"/small.mp4", QSize(320, 240)},
    };
    const QHash<QString, QString> files{
        {QStringLiteral("/wide.mp4"), local(QStringLiteral("wide.mp4"), test::videoClip(QSize(1280, 720)))},
        {QStringLiteral("/small.mp4"), local(QStringLiteral("small.mp4"), test::videoClip(QSize(320, 240)))},
    };
    for (const auto& c : cases) {
        const QList<QImage> frames =
            VisionAnalyzer::sampleFrames(ffmpeg, files.value(QString::fromLatin1(c.path)), 2, QDeadlineTimer(20s));
        ASSERT_EQ(frames.size(), 2) << c.path;
        EXPECT_EQ(frames.at(0).size(), c.size) << c.path;
        EXPECT_EQ(frames.at(1).size(), c.size) << c.path;
        // The clip is red for its first three seconds and blue after: 1.2 s and 3.6 s.
        EXPECT_TRUE(test::mostly(frames.at(0), Qt::red)) << c.path;
        EXPECT_TRUE(test::mostly(frames.at(1), Qt::blue)) << c.path;
    }
    // The position depends on how many frames are asked for. A single one is taken at half of the
    // six seconds, just where the clip turns blue.
    const QList<QImage> one =
        VisionAnalyzer::sampleFrames(ffmpeg, files.value(QStringLiteral("/small.mp4")), 1, QDeadlineTimer(20s));
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(test::mostly(one.at(0), Qt::blue));   // at 3 s, the middle
}

TEST_F(VideoFrames, AMissingVideoAPageOrNoDurationGiveNoFrames)
{
    // Replaces only the duration lookup: the clip is good and ffmpeg is the usual one, so the zero
    // duration alone must lead to no frames.
    const QString zero = folder.filePath(QStringLiteral("ffprobe-zero"));
    ASSERT_TRUE(test::writeScript(zero, "echo 0"));
    const FfmpegTool zeroDuration(FfmpegTool::Programs{QStringLiteral("ffmpeg"), zero});
    const FfmpegTool notInstalled(
        FfmpegTool::Programs{folder.filePath(QStringLiteral("none")), folder.filePath(QStringLiteral("none"))});
    // A deadline is a fixed point in time, so the four calls below share these 20 seconds.
    const QDeadlineTimer deadline(20s);
    const QString small = local(QStringLiteral("small.mp4"), test::videoClip(QSize(320, 240)));
    // The name ends in .mp4 but the content is a page, so the file's name cannot be what decides.
    const QString page = local(QStringLiteral("page.mp4"), "<!doctype html><html><body>Not a video</body></html>");
    EXPECT_TRUE(
        VisionAnalyzer::sampleFrames(ffmpeg, folder.filePath(QStringLiteral("missing.mp4")), 2, deadline).isEmpty());
    EXPECT_TRUE(VisionAnalyzer::sampleFrames(ffmpeg, page, 2, deadline).isEmpty());
    EXPECT_TRUE(VisionAnalyzer::sampleFrames(zeroDuration, small, 2, deadline).isEmpty());
    EXPECT_TRUE(VisionAnalyzer::sampleFrames(notInstalled, small, 2, deadline).isEmpty());
}

TEST_F(VideoFrames, AVideoIsSeenThroughItsPosterAndTwoFrames)
{
    const QString poster = image(QStringLiteral("poster.png"), QSize(120, 90));
    // The answers go out in the order poster, two frames of the first video, then the frames of
    // the second. The fifth image has no scripted labels.
    test::FakeImageLabeler labeler({labels({{"poster", 0.5f}}), labels({{"red_frame", 0.7f}}),
                                    labels({{"blue_frame", 0.9f}}), labels({{"gif_frame", 0.8f}})});
    ScriptedTextRecognizer recognizer;
    VisionAnalyzer::Engines engines;
    engines.labeler = &labeler;
    engines.textRecognizer = &recognizer;
    engines.ffmpeg = &ffmpeg;
    VideoFiles videos(fromTestServer());
    engines.videos = &videos;
    const VisionAnalyzer::MediaAnalysis analysis = VisionAnalyzer::analyze(
        {video(poster, url(QStringLiteral("/wide.mp4"))),
         video(std::nullopt, url(QStringLiteral("/small.mp4")), QStringLiteral("animated_gif"))},
        std::nullopt, engines);
    // The sizes prove the order: the poster at 120x90, two shrunken frames, then two small ones.
    // The second item has no poster, and an animated GIF is sampled like a video.
    EXPECT_EQ(labeler.seen(),
              (QList<QSize>{QSize(120, 90), QSize(900, 506), QSize(900, 506), QSize(320, 240), QSize(320, 240)}));
    // Sorted by score across both items: 0.9, 0.8, 0.7, 0.5.
    EXPECT_EQ(analysis.labels,
              (QStringList{QStringLiteral("blue frame"), QStringLiteral("gif frame"), QStringLiteral("red frame"),
                           QStringLiteral("poster")}));
}

TEST_F(VideoFrames, AVideoThatOutlastsTheLimitLeavesOnlyItsPoster)
{
    const QString poster = image(QStringLiteral("poster.png"), QSize(120, 90));
    // The second answer would appear in the result if a frame were still analyzed after the limit.
    test::FakeImageLabeler labeler({labels({{"poster", 0.5f}}), labels({{"late", 0.9f}})});
    ScriptedTextRecognizer recognizer;
    VisionAnalyzer::Engines engines;
    engines.labeler = &labeler;
    engines.textRecognizer = &recognizer;
    engines.ffmpeg = &ffmpeg;
    engines.frameLimit = 1500ms;
    // The download gets the same short limit as the frames, so neither wait can hold up the
    // analysis for long.
    VideoFiles videos(fromTestServer(1500ms));
    engines.videos = &videos;
    const VisionAnalyzer::MediaAnalysis analysis =
        VisionAnalyzer::analyze({video(poster, url(QStringLiteral("/hang.mp4")))}, std::nullopt, engines);
    EXPECT_EQ(analysis.labels, QStringList{QStringLiteral("poster")});
    EXPECT_EQ(labeler.seen().size(), 1);
    // The request did reach the server, so it was the time limit that ended the video and not a
    // refusal of its address.
    EXPECT_GE(server.requestCount(QStringLiteral("/hang.mp4")), 1);
    // Giving up on a video must not leave one of the programs running as a child of this process.
    const QStringList children = test::childProcessNames();
    EXPECT_FALSE(children.contains(QStringLiteral("ffmpeg"))) << children.join(u',').toStdString();
    EXPECT_FALSE(children.contains(QStringLiteral("ffprobe"))) << children.join(u',').toStdString();
}

TEST_F(VisionAnalysis, LocalAndInlineVideoURLsAreRefusedBeforeAProgramStarts)
{
    const QString marker = folder.filePath(QStringLiteral("ran"));
    const QString fake = folder.filePath(QStringLiteral("fake-tool"));
    // Prints a believable duration, so a run that got this far would continue to frame extraction
    // instead of stopping at a bad answer.
    ASSERT_TRUE(test::writeScript(fake, "echo run >> '" + marker.toUtf8() + "'\necho 6.0"));
    const FfmpegTool tool(FfmpegTool::Programs{fake, fake});
    test::FakeImageLabeler labeler;
    ScriptedTextRecognizer recognizer;
    VisionAnalyzer::Engines engines;
    engines.labeler = &labeler;
    engines.textRecognizer = &recognizer;
    engines.ffmpeg = &tool;
    // The file exists, so the first address is turned down for its kind and not because nothing is
    // there.
    const QString local = image(QStringLiteral("clip.mp4"));
    VisionAnalyzer::analyze({video(std::nullopt, QUrl::fromLocalFile(local).toString()),
                             video(std::nullopt, QStringLiteral("data:video/mp4;base64,AAAAIGZ0eXA=")),
                             video(std::nullopt, QStringLiteral("media/clip.mp4"), QStringLiteral("animated_gif"))},
                            std::nullopt, engines);
    // The marker's absence shows that neither program ran for the file address, the inline data or
    // the relative path.
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(labeler.seen().isEmpty());
}

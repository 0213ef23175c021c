#include "Intelligence/Pipeline.h"
#include "Database/UpsertResult.h"
#include "Intelligence/TranscriptService.h"
#include "Intelligence/VisionAnalyzer.h"
#include "Media/VideoFiles.h"
#include "Models/Bookmark.h"
#include "Platform/SpeechRecognizer.h"
#include "support/FakeImageLabeler.h"
#include "support/PipelineTesting.h"
#include "support/TestHttpServer.h"
#include "support/TestRecords.h"
#include "support/TestSpeech.h"
#include "support/TestSupport.h"
#include "support/TestVideos.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <mutex>

using namespace tallowpin;
using namespace std::chrono_literals;
using tallowpin::test::PostBuilder;

namespace {

// A recognizer that hears the same words in any audio it is given, and counts the files it got.
class CountingRecognizer : public SpeechRecognizer {
public:
    QStringList supportedLocales() const override { return {QStringLiteral("en_US")}; }
    QStringList dictationLocales() const override { return {}; }
    std::optional<QString> ensureAssets(const QString&) override { return std::nullopt; }
    Recognition transcribe(const QString& audioFile, const QString&, bool, const CancelCheck&) override
    {
        std::lock_guard lock(mutex_);
        ++calls_;
        return {{QFileInfo(audioFile).size() > 44 ? QStringLiteral("heard words") : QString()}, std::nullopt};
    }
    int calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    int calls_ = 0;
};

// The enrichment of video posts with the real frame sampling and transcription (fake engines for the
// labels and the speech) over a test server, under the policy each case gives.
class VideoEnrichment : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid() && temp.isValid());
        ASSERT_TRUE(server.isListening());
        clip = test::videoWithAudio(4);
        ASSERT_FALSE(clip.isEmpty());
        server.setBody(QStringLiteral("/clip.mp4"), clip);
        db = std::make_shared<DatabaseQueue>(
            std::make_unique<Database>(folder.filePath(QStringLiteral("tallowpin.sqlite"))));
    }

    struct Outcome {
        int frames = 0;                    // images the labeler saw
        QStringList filesWhileAnalysing;   // the enrichment's video files during the analysis
        std::optional<QString> transcript;
    };

    Outcome enrich(const QString& video, const VideoFiles::Options& videos)
    {
        test::FakeImageLabeler labeler;
        PipelineSteps steps = test::offlinePipelineSteps();
        steps.videos = videos;
        Outcome outcome;
        steps.analyze = [&](const QList<MediaItem>& media, const std::optional<QString>& lang, VideoFiles& files) {
            VisionAnalyzer::Engines engines;
            engines.labeler = &labeler;
            engines.videos = &files;
            VisionAnalyzer::MediaAnalysis analysis = VisionAnalyzer::analyze(media, lang, engines);
            outcome.filesWhileAnalysing = files.files();
            return analysis;
        };
        steps.transcribe = [&](const QUrl& url, const std::optional<QString>& lang, VideoFiles& files) {
            TranscriptService::Engines engines;
            engines.recognizer = &recognizer;
            engines.tempFolder = temp.path();
            engines.videos = &files;
            return runner.transcribe(url, lang, engines).result();
        };
        const QString id = QString::number(++posts);
        db->direct().upsert(
            {PostBuilder(id)
                 .lang(QStringLiteral("en"))
                 .media({test::videoItem(QStringLiteral("https://pbs.example/poster.jpg"), video, 64, 48)})});
        Pipeline pipeline(
            db, [](const QString&, Pipeline::Done done) { done.finish(); },
            [](int, Pipeline::Done done) { done.finish(); }, steps);
        EXPECT_TRUE(test::waitFor(pipeline.enqueue({id}, false, false)));
        EXPECT_TRUE(test::waitUntilIdle(pipeline, 60000));
        outcome.frames = int(labeler.seen().size());
        outcome.transcript = db->direct().fetchOne(id)->transcript;
        return outcome;
    }

    VideoFiles::Options videosIn(const FetchPolicy& policy) const
    {
        VideoFiles::Options options;
        options.policy = policy;
        options.tempFolder = temp.path();
        options.limit = 20s;
        return options;
    }

    QStringList leftovers() const
    {
        return QDir(temp.path()).entryList({QStringLiteral("tlp-*")}, QDir::Files | QDir::Hidden | QDir::System);
    }

    test::TempFolder folder;
    test::TempFolder temp;
    test::TestHttpServer server;
    std::shared_ptr<DatabaseQueue> db;
    CountingRecognizer recognizer;
    QByteArray clip;
    int posts = 0;
    // Last, so that its work is waited for before what it uses goes.
    TranscriptService::Runner runner;
};

}   // namespace

// Under the application's policy a video on this machine or the local network is never fetched, by
// the downloader or by any program: the server hears nothing, and the post gets no frames and the
// empty transcript.
TEST_F(VideoEnrichment, AVideoOnThisMachineOrTheLocalNetworkIsNeverFetched)
{
    const quint16 port = QUrl(server.url(QStringLiteral("/"))).port();
    const struct {
        const char* name;
        QString video;
        FetchPolicy policy;
        bool localhostIsPrivate;   // the name "localhost" stands for a private address
    } cases[] = {
        {"an address of this machine", server.url(QStringLiteral("/clip.mp4")), FetchPolicy(), false},
        {"a name for this machine", QStringLiteral("http://localhost:%1/clip.mp4").arg(port), FetchPolicy(), false},
        {"a name on the local network", QStringLiteral("http://localhost:%1/clip.mp4").arg(port),
         FetchPolicy::admittingLoopback(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FetchPolicy policy = c.policy.withLookup([&](const QString& host) -> std::optional<QList<QHostAddress>> {
            if (c.localhostIsPrivate && host == QLatin1String("localhost"))
                return QList<QHostAddress>{QHostAddress(QStringLiteral("192.168.1.20"))};
            return std::nullopt;
        });
        server.resetCounters();
        const Outcome outcome = enrich(c.video, videosIn(policy));
        EXPECT_EQ(server.totalRequests(), 0);
        EXPECT_EQ(outcome.frames, 0);
        EXPECT_EQ(outcome.transcript, QString());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
    }
    EXPECT_EQ(recognizer.calls(), 0);
}

// With its own server admitted, the video is downloaded once; the frames and the transcript's audio
// both come from that one file, which is gone afterwards, as after a failure, a time-out, a stall or
// a body above the cap (which give no frames and the empty transcript, and are not fetched again).
TEST_F(VideoEnrichment, FramesAndTranscriptShareOneDownloadThatIsAlwaysRemoved)
{
    test::TestHttpServer::Response hang;
    hang.hang = true;
    server.setResponse(QStringLiteral("/hang.mp4"), hang);
    server.setBody(QStringLiteral("/gone.mp4"), "not here", 404);
    // Its head, then nothing for longer than a download may stall.
    test::TestHttpServer::Response stall;
    stall.body = clip;
    stall.chunkBytes = 4096;
    stall.chunkMs = 5000;
    server.setResponse(QStringLiteral("/stall.mp4"), stall);
    const struct {
        const char* name;
        const char* path;
        std::chrono::milliseconds limit;
        qint64 maxBytes;
        int frames;
        std::optional<QString> transcript;
    } cases[] = {
        {"a video", "/clip.mp4", 20s, 512ll << 20, 2, QStringLiteral("heard words")},
        {"a failed download", "/gone.mp4", 20s, 512ll << 20, 0, QString()},
        {"a download past its time", "/hang.mp4", 600ms, 512ll << 20, 0, QString()},
        {"a stalled download", "/stall.mp4", 20s, 512ll << 20, 0, QString()},
        {"a video above the cap", "/clip.mp4", 20s, 1000, 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.resetCounters();
        VideoFiles::Options videos = videosIn(FetchPolicy::admittingLoopback());
        videos.limit = c.limit;
        videos.maxBytes = c.maxBytes;
        videos.stallTimeoutMs = 500;
        const Outcome outcome = enrich(server.url(QString::fromLatin1(c.path)), videos);
        EXPECT_EQ(server.requestCount(QString::fromLatin1(c.path)), 1);
        EXPECT_EQ(outcome.frames, c.frames);
        EXPECT_EQ(outcome.transcript, c.transcript);
        if (c.frames > 0) {
            ASSERT_EQ(outcome.filesWhileAnalysing.size(), 1);
            EXPECT_TRUE(
                QFileInfo(outcome.filesWhileAnalysing.first()).fileName().startsWith(QLatin1String("tlp-video-")));
        } else {
            EXPECT_TRUE(outcome.filesWhileAnalysing.isEmpty());
        }
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
        const QStringList children = test::childProcessNames();
        EXPECT_FALSE(children.contains(QStringLiteral("ffmpeg")) || children.contains(QStringLiteral("ffprobe")));
    }
    EXPECT_EQ(recognizer.calls(), 1);
}

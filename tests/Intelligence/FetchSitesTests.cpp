#include "Intelligence/ModelDownloader.h"
#include "Intelligence/TranscriptService.h"
#include "Media/MediaStore.h"
#include "Media/VideoFiles.h"
#include "Platform/FetchPolicy.h"
#include "Platform/SettingsKeys.h"
#include "Platform/SettingsStore.h"
#include "Platform/SpeechRecognizer.h"
#include "support/TestHttpServer.h"
#include "support/TestImages.h"
#include "support/TestRecords.h"
#include "support/TestSpeech.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace tallowpin;
using namespace tallowpin::test;
using namespace std::chrono_literals;

namespace {

const QString modelPath =
    QStringLiteral("/unsloth/Qwen3-VL-4B-Instruct-GGUF/resolve/main/Qwen3-VL-4B-Instruct-Q4_K_M.gguf");
const QString projectorPath = QStringLiteral("/unsloth/Qwen3-VL-4B-Instruct-GGUF/resolve/main/mmproj-F16.gguf");

// Hears the same words in any audio.
class AnyWords : public SpeechRecognizer {
public:
    QStringList supportedLocales() const override { return {QStringLiteral("en_US")}; }
    QStringList dictationLocales() const override { return {}; }
    std::optional<QString> ensureAssets(const QString&) override { return std::nullopt; }
    Recognition transcribe(const QString&, const QString&, bool, const CancelCheck&) override
    {
        return {{QStringLiteral("heard")}, std::nullopt};
    }
};

// Every place the application fetches from, each given the address of the test server in some form
// and a policy: whether the file arrived.
class FetchSites : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid() && server.isListening());
        SettingsStore::useDirectory(temp.filePath(QStringLiteral("settings")));
        SettingsKeys::write(SettingsKeys::visionModel, QStringLiteral("qwen3-vl:4b"));
        const QByteArray picture = jpegBytes(16, 8);
        for (const char* path : {"/m/a.jpg", "/m/a.jpg?name=large", "/face_200x200.jpg"})
            server.setBody(QString::fromLatin1(path), picture);
        video = videoWithAudio(2);
        ASSERT_FALSE(video.isEmpty());
        server.setBody(QStringLiteral("/v.mp4"), video);
        server.setBody(modelPath, QByteArray(64, 'm'));
        server.setBody(projectorPath, QByteArray(32, 'p'));
    }

    // The site paths, each sent on to `target` by the server.
    void redirectEverythingTo(const QString& target)
    {
        for (const QString& path : sitePaths())
            server.setRedirect(path, target);
    }

    static QStringList sitePaths()
    {
        return {QStringLiteral("/m/a.jpg"),
                QStringLiteral("/m/a.jpg?name=large"),
                QStringLiteral("/face_200x200.jpg"),
                QStringLiteral("/v.mp4"),
                modelPath,
                projectorPath};
    }

    bool media(const QString& base, const FetchPolicy& policy)
    {
        MediaStore store(storeOptions(policy));
        const QList<MediaItem> got = awaitResult(
            store.downloadMedia(PostBuilder(QStringLiteral("1"))
                                    .media({mediaItem(QStringLiteral("photo"), base + QStringLiteral("/m/a.jpg"))})));
        return got.size() == 1 && got.first().localPath.has_value();
    }

    bool avatar(const QString& base, const FetchPolicy& policy)
    {
        MediaStore store(storeOptions(policy));
        Bookmark post = PostBuilder(QStringLiteral("2"));
        post.author.handle = QStringLiteral("someone");
        post.author.avatar = base + QStringLiteral("/face_normal.jpg");
        awaitResult(store.downloadMedia(post));
        return QFileInfo::exists(
            store.localAvatarURL(post.author.handle, MediaStore::largeAvatarURL(*post.author.avatar)).toLocalFile());
    }

    bool videoFile(const QString& base, const FetchPolicy& policy)
    {
        VideoFiles::Options options;
        options.policy = policy;
        options.tempFolder = temp.path();
        options.limit = 10s;
        VideoFiles videos(options);
        return videos.file(QUrl(base + QStringLiteral("/v.mp4"))).has_value();
    }

    bool transcript(const QString& base, const FetchPolicy& policy)
    {
        TranscriptService::Engines engines;
        engines.recognizer = &words;
        engines.tempFolder = temp.path();
        engines.fetchPolicy = policy;
        engines.exportLimit = 20s;
        const QFuture<std::optional<QString>> future =
            runner.transcribe(QUrl(base + QStringLiteral("/v.mp4")), QStringLiteral("en"), engines);
        return waitFor(future, 60000) && future.result() == QStringLiteral("heard");
    }

    bool model(const QString& base, const FetchPolicy& policy)
    {
        SettingsKeys::write(SettingsKeys::modelHubBase, base);
        ModelDownloader::Options options;
        options.folder = temp.filePath(QStringLiteral("VisionModel-%1").arg(++models));
        options.policy = policy;
        options.stopServer = [] {};
        options.availableBytes = [](const QString&) { return std::optional<qint64>(); };
        ModelDownloader downloader(options);
        downloader.start();
        EXPECT_TRUE(waitUntil([&] { return !downloader.isRunning(); }, 20000));
        return downloader.phase().kind == ModelDownloader::Phase::Kind::completed;
    }

    MediaStore::Options storeOptions(const FetchPolicy& policy)
    {
        MediaStore::Options options;
        options.basePath = temp.filePath(QStringLiteral("Media-%1").arg(++stores));
        options.network.policy = policy;
        options.network.timeoutMs = 5000;
        return options;
    }

    template <typename T>
    T awaitResult(const QFuture<T>& future)
    {
        EXPECT_TRUE(waitFor(future, 20000));
        return future.result();
    }

    TempFolder temp;
    TestHttpServer server;
    AnyWords words;
    QByteArray video;
    int stores = 0;
    int models = 0;
    // Last, so that its work is waited for before what it uses goes.
    TranscriptService::Runner runner;
};

}   // namespace

// Each fetch site × each form of an address that must be refused: the server hears no request for
// the file (after a redirect, none for where it points). The test server itself, admitted by the test
// policy, shows that every site really fetches.
TEST_F(FetchSites, EveryFetchSiteRefusesEveryFormOfALocalAddress)
{
    const quint16 port = QUrl(server.url(QStringLiteral("/"))).port();
    const QString literal = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString name = QStringLiteral("http://localhost:%1").arg(port);
    const FetchPolicy application;
    const FetchPolicy tests = FetchPolicy::admittingLoopback();

    using Site = std::function<bool(const QString&, const FetchPolicy&)>;
    const std::pair<const char*, Site> sites[] = {
        {"media", [this](const QString& b, const FetchPolicy& p) { return media(b, p); }},
        {"avatar", [this](const QString& b, const FetchPolicy& p) { return avatar(b, p); }},
        {"video", [this](const QString& b, const FetchPolicy& p) { return videoFile(b, p); }},
        {"transcript", [this](const QString& b, const FetchPolicy& p) { return transcript(b, p); }},
        {"model", [this](const QString& b, const FetchPolicy& p) { return model(b, p); }},
    };
    struct Form {
        const char* name;
        QString base;
        FetchPolicy policy;
        bool localhostIsPrivate;   // "localhost" stands for a private address of the local network
        bool redirected;           // the server sends every request on to the same form by name
        bool arrives;
    };
    const Form forms[] = {
        {"the test server, admitted", literal, tests, false, false, true},
        {"an IP literal of this machine", literal, application, false, false, false},
        {"a name resolving to loopback", name, application, false, false, false},
        {"a name resolving to a private address", name, tests, true, false, false},
        {"a redirect to a name resolving to a private address", literal, tests, true, true, false},
    };
    for (const Form& form : forms) {
        const FetchPolicy policy = form.policy.withLookup(
            [private_ = form.localhostIsPrivate](const QString& host) -> std::optional<QList<QHostAddress>> {
                if (private_ && host == QLatin1String("localhost"))
                    return QList<QHostAddress>{QHostAddress(QStringLiteral("192.168.1.20"))};
                return std::nullopt;
            });
        if (form.redirected)
            redirectEverythingTo(name + QStringLiteral("/landed"));
        for (const auto& [siteName, site] : sites) {
            SCOPED_TRACE(std::string(form.name) + " / " + siteName);
            server.resetCounters();
            EXPECT_EQ(site(form.base, policy), form.arrives);
            EXPECT_EQ(server.requestCount(QStringLiteral("/landed")), 0);
            if (!form.arrives && !form.redirected) {
                EXPECT_EQ(server.totalRequests(), 0);
            }
        }
    }
    EXPECT_TRUE(QDir(temp.path()).entryList({QStringLiteral("tlp-*")}, QDir::Files).isEmpty());
}

// The https to http rule holds on the same check every site uses for a redirect.
TEST(FetchPolicyChecks, ARedirectFromHttpsDownToHttpIsRefusedBeforeAnyLookup)
{
    QObject context;
    const FetchPolicy tests = FetchPolicy::admittingLoopback();
    const struct {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"https://127.0.0.1:9/a", "http://127.0.0.1:9/b", false},
        {"https://127.0.0.1:9/a", "https://127.0.0.1:9/b", true},
        {"http://127.0.0.1:9/a", "http://localhost:9/b", true},
        {"https://localhost:9/a", "http://localhost:9/b", false},
    };
    for (const auto& c : cases) {
        std::optional<bool> answer;
        tests.checkRedirect(QUrl(QLatin1String(c.from)), QUrl(QLatin1String(c.to)), &context,
                            [&](bool allowed) { answer = allowed; });
        EXPECT_FALSE(answer.has_value()) << "answered within the call";
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000));
        EXPECT_EQ(*answer, c.allowed) << c.from << " -> " << c.to;
    }
    // And a name is looked up: localhost is this machine, refused by the application's policy.
    std::optional<bool> answer;
    FetchPolicy().check(QUrl(QStringLiteral("http://localhost:9/a")), &context,
                        [&](bool allowed) { answer = allowed; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000));
    EXPECT_FALSE(*answer);
}

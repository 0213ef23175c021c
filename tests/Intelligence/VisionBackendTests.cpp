/*
 * Tests which model backend VisionBackend selects, when it probes, what it sends and how it reads
 * answers. The fixture points the settings at two fake servers, and each test changes settings or
 * server replies, calls the backend through blocking helpers and then checks both the result and
 * what the fakes recorded. A selection runs from the settings through the probe of the external
 * model list or the health check of the embedded server to a request in that server's own format.
 * The external probe is cached inside the backend, so a test that changes the model list after a
 * probe has to renew the backend or move the clock.
 */
#include "Intelligence/LocalModelServer.h"
#include "Intelligence/VisionBackend.h"
#include "Platform/InProcessEngine.h"
#include "Platform/LoopbackHttp.h"
#include "Platform/SettingsStore.h"
#include "support/FakeModelServer.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {
namespace {

using namespace tallowpin::test;
using Kind = VisionBackend::Flavor::Kind;

// Port 0 lets the system choose an unused port. The probe socket closes when the function returns,
// so nothing answers on that port until a test launches something there.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Text that does not parse gives an empty object, so a typing mistake in an expected value shows
// up as a failed comparison. Objects compare by content, which makes key order and white space in
// the literals irrelevant; the order inside arrays still counts.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Both model servers are fakes: the external one on its own port, the embedded one (which answers its
// health check, so it is adopted and never launched) on another, both named by the settings.
class VisionBackendTest : public ::testing::Test {
protected:
    // The settings directory has to be switched before the first value is written, or the values
    // would go to wherever the store pointed before. The default model is then listed by the
    // external fake, so a test starts with both servers available and vision on.
    void SetUp() override
    {
        ASSERT_TRUE(settings.isValid() && images.isValid());
        // From here on the settings live in this test's own temporary folder.
        SettingsStore::useDirectory(settings.path());
        SettingsStore::setText("visionExternalBase", external.base());
        SettingsStore::setInteger("llamaServerPort", embedded.port());
        SettingsStore::setBoolean("visionEnabled", true);
        external.setModels({"qwen3-vl:4b"});
        renewBackend();
    }

    // The model folder is removed after each test, because files left by writeDownloadedModel
    // would make a later test see a finished download.
    void TearDown() override { QDir(LocalModelServer::folder()).removeRecursively(); }

    // A backend that has probed nothing yet, on the test's clock (the steady clock while none is set).
    void renewBackend()
    {
        // The lambda looks at the clock member on each call and does not copy it, so a test can
        // set the clock after SetUp and the existing backend follows it. Replacing the backend
        // discards its cached probe but keeps the shared server object and the request counts of
        // the fakes.
        backend = std::make_unique<VisionBackend>(
            http, engine, server, [this] { return clock ? clock() : std::chrono::steady_clock::now(); });
    }

    // Off the main thread, as the callers do.
    std::optional<VisionBackend::Flavor> resolve()
    {
        // Waiting on result() blocks the test thread without running its event loop, so the answer
        // must not depend on events delivered there.
        return QtConcurrent::run([this] { return backend->resolve(); }).result();
    }
    bool reachable()
    {
        return QtConcurrent::run([this] { return backend->externalReachable(); }).result();
    }
    QString status() { return backend->statusDescriptionAsync().result(); }
    std::optional<VisionBackend::Pick> pick(const QStringList& options, const QString& prompt,
                                            const std::optional<QString>& image = std::nullopt)
    {
        // The arguments are captured by value, so the worker uses its own copies. The backend is
        // reached through the fixture, which outlives the call because result() waits for it.
        return QtConcurrent::run([=, this] { return backend->pick(options, prompt, image); }).result();
    }

    // The fake keeps listening but answers with status 503, so the health check fails even though
    // the port is still taken.
    void stopEmbedded() { embedded.failEverything(503); }
    // The server still answers here. It counts as unreachable because its list lacks the chosen
    // model, which spares the tests from waiting for a timeout.
    void setExternalUnreachable() { external.setModels({"llava:7b"}); }

    // Puts the model, its projector and the marker in place. The marker holds the name of the
    // default model, and the folder must exist before the files can be written.
    static void writeDownloadedModel()
    {
        QDir().mkpath(LocalModelServer::folder());
        writeFile(LocalModelServer::modelURL().toLocalFile(), "GGUF");
        writeFile(LocalModelServer::projectorURL().toLocalFile(), "GGUF");
        writeFile(LocalModelServer::markerURL().toLocalFile(), "qwen3-vl:4b");
    }

    TempFolder settings;
    TempFolder images;
    FakeModelServer external;
    FakeModelServer embedded;
    LoopbackHttp http;
    UnavailableInProcessEngine engine;
    // The configuration is passed as a function, not as values. This object is built before SetUp
    // writes the port, and one test changes the port again later, so the settings have to be read
    // at the time of use. It also takes the address of http, which must therefore be declared
    // first.
    LocalModelServer server{&LocalModelServer::Config::fromSettings, &http};
    VisionBackend::Clock clock;
    // Declared last so that it is destroyed first, while the http, engine, server and clock
    // members it was built with still exist.
    std::unique_ptr<VisionBackend> backend;
};

TEST_F(VisionBackendTest, TheCatalogueHasThreeModels)
{
    // List equality includes the order, so moving an entry fails the test just as changing a text
    // or a number does.
    const QList<VisionBackend::ModelOption> expected{
        {"qwen3-vl:2b-instruct", "Fast (2B)",
         QString::fromUtf8("3× faster, less accurate — for 8 GB machines or huge libraries"), 1.9},
        {"qwen3-vl:4b", QString::fromUtf8("Balanced (4B) — recommended"), "Best accuracy per second in our tests", 3.4},
        {"qwen3-vl:8b", "Max (8B)", "Heaviest; needs 16 GB+ and patience", 6.2},
    };
    EXPECT_EQ(VisionBackend::modelOptions(), expected);
}

TEST_F(VisionBackendTest, ChoosesTheBackendFromTheSettings)
{
    const QUrl externalBase(external.base());
    const QUrl embeddedBase(QStringLiteral("http://127.0.0.1:%1").arg(embedded.port()));
    // Each row gives the settings, the expected flavor and the exact traffic allowed to reach it.
    // With "auto" and a warmed engine the result is mlx with 0 probes and 0 health checks; with
    // the external list empty it is one probe, then one health check, then the embedded address.
    // An explicit "external" stops after its failed probe, and "mlx" is returned even if never
    // warmed. The value is case sensitive: "Auto" skips the in-process engine but still tries
    // external, then embedded.
    const struct {
        const char* name;
        bool enabled;
        std::optional<QString> preference;
        bool warmed;
        bool externalUp;
        std::optional<VisionBackend::Flavor> flavor;
        int probes;
        int healthChecks;
    } cases[] = {
        {"off", false, std::nullopt, true, true, std::nullopt, 0, 0},
        {"auto, nothing warmed", true, std::nullopt, false, true, VisionBackend::Flavor{Kind::ollama, externalBase}, 1,
         0},
        {"auto, external down", true, QString("auto"), false, false, VisionBackend::Flavor{Kind::openAI, embeddedBase},
         1, 1},
        {"auto, warmed", true, QString("auto"), true, true, VisionBackend::Flavor{Kind::mlx, {}}, 0, 0},
        {"mlx, never warmed", true, QString("mlx"), false, true, VisionBackend::Flavor{Kind::mlx, {}}, 0, 0},
        {"embedded never probes", true, QString("embedded"), false, true,
         VisionBackend::Flavor{Kind::openAI, embeddedBase}, 0, 1},
        {"embedded, even when warmed", true, QString("embedded"), true, true,
         VisionBackend::Flavor{Kind::openAI, embeddedBase}, 0, 1},
        {"external up", true, QString("external"), false, true, VisionBackend::Flavor{Kind::ollama, externalBase}, 1,
         0},
        {"external down starts nothing", true, QString("external"), false, false, std::nullopt, 1, 0},
        {"Auto is never in-process", true, QString("Auto"), true, true,
         VisionBackend::Flavor{Kind::ollama, externalBase}, 1, 0},
        {"Auto, external down", true, QString("Auto"), true, false, VisionBackend::Flavor{Kind::openAI, embeddedBase},
         1, 1},
    };
    for (const auto& c : cases) {
        // Without a new backend the probe of an earlier row would be reused, and the expected
        // probe counts would no longer hold.
        renewBackend();
        SettingsStore::setBoolean("visionEnabled", c.enabled);
        // Removing the key first makes a row without a preference run with the setting truly
        // absent, not with the value of the row before.
        SettingsStore::remove("visionBackendPref");
        if (c.preference)
            SettingsStore::setText("visionBackendPref", *c.preference);
        SettingsStore::setBoolean("mlxWarmed", c.warmed);
        external.setModels(c.externalUp ? QStringList{"qwen3-vl:4b"} : QStringList{});
        // The fakes count over the whole test, so each row compares against the totals taken just
        // before it resolves.
        const int probesBefore = external.probeCount();
        const int checksBefore = embedded.requestCount(FakeModelServer::healthPath);

        EXPECT_EQ(resolve(), c.flavor) << c.name;
        EXPECT_EQ(external.probeCount() - probesBefore, c.probes) << c.name;
        EXPECT_EQ(embedded.requestCount(FakeModelServer::healthPath) - checksBefore, c.healthChecks) << c.name;
    }
}

TEST_F(VisionBackendTest, StartsTheEmbeddedServerWhenOnlyVisionIsSwitchedOn)
{
    // Nothing answers on the embedded port until the fake program is launched there.
    SettingsStore::setInteger("llamaServerPort", freePort());
    SettingsStore::setText("llamaServerPath", fakeLlamaServerPath());
    // A second unused port makes the external probe fail, which leaves the embedded server as the
    // only choice.
    SettingsStore::setText("visionExternalBase", QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
    TempFolder records;
    // The launched program inherits the environment, so the variable must be set before the first
    // launch. It names the file whose lines are counted at the end.
    qputenv("FAKE_LLAMA_LAUNCH_FILE", records.filePath("launches.txt").toUtf8());

    EXPECT_EQ(resolve(), std::nullopt);   // not downloaded
    EXPECT_EQ(status(), "Model not downloaded yet");

    writeDownloadedModel();
    // Asking for the status must not launch anything; the launch count at the end would otherwise
    // be higher or the next status would differ.
    EXPECT_EQ(status(), "Embedded model ready (starts on demand)");
    // This call performs the launch, after which the status changes from ready to running.
    const std::optional<VisionBackend::Flavor> flavor = resolve();
    ASSERT_TRUE(flavor.has_value());
    EXPECT_EQ(flavor->kind, Kind::openAI);
    EXPECT_EQ(status(), "Embedded model running");
    // The answer comes from the server that is already running, so this request adds no second
    // launch.
    const std::optional<VisionBackend::Pick> answer = pick({"Design", "Tools"}, "Which one?");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->category, "Design");

    server.stop();
    // The port may answer for a moment after stop, so the test polls until the health check fails.
    // The check runs on a worker thread like the other backend calls.
    EXPECT_TRUE(waitUntil([this] { return !QtConcurrent::run([this] { return server.isHealthy(); }).result(); }));
    // One line break means one launch across two calls to resolve and one to pick. The first
    // resolve found no model and so started nothing.
    EXPECT_EQ(QString::fromUtf8(readFile(records.filePath("launches.txt"))).count('\n'), 1);
    qunsetenv("FAKE_LLAMA_LAUNCH_FILE");
}

TEST_F(VisionBackendTest, ProbesTheExternalModelList)
{
    // The probe succeeds only with status 200 and a listed name that fits the chosen model. With
    // "qwen3-vl:4b" chosen, "qwen3-vl:4b-instruct-q4_K_M" fits because it begins with it, while
    // "Qwen3-VL:4b" differs in case and does not. A bad entry is passed over without spoiling the
    // rest of the list, but a body of the wrong shape fails as a whole.
    const struct {
        const char* name;
        QByteArray body;
        int status;
        std::optional<QString> model;
        bool reachable;
    } cases[] = {
        {"the chosen model", R"({"models":[{"name":"qwen3-vl:4b"}]})", 200, std::nullopt, true},
        {"a longer name of it", R"({"models":[{"name":"llava:7b"},{"name":"qwen3-vl:4b-instruct-q4_K_M"}]})", 200,
         std::nullopt, true},
        {"another model only", R"({"models":[{"name":"llava:7b"}]})", 200, std::nullopt, false},
        {"case matters", R"({"models":[{"name":"Qwen3-VL:4b"}]})", 200, std::nullopt, false},
        {"names that are not texts are skipped",
         R"({"models":[{"name":4},{"model":"qwen3-vl:4b"},{"name":"qwen3-vl:4b"}]})", 200, std::nullopt, true},
        {"the chosen 8b", R"({"models":[{"name":"qwen3-vl:4b"}]})", 200, QString("qwen3-vl:8b"), false},
        {"no models array", R"({"models":{}})", 200, std::nullopt, false},
        {"not JSON", "<html>", 200, std::nullopt, false},
        {"status 500", R"({"models":[{"name":"qwen3-vl:4b"}]})", 500, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Each reply needs a fresh backend, since the result of the first probe would otherwise
        // answer for all rows.
        renewBackend();
        // Rows without a model run on the default, so the choice made by an earlier row has to be
        // cleared.
        SettingsStore::remove("visionModel");
        if (c.model)
            SettingsStore::setText("visionModel", *c.model);
        external.setTagsReply(c.body, c.status);
        EXPECT_EQ(reachable(), c.reachable) << c.name;
    }
}

TEST_F(VisionBackendTest, ReusesAProbeFor60Seconds)
{
    // The time is shared between the test and the lambda, so advancing it here moves the backend's
    // clock without any real waiting.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    clock = [now] { return *now; };
    external.setTagsReply("not json", 500);

    EXPECT_FALSE(reachable());
    // The server is in order from this point, so a false result below can only come from the
    // cache.
    external.setModels({"qwen3-vl:4b"});
    *now += std::chrono::seconds(59);
    EXPECT_FALSE(reachable());   // a failed probe is cached too
    SettingsStore::setText("visionModel", "qwen3-vl:8b");
    EXPECT_FALSE(reachable());   // the cache does not depend on the chosen model
    // Three questions have led to a single request, including the one asked after the model was
    // changed.
    EXPECT_EQ(external.probeCount(), 1);

    // The default model must be back before the next check, because the list holds only the 4b
    // name and a fresh probe for 8b would still be false. The added second brings the age from 59
    // to 60, at which the cached result has expired.
    SettingsStore::remove("visionModel");
    *now += std::chrono::seconds(1);
    EXPECT_TRUE(reachable());
    EXPECT_EQ(external.probeCount(), 2);
}

TEST_F(VisionBackendTest, StatusReportsWhatIsAvailable)
{
    SettingsStore::setBoolean("visionEnabled", false);
    EXPECT_EQ(status(), "Off");
    // Switched off, the status is answered without contacting the external server.
    EXPECT_EQ(external.probeCount(), 0);

    SettingsStore::setBoolean("visionEnabled", true);
    SettingsStore::setBoolean("mlxWarmed", true);
    // The status does not follow the preference. With these same values resolve picks the embedded
    // server, yet the text names the warmed in-process engine.
    SettingsStore::setText("visionBackendPref", "embedded");
    EXPECT_EQ(status(), QString::fromUtf8("In-process MLX · Qwen3-VL-4B"));

    // With the warmed flag gone, the external server is reported next, although the preference
    // still says "embedded".
    SettingsStore::remove("mlxWarmed");
    EXPECT_EQ(status(), QString::fromUtf8("Using Ollama (external) · qwen3-vl:4b"));

    // The status above has cached a good model list, so the changed list is noticed only by a new
    // backend.
    renewBackend();
    setExternalUnreachable();
    EXPECT_EQ(status(), "Embedded model running");

    // No renewal is needed for the embedded side: its health is asked again, and the status drops
    // from running to what is on disk.
    stopEmbedded();
    writeDownloadedModel();
    // Both the model files and a usable program are required for the ready text, so the path is
    // set along with the files.
    SettingsStore::setText("llamaServerPath", fakeLlamaServerPath());
    EXPECT_EQ(status(), "Embedded model ready (starts on demand)");
    QDir(LocalModelServer::folder()).removeRecursively();
    EXPECT_EQ(status(), "Model not downloaded yet");
    EXPECT_EQ(embedded.requestCount(FakeModelServer::ollamaChatPath), 0);
}

TEST_F(VisionBackendTest, ADownloadedModelWithoutItsProgramSaysSo)
{
    SettingsStore::setBoolean("visionEnabled", true);
    setExternalUnreachable();
    stopEmbedded();
    writeDownloadedModel();
    TempFolder folder;
    // The file exists but is created without execute permission, which separates that case from a
    // missing file.
    QFile plain(folder.filePath("llama-server"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        const char* name;
        std::optional<QString> path;
        const char* status;
    };
    const Case cases[] = {
        {"nothing chosen, none beside the application", std::nullopt, "llama-server not found"},
        {"no file there", folder.filePath("missing"), "llama-server not found"},
        {"a file that is not executable", plain.fileName(), "llama-server not found"},
        {"a relative path", QStringLiteral("llama-server"), "llama-server not found"},
        {"the program", fakeLlamaServerPath(), "Embedded model ready (starts on demand)"},
    };
    // The same backend serves all rows. The external server stays unreachable throughout, and the
    // program path is looked up again for each status.
    for (const Case& c : cases) {
        SettingsStore::remove("llamaServerPath");
        if (c.path)
            SettingsStore::setText("llamaServerPath", *c.path);
        EXPECT_EQ(status(), QString::fromUtf8(c.status)) << c.name;
    }
    // Without the model files the download comes first.
    SettingsStore::remove("llamaServerPath");
    QDir(LocalModelServer::folder()).removeRecursively();
    EXPECT_EQ(status(), "Model not downloaded yet");
}

TEST_F(VisionBackendTest, BuildsThePromptAndTheSchema)
{
    // The options are joined with a comma and a space in the order given, and the sentence is
    // appended to the caller's prompt after one space.
    EXPECT_EQ(VisionBackend::fullPrompt({"design", "development"}, "Classify this post."),
              "Classify this post. Pick exactly one of these categories: design, development.");
    // An empty list is not refused; it leaves nothing between the colon and the full stop.
    EXPECT_EQ(VisionBackend::fullPrompt({}, "Classify."), "Classify. Pick exactly one of these categories: .");
    // Without options the enum is present but empty, and all three properties remain required.
    EXPECT_EQ(VisionBackend::enumSchema({}), json(R"({"type":"object","properties":{
        "description":{"type":"string"},"category":{"type":"string","enum":[]},"confidence":{"type":"number"}},
        "required":["description","category","confidence"]})"));
}

TEST_F(VisionBackendTest, SendsTheExactRequestToEachServer)
{
    const QStringList options{"design", "development"};
    const char* schema = R"({"type":"object","properties":{"description":{"type":"string"},
        "category":{"type":"string","enum":["design","development"]},"confidence":{"type":"number"}},
        "required":["description","category","confidence"]})";
    const QString prompt = "Classify. Pick exactly one of these categories: design, development.";
    // This file is never written, so the second round below covers an image that cannot be read.
    const QString missing = images.filePath("gone.jpg");

    // Each round asks both servers, switching by the preference alone, so the setting has to take
    // effect on the existing backend.
    for (const std::optional<QString>& image : {std::optional<QString>(), std::optional<QString>(missing)}) {
        SettingsStore::setText("visionBackendPref", "external");
        ASSERT_TRUE(pick(options, "Classify.", image).has_value());
        SettingsStore::setText("visionBackendPref", "embedded");
        ASSERT_TRUE(pick(options, "Classify.", image).has_value());
    }

    QJsonObject ollama = json(R"({"model":"qwen3-vl:4b","stream":false,"think":false,
        "options":{"temperature":0.1,"num_predict":160},"messages":[{"role":"user","content":""}]})");
    ollama.insert("format", json(schema));
    // Values read from a QJsonObject are copies. Each changed inner object therefore has to be
    // inserted back into its parent, here and for the response format below.
    QJsonObject message = ollama.value("messages").toArray().first().toObject();
    message.insert("content", prompt);
    ollama.insert("messages", QJsonArray{message});
    QJsonObject openAI = json(R"({"model":"local","temperature":0.1,"max_tokens":300,
        "messages":[{"role":"user","content":[{"type":"text","text":""}]}],
        "response_format":{"type":"json_schema","json_schema":{"name":"verdict"}}})");
    // This format sends the content as an array of parts even when there is only text, whereas the
    // other format uses a plain string.
    openAI.insert("messages",
                  QJsonArray{QJsonObject{{"role", "user"},
                                         {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", prompt}}}}}});
    QJsonObject format = openAI.value("response_format").toObject();
    QJsonObject inner = format.value("json_schema").toObject();
    inner.insert("schema", json(schema));
    format.insert("json_schema", inner);
    openAI.insert("response_format", format);

    // Two equal bodies per server show that an unreadable image does not stop the request: it goes
    // out exactly as if no image had been given.
    EXPECT_EQ(external.bodies(FakeModelServer::ollamaChatPath), (QList<QJsonObject>{ollama, ollama}));
    EXPECT_EQ(embedded.bodies(FakeModelServer::openAIChatPath), (QList<QJsonObject>{openAI, openAI}));
}

TEST_F(VisionBackendTest, SendsTheImageAsADownscaledJpeg)
{
    const QString photo = images.filePath("photo.jpg");
    ASSERT_TRUE(writeFile(photo, jpegBytes(2400, 1200)));

    SettingsStore::setText("visionBackendPref", "external");
    ASSERT_TRUE(pick({"Design"}, "Classify.", photo).has_value());
    SettingsStore::setText("visionBackendPref", "embedded");
    ASSERT_TRUE(pick({"Design"}, "Classify.", photo).has_value());

    // The chain of value, toArray and first gives empty results if no request arrived, so the size
    // check below reports it.
    const QJsonObject ollamaMessage =
        external.bodies(FakeModelServer::ollamaChatPath).value(0).value("messages").toArray().first().toObject();
    const QJsonArray sent = ollamaMessage.value("images").toArray();
    ASSERT_EQ(sent.size(), 1);
    const QImage image = QImage::fromData(QByteArray::fromBase64(sent.first().toString().toLatin1()), "JPG");
    // The longer side is limited to 1120 and the ratio is kept: 2400 becomes 1120, and 1200 × 1120
    // / 2400 gives 560.
    EXPECT_EQ(image.size(), QSize(1120, 560));

    const QJsonArray parts = embedded.bodies(FakeModelServer::openAIChatPath)
                                 .value(0)
                                 .value("messages")
                                 .toArray()
                                 .first()
                                 .toObject()
                                 .value("content")
                                 .toArray();
    // The text part comes first and the image second.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(0).toObject().value("type"), "text");
    // Both servers get the same encoded bytes. Here they are wrapped in a data URL, while the
    // other server receives the bare base64 text.
    EXPECT_EQ(parts.at(1).toObject(),
              (QJsonObject{{"type", "image_url"},
                           {"image_url", QJsonObject{{"url", "data:image/jpeg;base64," + sent.first().toString()}}}}));

    // A small image is never scaled up; a file that is no image gives nothing.
    const QString small = images.filePath("small.png");
    ASSERT_TRUE(writeFile(small, pngBytes(300, 200)));
    const std::optional<QString> encoded = VisionBackend::downsampledJPEGBase64(small, 1120);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(encoded->toLatin1()), "JPG").size(), QSize(300, 200));
    const QString text = images.filePath("notes.jpg");
    ASSERT_TRUE(writeFile(text, "not an image"));
    EXPECT_EQ(VisionBackend::downsampledJPEGBase64(text, 1120), std::nullopt);
}

TEST_F(VisionBackendTest, AsksTheExternalServerForTheListedNameOfTheModel)
{
    // The request must carry the full name found by the probe, not the shorter one from the
    // settings.
    external.setModels({"llava:7b", "qwen3-vl:4b-instruct-q4_K_M"});
    SettingsStore::setText("visionBackendPref", "external");

    ASSERT_TRUE(pick({"Design"}, "Classify.").has_value());

    EXPECT_EQ(external.bodies(FakeModelServer::ollamaChatPath).value(0).value("model"), "qwen3-vl:4b-instruct-q4_K_M");
}

TEST_F(VisionBackendTest, ReadsRepliesStrictly)
{
    // The content has to be a bare JSON object with a category. A missing confidence becomes 0.7,
    // and a number outside the range is clamped, so 1.7 gives 1.0 and -0.2 gives 0.0, but a
    // confidence of another type rejects the whole reply. The category is kept as sent, including
    // the spaces in " Cooking ", so matching it to an option is left to the caller.
    const struct {
        const char* content;
        std::optional<VisionBackend::Pick> pick;
    } cases[] = {
        {R"({"category":"design"})", VisionBackend::Pick{"design", 0.7, std::nullopt}},
        {R"({"category":"design","confidence":1.7,"description":"A poster."})",
         VisionBackend::Pick{"design", 1.0, QString("A poster.")}},
        {R"({"category":"design","confidence":-0.2})", VisionBackend::Pick{"design", 0.0, std::nullopt}},
        {R"({"category":" Cooking ","confidence":0.4})", VisionBackend::Pick{" Cooking ", 0.4, std::nullopt}},
        {"```json\n{\"category\":\"design\"}\n```", std::nullopt},
        {R"(Here it is: {"category":"design"})", std::nullopt},
        {R"({"description":"no category"})", std::nullopt},
        {R"({"category":"design","confidence":"high"})", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString content = QString::fromUtf8(c.content);
        // The same content is wrapped in each server's envelope, because both readers have to
        // apply the same rules.
        EXPECT_EQ(VisionBackend::readOllamaReply(FakeModelServer::ollamaReply(content)), c.pick) << c.content;
        EXPECT_EQ(VisionBackend::readOpenAIReply(FakeModelServer::openAIReply(content)), c.pick) << c.content;
    }

    // Envelopes that are empty, have the wrong shape or hold an object where text is expected.
    // Both readers must return nothing for each of them, the empty body included.
    const char* malformed[] = {
        R"({"choices":[]})",
        R"({"choices":["text"]})",
        R"({"choices":[{"message":{"content":{"category":"design"}}}]})",
        R"({"message":"{\"category\":\"design\"}"})",
        R"([])",
        "",
    };
    for (const char* body : malformed) {
        EXPECT_EQ(VisionBackend::readOpenAIReply(body), std::nullopt) << body;
        EXPECT_EQ(VisionBackend::readOllamaReply(body), std::nullopt) << body;
    }
}

TEST_F(VisionBackendTest, AFailedRequestGivesNothing)
{
    SettingsStore::setText("visionBackendPref", "external");
    // The body is a valid answer, so only the status of 500 can cause the empty result.
    external.setOllamaReply(FakeModelServer::ollamaReply(R"({"category":"design"})"), 500);
    EXPECT_EQ(pick({"design"}, "Classify."), std::nullopt);

    SettingsStore::setText("visionBackendPref", "embedded");
    // Here the envelope itself carries no answer, which ends the same way as a failed status.
    embedded.setOpenAIReply(R"({"choices":[]})");
    EXPECT_EQ(pick({"design"}, "Classify."), std::nullopt);
}

TEST_F(VisionBackendTest, EachRequestReadsItsOwnAnswer)
{
    SettingsStore::setText("visionBackendPref", "external");
    // Queued contents are used up in order, one per chat request; after that the fake returns to
    // its standing answer.
    external.queueChatContents({R"({"category":"first"})", R"({"category":"second"})"});

    EXPECT_EQ(pick({"first", "second"}, "Classify.")->category, "first");
    EXPECT_EQ(pick({"first", "second"}, "Classify.")->category, "second");
    // "Design" is not among the options offered, yet it is returned: pick passes the category on
    // without checking it against the list.
    EXPECT_EQ(pick({"first", "second"}, "Classify.")->category, "Design");   // the set content again
}

TEST_F(VisionBackendTest, AProbeThatIsNotAnsweredInTimeCountsAsUnreachable)
{
    // The extra 1500 ms keep the reply clearly later than the limit, so a slow machine does not
    // change the outcome.
    external.setDelayMs(VisionBackend::probeTimeoutMs + 1500);
    EXPECT_FALSE(reachable());
    // The request did reach the server, and the timeout did not lead to a second attempt.
    EXPECT_EQ(external.probeCount(), 1);
}

TEST_F(VisionBackendTest, WithoutABackendNothingIsSent)
{
    SettingsStore::setBoolean("visionEnabled", false);
    EXPECT_EQ(pick({"design"}, "Classify."), std::nullopt);

    // The in-process engine is chosen but cannot run here.
    SettingsStore::setBoolean("visionEnabled", true);
    SettingsStore::setText("visionBackendPref", "mlx");
    // An explicit choice of the in-process engine does not fall back to a server when the engine
    // gives no answer.
    EXPECT_EQ(pick({"design"}, "Classify."), std::nullopt);

    // The totals cover every kind of request, so neither a probe nor a health check may have been
    // made.
    EXPECT_EQ(external.totalRequests(), 0);
    EXPECT_EQ(embedded.totalRequests(), 0);
}

TEST_F(VisionBackendTest, AServerOffTheLoopbackIsNeverAsked)
{
    // The host is not a loopback address, so it gets the same outcome as an external server that
    // is down: no answer from pick, and a status that moves on to the embedded server.
    SettingsStore::setText("visionExternalBase", "http://192.0.2.1:11434");
    SettingsStore::setText("visionBackendPref", "external");

    EXPECT_FALSE(reachable());
    EXPECT_EQ(pick({"design"}, "Classify."), std::nullopt);
    EXPECT_EQ(status(), "Embedded model running");
}

}   // namespace
}   // namespace tallowpin

/*
 * Drives LoopbackLanguageModel against a fake HTTP server that counts requests and keeps their
 * bodies. The model reads its configuration, asks the server for its list of models, keeps that
 * answer for a while, and sends a chat request only if the configured model is listed. The tests
 * cover that path for both server flavours, and sort failures into an unavailable server and a
 * failed reply. The fixture points the settings at a temporary folder and owns the server and a
 * clock that the tests move by hand.
 */
#include "Platform/LoopbackLanguageModel.h"
#include "Platform/SettingsStore.h"
#include "Platform/UnavailableLanguageModel.h"
#include "support/FakeModelServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {
namespace {

using namespace tallowpin::test;
using Availability = LanguageModel::Availability;
using Kind = LanguageModelError::Kind;
using Flavor = LoopbackLanguageModel::Flavor;
using Clock = std::chrono::steady_clock;

// Port 0 lets the system choose a free port. The probing server closes when the function returns,
// so a connection to the returned port finds no listener.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The layer blocks: every call runs off the main thread, as the workers make it.
template <typename F>
auto offMain(F f)
{
    // The test thread blocks in result() until the call is done, so lambdas may capture locals by
    // reference. It also means the fake server has to answer without the test thread's event loop.
    return QtConcurrent::run(std::move(f)).result();
}

// Built once and shared, so the returned reference stays valid. The order of the two properties
// matters, because the prompt lists them in this order.
const GenerationSchema& verdictSchema()
{
    static const GenerationSchema schema{"Verdict",
                                         {{"category", GenerationSchema::Type::string, "The option's name"},
                                          {"confidence", GenerationSchema::Type::number, "0 to 1"}}};
    return schema;
}

// Each test gets a fresh fixture, and thus its own settings, server and request counts.
class LanguageModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settings.isValid());
        // Has to come before the texts are set, so that they go into the temporary folder and not
        // into the user's own settings.
        SettingsStore::useDirectory(settings.path());
        SettingsStore::setText("textModelBase", server.base());
        SettingsStore::setText("textModel", "llama3.2");
        server.setModels({"llama3.2"});
    }

    // A model over the settings with a clock the test moves.
    std::unique_ptr<LoopbackLanguageModel>
    settingsModel(LoopbackLanguageModel::Options options = LoopbackLanguageModel::Options())
    {
        // The clock reads the fixture's member through this, so a model must not outlive the test
        // that made it. Any clock in the options passed in is replaced.
        options.clock = [this] { return now; };
        // The model gets a function and not a fixed configuration, so a setting changed later
        // reaches a model that already exists.
        return std::make_unique<LoopbackLanguageModel>(
            LoopbackLanguageModel::ConfigSource(&LoopbackLanguageModel::configFromSettings), options);
    }

    // A fixed configuration for tests that do not go through the settings. The model's name is the
    // one SetUp puts on the server's list.
    static LoopbackLanguageModel::Config config(const QString& base, Flavor flavor = Flavor::ollama)
    {
        return {QUrl(base), flavor, QStringLiteral("llama3.2")};
    }

    TempFolder settings;
    FakeModelServer server;
    // Starts at the real time and then stands still until a test moves it, so the age of a kept
    // probe does not depend on how fast the test runs.
    Clock::time_point now = Clock::now();
};

TEST_F(LanguageModelTest, AvailabilityFollowsTheSettingsAndTheModelList)
{
    // Each row sets the configuration, what the server lists and how many probes may arrive. A
    // missing name, an unknown flavour or a base that is not on this machine is settled from the
    // configuration alone, with no request sent. With "llama3.2" configured, "llama3.2:latest"
    // matches but "llama3.2:1b" does not.
    const struct {
        const char* name;
        const char* model;
        std::optional<QString> base;   // nothing: the fake server
        const char* flavor;
        QStringList listed;
        Availability expected;
        int probes;
    } cases[] = {
        {"listed", "llama3.2", std::nullopt, "ollama", {"llama3.2"}, Availability::available, 1},
        {"listed with :latest", "llama3.2", std::nullopt, "ollama", {"llama3.2:latest"}, Availability::available, 1},
        {"the OpenAI list", "llama3.2", std::nullopt, "openai", {"llama3.2"}, Availability::available, 1},
        {"another model only",
         "llama3.2",
         std::nullopt,
         "ollama",
         {"llama3.2:1b", "mistral"},
         Availability::modelNotFound,
         1},
        {"no model named", "", std::nullopt, "ollama", {"llama3.2"}, Availability::notConfigured, 0},
        {"only spaces", "  ", std::nullopt, "ollama", {"llama3.2"}, Availability::notConfigured, 0},
        {"unknown flavour", "llama3.2", std::nullopt, "grpc", {"llama3.2"}, Availability::notConfigured, 0},
        {"a LAN base",
         "llama3.2",
         QString("http://192.168.1.20:11434"),
         "ollama",
         {"llama3.2"},
         Availability::notConfigured,
         0},
        {"a public host",
         "llama3.2",
         QString("https://models.example.com"),
         "ollama",
         {"llama3.2"},
         Availability::notConfigured,
         0},
        {"no listener",
         "llama3.2",
         QStringLiteral("http://127.0.0.1:%1").arg(freePort()),
         "ollama",
         {},
         Availability::noServer,
         0},
    };
    for (const auto& c : cases) {
        SettingsStore::setText("textModel", c.model);
        SettingsStore::setText("textModelFlavor", c.flavor);
        SettingsStore::setText("textModelBase", c.base.value_or(server.base()));
        server.setModels(c.listed);
        // One server serves every row and its counts go on growing, so the checks use the
        // difference.
        const int probesBefore = server.probeCount();
        const int requestsBefore = server.totalRequests();
        // A new model for each row starts without a kept probe, so the last row's answer cannot
        // leak into this one.
        auto model = settingsModel();

        EXPECT_EQ(offMain([&] { return model->availability(); }), c.expected) << c.name;
        // The row without a listener expects 0 because its request goes to another port, not to
        // this server.
        EXPECT_EQ(server.probeCount() - probesBefore, c.probes) << c.name;
        if (c.expected != Availability::available) {
            // An unavailable model must refuse the request itself, even if the caller did not ask
            // for its availability first.
            const LanguageModelResult<QJsonObject> answer =
                offMain([&] { return model->respond("i", "p", verdictSchema(), 0.1); });
            EXPECT_EQ(answer.error.kind, Kind::unavailable) << c.name;
        }
        // Counted after respond as well, so the total shows that respond reused the kept probe:
        // for "another model only" it stays at 1.
        EXPECT_EQ(server.totalRequests() - requestsBefore, c.probes) << c.name << ": no chat request";
    }
}

TEST_F(LanguageModelTest, RequestsCarryTheListedName)
{
    // The settings say "llama3.2" and the server lists only the longer name. The request has to
    // use the server's spelling.
    server.setModels({"llama3.2:latest"});
    server.setChatContent(R"({"category":"Design","confidence":0.8})");
    auto model = settingsModel();

    const LanguageModelResult<QJsonObject> answer =
        offMain([&] { return model->respond("i", "p", verdictSchema(), 0.1); });

    ASSERT_TRUE(answer.ok()) << answer.error.message.toStdString();
    // Asserted before first() is called, which needs a list that is not empty.
    ASSERT_EQ(server.bodies(FakeModelServer::ollamaChatPath).size(), 1);
    EXPECT_EQ(server.bodies(FakeModelServer::ollamaChatPath).first().value("model").toString(), "llama3.2:latest");
}

TEST_F(LanguageModelTest, AProbeIsKeptForSixtySecondsFailuresIncluded)
{
    // The list answers only after the probe's limit: the server counts as absent.
    server.setDelayMs(400);
    LoopbackLanguageModel::Options options;
    // Shorter than the server's delay of 400 ms, so the probe gives up before the list arrives.
    options.probeTimeoutMs = 100;
    auto model = settingsModel(options);

    EXPECT_EQ(offMain([&] { return model->availability(); }), Availability::noServer);
    // Still within the sixty seconds, so the failure is answered from memory and the count below
    // stays at 1.
    now += std::chrono::seconds(59);
    EXPECT_EQ(offMain([&] { return model->availability(); }), Availability::noServer);
    EXPECT_EQ(server.probeCount(), 1);

    server.setDelayMs(0);
    // 59 + 2 = 61 seconds since the probe, so the kept failure has run out and the server, quick
    // again, is asked once more.
    now += std::chrono::seconds(2);
    EXPECT_EQ(offMain([&] { return model->availability(); }), Availability::available);
    EXPECT_EQ(server.probeCount(), 2);

    // A changed setting is a different server: it is probed at once.
    SettingsStore::setText("textModelFlavor", "openai");
    EXPECT_EQ(offMain([&] { return model->availability(); }), Availability::available);
    // The clock did not move, so only the changed flavour can have caused this probe. It goes to
    // the other flavour's list, which has a count of its own.
    EXPECT_EQ(server.requestCount(FakeModelServer::modelsPath), 1);
}

TEST_F(LanguageModelTest, TwoWorkersAtOnceProbeOnce)
{
    server.setChatContent(R"({"category":"Design","confidence":0.8})");
    // The delay holds the first probe open long enough for the second worker to arrive while it is
    // still running.
    server.setDelayMs(50);
    // One model shared by both threads, so the second worker has to wait for the first one's probe
    // or use its answer.
    LoopbackLanguageModel model(config(server.base()));

    auto first = QtConcurrent::run([&] { return model.respond("i", "p", verdictSchema(), 0.1); });
    auto second = QtConcurrent::run([&] { return model.respond("i", "p", verdictSchema(), 0.1); });

    // result() waits for each worker, so both requests are finished before the counts are read.
    EXPECT_TRUE(first.result().ok());
    EXPECT_TRUE(second.result().ok());
    EXPECT_EQ(server.probeCount(), 1);
    EXPECT_EQ(server.requestCount(FakeModelServer::ollamaChatPath), 2);
}

TEST_F(LanguageModelTest, BothFlavoursSendTheirExactBodies)
{
    server.setChatContent(R"({"category":"Design","confidence":0.8})");
    // The schema sentence is added to the user's message, for both flavours alike; the system
    // message stays as it was given.
    const QString user = QStringLiteral("Which one?\n\nRespond with one JSON object that follows this JSON Schema: ")
        + QString::fromUtf8(verdictSchema().jsonSchemaText());
    const QJsonArray messages{QJsonObject{{"role", "system"}, {"content", "Be brief."}},
                              QJsonObject{{"role", "user"}, {"content", user}}};
    const QJsonObject schema = verdictSchema().jsonSchema();
    // Object comparison ignores the order of keys but not a missing or extra one, so a field added
    // to the request has to be added here too. The schema stands bare under "format" here, while
    // the other flavour wraps it with its name under "response_format".
    const QJsonObject ollama{{"model", "llama3.2"}, {"stream", false},
                             {"think", false},      {"options", QJsonObject{{"temperature", 0.1}}},
                             {"format", schema},    {"messages", messages}};
    const QJsonObject openAI{
        {"model", "llama3.2"},
        {"temperature", 0.1},
        {"messages", messages},
        {"response_format",
         QJsonObject{{"type", "json_schema"}, {"json_schema", QJsonObject{{"name", "Verdict"}, {"schema", schema}}}}}};
    // The prompt ends with the schema in property order, so the model writes the fields in that order.
    EXPECT_TRUE(user.endsWith(
        R"({"type":"object","properties":{"category":{"type":"string","description":"The option's name"},)"
        R"("confidence":{"type":"number","description":"0 to 1"}},"required":["category","confidence"]})"));

    // Each flavour has its own chat path, so the bodies it sent can be counted separately although
    // both use the same server.
    for (const auto& [flavor, path, expected] : {std::tuple{Flavor::ollama, FakeModelServer::ollamaChatPath, ollama},
                                                 std::tuple{Flavor::openAI, FakeModelServer::openAIChatPath, openAI}}) {
        LoopbackLanguageModel model(config(server.base(), flavor));
        const LanguageModelResult<QJsonObject> answer =
            offMain([&] { return model.respond("Be brief.", "Which one?", verdictSchema(), 0.1); });
        ASSERT_TRUE(answer.ok()) << answer.error.message.toStdString();
        EXPECT_EQ(answer.value->value("category").toString(), "Design");
        ASSERT_EQ(server.bodies(path).size(), 1);
        EXPECT_EQ(server.bodies(path).first(), expected) << path.toStdString();
    }

    // A free-text request carries neither the schema nor its sentence.
    server.setChatContent("  Hello world\n");
    LoopbackLanguageModel model(config(server.base(), Flavor::openAI));
    const LanguageModelResult<QString> text =
        offMain([&] { return model.respondText("Translate.", "Hola mundo", 0.1); });
    ASSERT_TRUE(text.ok());
    // Free text is trimmed at both ends.
    EXPECT_EQ(*text.value, "Hello world");
    // The last body, because this path already holds the request from the loop above.
    const QJsonObject sent = server.bodies(FakeModelServer::openAIChatPath).last();
    EXPECT_FALSE(sent.contains("response_format"));
    // Index 0 is the system message and index 1 the user's, which must be the bare prompt.
    EXPECT_EQ(sent.value("messages").toArray().at(1).toObject().value("content").toString(), "Hola mundo");
}

TEST_F(LanguageModelTest, BadRepliesFailAndAMissingServerIsUnavailable)
{
    // A reply that arrives but cannot be used is "failed", an HTTP error included; no reply in
    // time is "unavailable". The strict reading refuses fences and a second object, even where a
    // usable object is inside.
    const struct {
        const char* name;
        std::function<void(FakeModelServer&)> script;
        Kind kind;
    } cases[] = {
        {"missing confidence", [](FakeModelServer& s) { s.setChatContent(R"({"category":"Design"})"); }, Kind::failed},
        {"fenced",
         [](FakeModelServer& s) { s.setChatContent("```json\n{\"category\":\"Design\",\"confidence\":0.8}\n```"); },
         Kind::failed},
        {"two objects",
         [](FakeModelServer& s) {
             s.setChatContent(R"({"category":"A","confidence":1}{"category":"B","confidence":1})");
         },
         Kind::failed},
        {"a number as text",
         [](FakeModelServer& s) { s.setChatContent(R"({"category":"Design","confidence":"high"})"); }, Kind::failed},
        {"no message", [](FakeModelServer& s) { s.setOllamaReply(R"({"done":true})"); }, Kind::failed},
        {"not JSON", [](FakeModelServer& s) { s.setOllamaReply("<html>"); }, Kind::failed},
        {"HTTP 500", [](FakeModelServer& s) { s.setOllamaReply(R"({"error":"boom"})", 500); }, Kind::failed},
        {"a short timeout", [](FakeModelServer& s) { s.setDelayMs(500); }, Kind::unavailable},
    };
    for (const auto& c : cases) {
        // A new server for each row, so that no scripted reply or delay carries over to the next.
        FakeModelServer fresh;
        fresh.setModels({"llama3.2"});
        c.script(fresh);
        LoopbackLanguageModel::Options options;
        // Both limits matter for the timeout row, where each answer takes 500 ms: the probe's 2000
        // ms let the list through, and the request's 150 ms then cut the chat off. With a short
        // probe limit the row would never reach the chat.
        options.requestTimeoutMs = 150;
        options.probeTimeoutMs = 2000;
        LoopbackLanguageModel model(config(fresh.base()), options);
        const LanguageModelResult<QJsonObject> answer =
            offMain([&] { return model.respond("i", "p", verdictSchema(), 0.1); });
        EXPECT_FALSE(answer.ok()) << c.name;
        EXPECT_EQ(answer.error.kind, c.kind) << c.name << ": " << answer.error.message.toStdString();
        EXPECT_FALSE(answer.error.message.isEmpty()) << c.name;
    }

    // A server that went away after its list was read: the connection is refused.
    auto gone = std::make_unique<FakeModelServer>();
    gone->setModels({"llama3.2"});
    LoopbackLanguageModel model(config(gone->base()));
    // Reads and keeps the list while the server is still there. Without this step the later
    // failure would come from the probe and not from the chat request.
    ASSERT_EQ(offMain([&] { return model.availability(); }), Availability::available);
    gone.reset();
    const LanguageModelResult<QString> text = offMain([&] { return model.respondText("i", "p", 0.1); });
    EXPECT_EQ(text.error.kind, Kind::unavailable) << text.error.message.toStdString();

    // White space alone is empty once trimmed. The server did answer, so this is a failed reply
    // and not an unavailable server.
    server.setChatContent(" \n ");
    LoopbackLanguageModel empty(config(server.base()));
    EXPECT_EQ(offMain([&] { return empty.respondText("i", "p", 0.1); }).error.kind, Kind::failed);
}

TEST(UnavailableLanguageModelTest, AnswersNothing)
{
    // The reason given to the constructor is what availability() reports. Both kinds of request
    // then fail as unavailable, with no server involved.
    UnavailableLanguageModel model(LanguageModel::Availability::noServer);
    EXPECT_EQ(model.availability(), LanguageModel::Availability::noServer);
    EXPECT_EQ(model.respondText("i", "p", 0.1).error.kind, LanguageModelError::Kind::unavailable);
    EXPECT_EQ(model.respond("i", "p", verdictSchema(), 0.1).error.kind, LanguageModelError::Kind::unavailable);
}

}   // namespace
}   // namespace tallowpin

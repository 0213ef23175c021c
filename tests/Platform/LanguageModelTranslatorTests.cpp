/*
 * Drives the translator against a scripted HTTP server on loopback, so the tests see both the
 * answer handed to the caller and the requests sent to get it. A LanguageModelTranslator gets its
 * model as a shared pointer from modelAt(), and resultOf() waits on the futures it returns. Most
 * checks pair an outcome with a chat request count, because some inputs must be answered without
 * asking the model. Availability arrives asynchronously, after the server has listed its models,
 * so checks of canTranslate() wait for it first. The last test reaches the same server through the
 * stored settings instead.
 */
#include "Platform/LanguageModelTranslator.h"
#include "Platform/LoopbackLanguageModel.h"
#include "Platform/SettingsStore.h"
#include "Platform/TranslatorChoice.h"
#include "support/FakeModelServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>

namespace tallowpin {
namespace {

using namespace tallowpin::test;

// Port 0 lets the system pick an unused port. The probe closes on return, so the number names a
// port where nothing listens any more, which is what the test of an unreachable server needs.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the ten seconds
// run out, the failure is recorded and result() then blocks until the future has a result.
template <typename T>
T resultOf(const QFuture<T>& future)
{
    EXPECT_TRUE(waitFor(future, 10000));
    return future.result();
}

// The model name has to match what the servers list through setModels(). The address varies, so a
// test can point at the fixture's server, a server of its own or a dead port.
std::shared_ptr<LanguageModel> modelAt(const QString& base)
{
    return std::make_shared<LoopbackLanguageModel>(
        LoopbackLanguageModel::Config{QUrl(base), LoopbackLanguageModel::Flavor::ollama, "llama3.2"});
}

class LanguageModelTranslatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are the defaults for tests that script nothing else. The "Hello world" reply
        // answers chats for which no content was queued.
        server.setModels({"llama3.2"});
        server.setChatContent("Hello world");
    }

    // Counts from the start of the test, not since the last check, so later expectations include
    // the earlier requests.
    int chatRequests() const { return server.requestCount(FakeModelServer::ollamaChatPath); }
    QJsonArray lastMessages() const
    {
        // last() needs a non-empty list, so call this only after at least one chat request has
        // reached the server.
        return server.bodies(FakeModelServer::ollamaChatPath).last().value("messages").toArray();
    }

    FakeModelServer server;
};

TEST_F(LanguageModelTranslatorTest, SendsTheFixedInstructionAndTheTextAlone)
{
    LanguageModelTranslator translator(modelAt(server.base()));
    // Right after construction the model list has not arrived yet, so canTranslate() must be
    // polled rather than checked once.
    ASSERT_TRUE(waitUntil([&] { return translator.canTranslate(std::nullopt, "en"); }));

    const Translation done = resultOf(translator.translate("Hola mundo", QStringLiteral("es"), "en"));
    EXPECT_EQ(done, Translation::translated("Hello world"));
    // The instruction is message 0 and the text is message 1. Keeping them apart means that the
    // text goes out unchanged, with nothing wrapped around it.
    const QJsonArray messages = lastMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("content").toString(),
              "Translate the text into English. Output only the translation.");
    EXPECT_EQ(messages[1].toObject().value("content").toString(), "Hola mundo");
    // The reply is taken as plain text, so the request must not ask for a structured format.
    EXPECT_FALSE(server.bodies(FakeModelServer::ollamaChatPath).last().contains("format"));

    EXPECT_EQ(LanguageModelTranslator::instruction("tr"),
              "Translate the text into Turkish. Output only the translation.");
    // The region is dropped: "pt-BR" is named by its language alone. A code without a known name,
    // such as "qqq" below, goes into the sentence as it is.
    EXPECT_EQ(LanguageModelTranslator::instruction("pt-BR"),
              "Translate the text into Portuguese. Output only the translation.");
    EXPECT_EQ(LanguageModelTranslator::instruction("qqq"), "Translate the text into qqq. Output only the translation.");

    // A batch is one request per text, answered in order with the ids.
    server.queueChatContents({"One", "Two"});
    const BatchTranslation batch =
        resultOf(translator.translateBatch({{"a", "Uno"}, {"b", "Dos"}}, QStringLiteral("es"), "en"));
    EXPECT_EQ(batch.outcome, TranslationOutcome::translated);
    EXPECT_EQ(batch.responses, (QList<TranslationResponse>{{QString("a"), "One"}, {QString("b"), "Two"}}));
    // One request for the single text above plus two for the batch.
    EXPECT_EQ(chatRequests(), 3);
}

TEST_F(LanguageModelTranslatorTest, FailedWhenTheModelSaysNoUnavailableWhenNothingAnswers)
{
    // Exactly the longest text that still goes out as one piece. Adding one character to it forces
    // a second request.
    const QString capped(LanguageModelTranslator::maxInputCharacters, u'a');
    // Each row scripts its own server and states the outcome and the number of chat requests. For
    // "Hola", four characters long, the longest accepted reply is 4 * 4 + 200 = 216 characters;
    // 217 make it fail.
    const struct {
        const char* name;
        std::function<void(FakeModelServer&)> script;
        QString text;
        TranslationOutcome outcome;
        int requests;
    } cases[] = {
        {"an empty reply", [](FakeModelServer& s) { s.setChatContent("  \n"); }, "Hola", TranslationOutcome::failed, 1},
        {"HTTP 500", [](FakeModelServer& s) { s.setOllamaReply(R"({"error":"x"})", 500); }, "Hola",
         TranslationOutcome::failed, 1},
        {"a reply over four times the text plus 200",
         [](FakeModelServer& s) { s.setChatContent(QString(4 * 4 + 201, u'b')); }, "Hola", TranslationOutcome::failed,
         1},
        {"a reply just at the cap", [](FakeModelServer& s) { s.setChatContent(QString(4 * 4 + 200, u'b')); }, "Hola",
         TranslationOutcome::translated, 1},
        {"4,000 characters go", [](FakeModelServer&) {}, capped, TranslationOutcome::translated, 1},
        {"4,001 characters go in two pieces", [](FakeModelServer&) {}, capped + u'a', TranslationOutcome::translated,
         2},
        {"a failed piece fails the text",
         [](FakeModelServer& s) {
             // The queued reply serves the first piece and the error meets the second. The count
             // of 2 shows that the failure came after one piece had succeeded, and that half a
             // translation is not returned.
             s.queueChatContents({"Hello"});
             s.setOllamaReply(R"({"error":"x"})", 500);
         },
         capped + u'a', TranslationOutcome::failed, 2},
        {"nothing but space asks nothing", [](FakeModelServer&) {}, " \n ", TranslationOutcome::translated, 0},
    };
    for (const auto& c : cases) {
        // A new server per row starts the request count at zero and keeps one row's script from
        // reaching the next.
        FakeModelServer fresh;
        fresh.setModels({"llama3.2"});
        fresh.setChatContent("Hello");
        c.script(fresh);
        LanguageModelTranslator translator(modelAt(fresh.base()));
        // Called without waiting for canTranslate(), so a translation has to work even before the
        // model list is known.
        const Translation result = resultOf(translator.translate(c.text, QStringLiteral("es"), "en"));
        EXPECT_EQ(result.outcome, c.outcome) << c.name << ": " << result.message.toStdString();
        EXPECT_EQ(fresh.requestCount(FakeModelServer::ollamaChatPath), c.requests) << c.name;
    }

    // No listener: unavailable, for one text and for a batch.
    LanguageModelTranslator nowhere(modelAt(QStringLiteral("http://127.0.0.1:%1").arg(freePort())));
    // Unavailable means that no server answered, while failed, as in the rows above, means that
    // one answered with something unusable.
    EXPECT_EQ(resultOf(nowhere.translate("Hola", QStringLiteral("es"), "en")).outcome, TranslationOutcome::unavailable);
    EXPECT_EQ(resultOf(nowhere.translateBatch({{"a", "Hola"}}, QStringLiteral("es"), "en")).outcome,
              TranslationOutcome::unavailable);
    EXPECT_FALSE(nowhere.canTranslate(std::nullopt, "en"));
}

TEST_F(LanguageModelTranslatorTest, ALongTextIsTranslatedInPiecesCutAtLineBreaksThenSentences)
{
    // Two paragraphs and the break between them make 1500 + 2 + 1500 = 3002 characters. The third
    // would bring that to 4504, over the limit of 4000, so the cut falls at the second break.
    const QString para1 = QString(1500, u'a');
    const QString para2 = QString(1500, u'b');
    const QString para3 = QString(1500, u'c');
    QString sentences;
    // The loop runs to at least 9000 characters and trimming removes just the final space. More
    // than 8000 characters remain, so at least three pieces are needed.
    for (int i = 0; sentences.size() < 9000; ++i)
        sentences += QStringLiteral("Sentence number %1 is here. ").arg(i);
    const QString unbroken(9000, u'x');
    // An emoji of two UTF-16 units counts as one character.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(4001);

    const struct {
        const char* name;
        QString text;
        QList<qsizetype> lengths;   // of the pieces, in UTF-16 units; empty: only the rules below
        QStringList separators;
    } cases[] = {
        {"paragraphs", para1 + "\n\n" + para2 + "\n\n" + para3, {3002, 1500}, {"\n\n", ""}},
        {"no break at all", unbroken, {4000, 4000, 1000}, {"", "", ""}},
        {"characters, not code units", emoji, {8000, 2}, {"", ""}},
        {"sentences", sentences.trimmed(), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<LanguageModelTranslator::Piece> pieces = LanguageModelTranslator::pieces(c.text);
        QString joined;
        QList<qsizetype> lengths;
        QStringList separators;
        for (const LanguageModelTranslator::Piece& piece : pieces) {
            // A separator is what was cut out between two pieces. Text and separators in turn must
            // rebuild the input exactly, or line breaks would be lost in the translation.
            joined += piece.text + piece.separator;
            lengths.append(piece.text.size());
            separators.append(piece.separator);
            EXPECT_FALSE(piece.text.isEmpty());
            // The limit counts characters, and one character takes up to two UTF-16 units. The
            // 4001 emoji are 8002 units, cut into 8000 and 2.
            EXPECT_LE(piece.text.size(), 2 * LanguageModelTranslator::maxInputCharacters);
        }
        EXPECT_EQ(joined, c.text);
        if (!c.lengths.isEmpty()) {
            EXPECT_EQ(lengths, c.lengths);
            EXPECT_EQ(separators, c.separators);
        } else {
            ASSERT_GE(pieces.size(), 3);
            for (const LanguageModelTranslator::Piece& piece : pieces) {
                // The sentences are plain ASCII, where units and characters are the same, so the
                // tighter bound holds.
                EXPECT_LE(piece.text.size(), LanguageModelTranslator::maxInputCharacters);
                EXPECT_TRUE(piece.text.endsWith(QLatin1String("is here."))) << "cut after a whole sentence";
            }
        }
    }

    // The pieces are asked in order, each alone, and their translations joined as the text was.
    server.queueChatContents({"First", "Second"});
    LanguageModelTranslator translator(modelAt(server.base()));
    const Translation done =
        resultOf(translator.translate(para1 + "\n\n" + para2 + "\n\n" + para3, QStringLiteral("es"), "en"));
    // The break between the two replies comes from the piece's separator, not from the model.
    EXPECT_EQ(done, Translation::translated("First\n\nSecond"));
    const QList<QJsonObject> bodies = server.bodies(FakeModelServer::ollamaChatPath);
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0].value("messages").toArray()[1].toObject().value("content").toString(), para1 + "\n\n" + para2);
    EXPECT_EQ(bodies[1].value("messages").toArray()[1].toObject().value("content").toString(), para3);

    // An empty item of a batch is answered empty without a request; the others are asked.
    server.setChatContent("Hello");
    const BatchTranslation batch =
        resultOf(translator.translateBatch({{"a", ""}, {"b", "Hola"}}, QStringLiteral("es"), "en"));
    EXPECT_EQ(batch.responses, (QList<TranslationResponse>{{QString("a"), ""}, {QString("b"), "Hello"}}));
    // Two pieces of the long text and the one non-empty batch item.
    EXPECT_EQ(chatRequests(), 3);
}

TEST_F(LanguageModelTranslatorTest, AvailabilityFollowsTheModel)
{
    // The server stops answering between the list and the chat: the engine learns it is gone.
    auto gone = std::make_unique<FakeModelServer>();
    gone->setModels({"llama3.2"});
    LanguageModelTranslator translator(modelAt(gone->base()));
    // The spy has to be connected before the model list arrives, or the first change would go
    // uncounted.
    QSignalSpy changed(&translator, &Translator::availabilityChanged);
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    EXPECT_TRUE(translator.canTranslate(std::nullopt, "en"));
    // An empty target language is refused even while the model is available.
    EXPECT_FALSE(translator.canTranslate(std::nullopt, ""));

    gone.reset();
    // The failed chat itself reports the loss: it gives unavailable, signals a second change and
    // turns canTranslate() false.
    EXPECT_EQ(resultOf(translator.translate("Hola", std::nullopt, "en")).outcome, TranslationOutcome::unavailable);
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    EXPECT_FALSE(translator.canTranslate(std::nullopt, "en"));

    // A cancelled call asks nothing.
    LanguageModelTranslator live(modelAt(server.base()));
    auto cancel = std::make_shared<TranslationCancel>();
    // Cancelled before the call, so the outcome does not depend on how fast the server answers.
    cancel->cancel();
    EXPECT_EQ(resultOf(live.translate("Hola", std::nullopt, "en", cancel)).outcome, TranslationOutcome::cancelled);
    EXPECT_EQ(chatRequests(), 0);
}

TEST_F(LanguageModelTranslatorTest, TheStandardChoiceUsesTheConfiguredModel)
{
    TempFolder settings;
    ASSERT_TRUE(settings.isValid());
    // The settings directory must be switched before the values are stored and before standard()
    // builds the choice from them.
    SettingsStore::useDirectory(settings.path());
    SettingsStore::setText("textModelBase", server.base());
    SettingsStore::setText("textModel", "llama3.2");

    // German into Turkish: no Apertium pair serves it, the model does.
    std::unique_ptr<TranslatorChoice> choice = TranslatorChoice::standard();
    // Both the direct path into Turkish and the pivot into English must be served by the
    // configured model.
    ASSERT_TRUE(waitUntil([&] { return choice->onOpen().canTranslate(QStringLiteral("de"), "tr"); }));
    EXPECT_TRUE(choice->pivot().canTranslate(QStringLiteral("de"), "en"));
    EXPECT_EQ(resultOf(choice->onOpen().translate("Guten Morgen", QStringLiteral("de"), "tr")),
              Translation::translated("Hello world"));
    EXPECT_EQ(lastMessages()[0].toObject().value("content").toString(),
              "Translate the text into Turkish. Output only the translation.");
}

}   // namespace
}   // namespace tallowpin

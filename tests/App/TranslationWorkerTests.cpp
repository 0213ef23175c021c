/*
 * Runs a TranslationWorker on an AppState and checks what it stores as pivot text, what it logs
 * and which languages end up skipped. The state publishes a batch, the worker sends it to the
 * pivot engine of the TranslatorChoice, and the tests read the results back from the library by
 * post id. Most tests script a FakeTranslator, one uses the installed engine, and the
 * ModelPivotTest group puts a language model client before a fake server. Tests with a library
 * seed it first, then make the state and the worker, start the state last and wait until chain and
 * worker are idle.
 */
#include "StartedStateFixture.h"

#include "App/IdleChains.h"

#include "App/TranslationWorker.h"
#include "Platform/LanguageModelTranslator.h"
#include "Platform/LoopbackLanguageModel.h"
#include "Platform/TranslatorChoice.h"
#include "support/FakeModelServer.h"
#include "support/FakeTranslator.h"
#include "support/LogCapture.h"

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Keeps the order of the log and drops lines from other parts of the application, so that a test
// can compare the whole list exactly.
QStringList workerLines(const LogCapture& log)
{
    QStringList lines;
    for (const QString& line : log.lines())
        if (line.startsWith(QStringLiteral("Tallowpin pivot")))
            lines << line;
    return lines;
}

}   // namespace

// Adds engines and a worker to the started-state fixture. makeWorker() replaces the state, so it
// has to come before startState(); a state started earlier would be thrown away with its chain.
class TranslationWorkerTest : public StartedStateFixture {
protected:
    // The state with the fake as its only pivot engine, and the worker the main window would own.
    void makeWorker()
    {
        // The fake serves Spanish alone at first, which is what makes German unavailable until a
        // test calls setLanguages().
        fake = std::make_shared<FakeTranslator>(QSet<QString>{QStringLiteral("es")});
        makeWorker(std::make_shared<TranslatorChoice>(fake, nullptr));
    }

    // The state, not started yet, made again with these engines.
    void makeWorker(std::shared_ptr<TranslatorChoice> translators)
    {
        // Just the translators are exchanged; the fixture's other services stay as they are.
        AppState::Services withEngines = services();
        withEngines.translators = std::move(translators);
        makeState(std::move(withEngines));
        worker = std::make_unique<TranslationWorker>(*state);
        // Before its first run the chain looks just as idle as after its last one. This flag tells
        // the two apart, so that settled() cannot return before anything has happened. With the
        // state as context object, the connection ends when the state does.
        QObject::connect(state.get(), &AppState::pivotChainRunningChanged, state.get(), [this] {
            if (state->pivotChainRunning())
                chainStarted = true;
        });
    }

    void TearDown() override
    {
        // The worker was built on the state, so it has to go before the base fixture takes its own
        // things down.
        worker.reset();
        StartedStateFixture::TearDown();
    }

    // Waits until the chain has run and stopped, and the worker is idle.
    bool settled()
    {
        // The chain and the worker are checked together, because either can still be busy when the
        // other has stopped. The wait gives up after 20 seconds and then returns false.
        const bool done =
            waitUntil([&] { return chainStarted && !state->pivotChainRunning() && !worker->isRunning(); }, 20000);
        // Cleared so that a second call in the same test waits for a new start of the chain
        // instead of accepting the old one.
        chainStarted = false;
        return done;
    }

    // No value means that the post has no result and can still be offered; an empty string means
    // that it is finished without an English text. The id must belong to a stored post, since the
    // result of stored() is dereferenced.
    std::optional<QString> pivot(const QString& id) { return stored(id)->pivotText; }

    // Every batch fails ("status 1"); an item alone ends with `outcome` when its text starts with
    // `prefix`, and is translated otherwise.
    void refuseBatchesAndItemsStartingWith(const QString& prefix, TranslationOutcome outcome)
    {
        // A failed batch does not say which item was at fault, so this drives the worker into
        // asking for each item alone, where singleScript decides.
        fake->batchScript = [](const QList<TranslationRequest>&, const std::optional<QString>&) {
            return BatchTranslation{TranslationOutcome::failed, {}, QStringLiteral("status 1")};
        };
        fake->singleScript = [prefix, outcome](const QString& text,
                                               const std::optional<QString>&) -> std::optional<Translation> {
            if (text.startsWith(prefix))
                return Translation::failure(outcome, QStringLiteral("refused"));
            // A script that returns no value leaves the answer to the fake itself, which puts
            // "EN:" before the text.
            return std::nullopt;
        };
    }

    // Set by the makeWorker() without arguments alone. It stays null in tests that bring their own
    // translators.
    std::shared_ptr<FakeTranslator> fake;
    std::unique_ptr<TranslationWorker> worker;
    bool chainStarted = false;
};

// The state is not started here, so no chain publishes batches of its own: the log lines and calls
// come from what each case publishes by hand.
TEST_F(TranslationWorkerTest, PublishedBatchesWithoutALibrary)
{
    makeWorker();
    const PivotBatch empty{QStringLiteral("es"), {}};
    const PivotBatch two{QStringLiteral("es"),
                         {{QStringLiteral("1"), QStringLiteral("Uno")}, {QStringLiteral("2"), QStringLiteral("Dos")}}};

    struct Case {
        const char* name;
        std::function<void()> publish;
        QStringList lines;
        int batchCalls;
    };
    const Case cases[] = {
        {"an empty batch is still sent, and the run finishes",
         [&] { state->setPivotBatch(empty); },
         {"Tallowpin pivot worker: translating 0 items (es → en)"},
         1},
        {"a batch withdrawn before the run starts does nothing",
         [&] {
             // Both calls are made before control returns to the event loop. The empty log
             // expected here requires that publishing alone sends nothing: the batch has to be
             // still there when the run begins.
             state->setPivotBatch(two);
             state->setPivotBatch(std::nullopt);
         },
         {},
         0},
        {"two equal batches in a row run twice",
         [&] {
             state->setPivotBatch(two);
             // The first run has to be over before the batch is withdrawn, or the case would turn
             // into the one above. A failed ASSERT returns from this lambda only, and the loop
             // below still compares lines and calls.
             ASSERT_TRUE(waitUntil([&] { return fake->calls.size() == 1 && !worker->isRunning(); }));
             // With no batch in between, publishing an equal one is a change of value again.
             state->setPivotBatch(std::nullopt);
             state->setPivotBatch(two);
         },
         {"Tallowpin pivot worker: translating 2 items (es → en)",
          "Tallowpin pivot worker: translating 2 items (es → en)"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Withdraws what the last case left published and lets queued events run, so that nothing
        // late from that case reaches this one's log or call list.
        state->setPivotBatch(std::nullopt);
        QCoreApplication::processEvents();
        fake->calls.clear();
        LogCapture log;
        c.publish();
        // A run starts with a delay. Without this pause the wait below could find the worker idle
        // before it had begun and end at once.
        QTest::qWait(50);
        ASSERT_TRUE(waitUntil([&] { return !worker->isRunning(); }));
        EXPECT_EQ(workerLines(log), c.lines);
        EXPECT_EQ(fake->calls.size(), c.batchCalls);
        // Checks the engine calls themselves, not just the log: a run of two items has to arrive
        // as one batch call. For the withdrawn batch the list is empty and the loop does nothing.
        for (const FakeTranslator::Call& call : fake->calls) {
            EXPECT_TRUE(call.batch);
            EXPECT_EQ(call.source, QStringLiteral("es"));
            EXPECT_EQ(call.target, QStringLiteral("en"));
        }
    }
}

TEST_F(TranslationWorkerTest, OnlyServedLanguagesArePivotedAndAnAvailabilityChangeOffersTheRest)
{
    seedLibrary({
        foreign("es1", 0, "es", QStringLiteral("Hola mundo")),
        foreign("de1", 1, "de", QStringLiteral("Guten Morgen")),
        foreign("de2", 2, "de", QStringLiteral("Gute Nacht")),
        foreign("es2", 3, "es", QStringLiteral("Buenas noches https://t.co/abc")),
        foreign("de3", 4, "de", QStringLiteral("Bis bald")),
    });
    makeState();
    makeWorker();
    LogCapture log;
    startState();
    ASSERT_TRUE(settled());

    // German came first (more posts) and was skipped without a mark; Spanish followed.
    EXPECT_EQ(pivot("es1"), QStringLiteral("EN:Hola mundo"));
    // The fake returns the text it was given, so the absence of the short link shows that the
    // worker sent the cleaned text.
    EXPECT_EQ(pivot("es2"), QStringLiteral("EN:Buenas noches"));
    // Absent, not empty: an unavailable engine is no failure of the post, and an empty mark would
    // keep it from being offered once German is served.
    EXPECT_EQ(pivot("de1"), std::nullopt);
    EXPECT_EQ(pivot("de2"), std::nullopt);
    EXPECT_EQ(state->idleChains().skippedPivotLanguages(), QSet<QString>{QStringLiteral("de")});
    EXPECT_EQ(workerLines(log),
              (QStringList{"Tallowpin pivot worker: translating 3 items (de → en)",
                           "Tallowpin pivot batch unavailable (de): no engine serves this language",
                           "Tallowpin pivot worker: translating 2 items (es → en)"}));

    // German becomes available: the skip is lifted and the chain runs again.
    fake->setLanguages({QStringLiteral("es"), QStringLiteral("de")});
    // The first settled() cleared its flag, so this one waits for the run that the change of
    // languages sets off.
    ASSERT_TRUE(settled());
    EXPECT_EQ(pivot("de1"), QStringLiteral("EN:Guten Morgen"));
    EXPECT_TRUE(state->idleChains().skippedPivotLanguages().isEmpty());
}

TEST_F(TranslationWorkerTest, AFailedBatchIsTriedItemByItemAndOnlyItemsFailingAloneAreMarked)
{
    seedLibrary({
        foreign("a", 0, "es", QStringLiteral("Uno bueno")),
        foreign("bad", 1, "es", QStringLiteral("Malo malo")),
        foreign("c", 2, "es", QStringLiteral("Tres bueno")),
    });
    makeState();
    makeWorker();
    refuseBatchesAndItemsStartingWith(QStringLiteral("Malo"), TranslationOutcome::failed);
    LogCapture log;
    startState();
    ASSERT_TRUE(settled());
    EXPECT_EQ(pivot("a"), QStringLiteral("EN:Uno bueno"));
    EXPECT_EQ(pivot("bad"), QString());   // failed alone: marked, never offered again
    EXPECT_EQ(pivot("c"), QStringLiteral("EN:Tres bueno"));
    // One batch call and one call per item; the chain does not come back to the bad item.
    EXPECT_EQ(fake->calls.size(), 4);
    // The engine's own detail text, "status 1", has to reach the log. The test looks for this one
    // line and leaves open what else the worker logs.
    EXPECT_TRUE(workerLines(log).contains(QStringLiteral("Tallowpin pivot batch failed (es): status 1")));
}

TEST_F(TranslationWorkerTest, AnEngineGoneMidRunLeavesTheRestUnmarked)
{
    seedLibrary({
        foreign("a", 0, "es", QStringLiteral("Uno bueno")),
        foreign("b", 1, "es", QStringLiteral("Dos bueno")),
        foreign("c", 2, "es", QStringLiteral("Tres bueno")),
    });
    makeState();
    makeWorker();
    // Here the lone item ends as unavailable instead of failed. That stops the item-by-item pass
    // at b: a keeps its translation, b gets no mark and c is left without a result.
    refuseBatchesAndItemsStartingWith(QStringLiteral("Dos"), TranslationOutcome::unavailable);
    startState();
    ASSERT_TRUE(settled());
    EXPECT_EQ(pivot("a"), QStringLiteral("EN:Uno bueno"));
    EXPECT_EQ(pivot("b"), std::nullopt);
    EXPECT_EQ(pivot("c"), std::nullopt);
    // The skip is what lets the chain stop, although two Spanish posts still have no pivot text.
    EXPECT_EQ(state->idleChains().skippedPivotLanguages(), QSet<QString>{QStringLiteral("es")});
}

TEST_F(TranslationWorkerTest, AResponseWithoutAnIdIsSkippedAndTheOthersAreReported)
{
    seedLibrary({
        foreign("a", 0, "es", QStringLiteral("Uno")),
        foreign("b", 1, "es", QStringLiteral("Dos")),
        foreign("c", 2, "es", QStringLiteral("Tres")),
    });
    makeState();
    makeWorker();
    int batches = 0;
    // The first answer loses b's id and names a post outside the batch; later answers are whole.
    fake->batchScript = [&](const QList<TranslationRequest>& items,
                            const std::optional<QString>&) -> std::optional<BatchTranslation> {
        // The first call sees 0 and gets the damaged answer below. The second sees 1 and gets the
        // fake's own, complete one.
        if (batches++ > 0)
            return std::nullopt;
        // The batch as a whole counts as translated, so the worker has to sort out the gaps
        // response by response instead of falling back to single items.
        BatchTranslation answer{TranslationOutcome::translated, {}, {}};
        for (const TranslationRequest& item : items)
            answer.responses.append(
                {item.id == "b" ? std::nullopt : std::optional<QString>(item.id), "EN " + item.text});
        answer.responses.append({QStringLiteral("stranger"), QStringLiteral("EN?")});
        return answer;
    };
    startState();
    ASSERT_TRUE(settled());
    // The scripted answer writes "EN " with a blank and the fake writes "EN:", so the prefix tells
    // which call a stored text came from: a and c from the first, b from the second.
    EXPECT_EQ(pivot("a"), QStringLiteral("EN Uno"));
    EXPECT_EQ(pivot("c"), QStringLiteral("EN Tres"));
    // b got no identified answer: offered again in the next batch, alone.
    EXPECT_EQ(pivot("b"), QStringLiteral("EN:Dos"));
    // An ASSERT, because the next line reads the second call and needs it to exist.
    ASSERT_EQ(fake->calls.size(), 2);
    EXPECT_EQ(fake->calls[1].texts, QStringList{"Dos"});
}

TEST_F(TranslationWorkerTest, TheInstalledEnginePivotsSpanishAndStoresNothingForGerman)
{
    seedLibrary({
        foreign("es1", 0, "es", QStringLiteral("Hola mundo")),
        foreign("de1", 1, "de", QStringLiteral("Guten Morgen")),
        foreign("es2", 2, "es", QStringLiteral("El perro come")),
    });
    makeState();
    std::shared_ptr<TranslatorChoice> standard = TranslatorChoice::standard();
    // The engine may not know its languages yet when standard() returns. Starting the chain
    // earlier could find Spanish unavailable and skip it.
    ASSERT_TRUE(waitUntil([&] { return standard->pivot().canTranslate(QStringLiteral("es"), "en"); }, 20000))
        << "scripts/setup installs apertium and apertium-eng-spa";
    makeWorker(standard);
    startState();
    ASSERT_TRUE(settled());
    // These are the installed engine's exact words, capital W included, so another set of language
    // data can change them.
    EXPECT_EQ(pivot("es1"), QStringLiteral("Hello World"));
    EXPECT_EQ(pivot("es2"), QStringLiteral("The dog eats"));
    // No engine output and no mark either: German stays open for an engine that serves it.
    EXPECT_EQ(pivot("de1"), std::nullopt);
}

TEST_F(TranslationWorkerTest, ACancelledRunStoresNothingAndLeavesTheBatchPublished)
{
    seedLibrary({foreign("a", 0, "es", QStringLiteral("Uno")), foreign("b", 1, "es", QStringLiteral("Dos"))});
    makeState();
    makeWorker();
    fake->batchScript = [](const QList<TranslationRequest>&, const std::optional<QString>&) {
        return BatchTranslation{TranslationOutcome::cancelled, {}, QStringLiteral("cancelled")};
    };
    startState();
    // The wait looks at the call count and the worker, not at the chain, because a cancelled run
    // leaves its batch published.
    ASSERT_TRUE(waitUntil([&] { return fake->calls.size() == 1 && !worker->isRunning(); }, 20000));
    // Gives a late write time to show up before the checks that nothing was stored.
    QTest::qWait(50);
    EXPECT_EQ(pivot("a"), std::nullopt);
    EXPECT_EQ(pivot("b"), std::nullopt);
    // Cancelling is neither a failure nor a missing engine, so the language is not skipped and the
    // posts carry no mark.
    EXPECT_TRUE(state->idleChains().skippedPivotLanguages().isEmpty());
    // The batch stays published for the next worker, which runs it from its first item.
    ASSERT_TRUE(state->pivotBatch());
    // Clearing the script makes the fake answer normally again.
    fake->batchScript = nullptr;
    // The new worker is built before the assignment destroys the old one, so for a moment both
    // refer to the same state.
    worker = std::make_unique<TranslationWorker>(*state);
    // No earlier settled() has cleared the start flag, so this waits just for the published batch
    // to be finished.
    ASSERT_TRUE(settled());
    EXPECT_EQ(pivot("a"), QStringLiteral("EN:Uno"));
    EXPECT_EQ(pivot("b"), QStringLiteral("EN:Dos"));
}

// The language model as the only pivot engine, against the fake model server: it is asked item by
// item and each translation is stored as it arrives.
class ModelPivotTest : public TranslationWorkerTest {
protected:
    // Call this before startState(), like makeWorker(), and fill the server's answers before the
    // chain starts asking.
    void makeModelWorker()
    {
        server.setModels({"llama3.2"});
        auto model = std::make_shared<LanguageModelTranslator>(std::make_shared<LoopbackLanguageModel>(
            LoopbackLanguageModel::Config{QUrl(server.base()), LoopbackLanguageModel::Flavor::ollama, "llama3.2"}));
        // The engine has to report Spanish as available before the chain runs, or the language
        // would be skipped and no item asked.
        ASSERT_TRUE(waitUntil([&] { return model->canTranslate(QStringLiteral("es"), "en"); }));
        makeWorker(std::make_shared<TranslatorChoice>(nullptr, model));
    }

    // The five posts, newest first as the chain sends them.
    void seedFive()
    {
        seedLibrary({
            foreign("p1", 0, "es", QStringLiteral("Uno bueno")),
            foreign("p2", 1, "es", QStringLiteral("Dos bueno")),
            foreign("p3", 2, "es", QStringLiteral("Tres bueno")),
            foreign("p4", 3, "es", QStringLiteral("Cuatro bueno")),
            foreign("p5", 4, "es", QStringLiteral("Cinco bueno")),
        });
    }

    // Destroyed before the members of the base class, but by then TearDown() has already ended the
    // worker that talks to it.
    FakeModelServer server;
};

TEST_F(ModelPivotTest, AModelFailingOnTheThirdOfFiveItemsKeepsTheOtherFour)
{
    seedFive();
    makeState();
    makeModelWorker();
    // The third answer is empty, which the engine takes for a failure of that item.
    server.queueChatContents({"One", "Two", " "});
    server.setChatContent("Later");
    startState();
    ASSERT_TRUE(settled());
    EXPECT_EQ(pivot("p1"), QStringLiteral("One"));
    EXPECT_EQ(pivot("p2"), QStringLiteral("Two"));
    EXPECT_EQ(pivot("p3"), QString()) << "marked for itself only";
    EXPECT_EQ(pivot("p4"), QStringLiteral("Later"));
    EXPECT_EQ(pivot("p5"), QStringLiteral("Later"));
    EXPECT_EQ(server.requestCount(FakeModelServer::ollamaChatPath), 5) << "each item is asked once";
}

TEST_F(ModelPivotTest, QuittingMidBatchKeepsWhatWasTranslated)
{
    seedFive();
    makeState();
    makeModelWorker();
    // The third request hangs: the first two are stored before it.
    server.queueChatContents({"One", "Two"});
    // The delay is in milliseconds and far longer than the test waits, so the third item has no
    // answer when the worker goes.
    server.queueChatContents({"Three"}, 60000);
    startState();
    // Items are asked one at a time, so a third request means that the answers to the first two
    // have been dealt with.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(FakeModelServer::ollamaChatPath) == 3; }, 20000));
    worker.reset();   // the window goes, as at quit
    EXPECT_EQ(pivot("p1"), QStringLiteral("One"));
    EXPECT_EQ(pivot("p2"), QStringLiteral("Two"));
    // An interrupted item stays absent instead of being marked as failed, so it can be offered
    // again later.
    EXPECT_EQ(pivot("p3"), std::nullopt);
    EXPECT_EQ(pivot("p5"), std::nullopt);
}

TEST_F(ModelPivotTest, AnItemWithNothingButLinksIsStoredEmptyWithoutAskingTheModel)
{
    seedLibrary({
        foreign("links", 0, "es", QStringLiteral("https://t.co/abc https://t.co/def")),
        foreign("text", 1, "es", QStringLiteral("Hola mundo")),
    });
    makeState();
    makeModelWorker();
    server.setChatContent("Hello world");
    startState();
    ASSERT_TRUE(settled());
    EXPECT_EQ(pivot("links"), QString()) << "no English text of its own: learning uses the post's text";
    EXPECT_EQ(pivot("text"), QStringLiteral("Hello world"));
    const QList<QJsonObject> bodies = server.bodies(FakeModelServer::ollamaChatPath);
    // Two posts but one request: without its links the first post has no text left to send.
    ASSERT_EQ(bodies.size(), 1);
    // The message at index 1 carries the text to translate, here the bare text of the second post.
    EXPECT_EQ(bodies.first().value("messages").toArray().at(1).toObject().value("content").toString(),
              QStringLiteral("Hola mundo"));
}

#include "StartedStateFixture.h"

#include "App/IdleChains.h"

#include "Intelligence/EmbeddingService.h"

#include <QElapsedTimer>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

QStringList itemIds(const PivotBatch& batch)
{
    QStringList ids;
    for (const auto& item : batch.items)
        ids << item.id;
    return ids;
}

}   // namespace

class AppStatePivot : public StartedStateFixture {
protected:
    // What the translation worker does with a published batch: wait for it, report, finish.
    std::optional<PivotBatch> awaitBatch()
    {
        EXPECT_TRUE(waitUntil([&] { return state->pivotBatch().has_value(); }, 20000));
        return state->pivotBatch();
    }

    void translate(const PivotBatch& batch, const QStringList& skip = {})
    {
        for (const auto& item : batch.items) {
            if (!skip.contains(item.id)) {
                ASSERT_TRUE(waitFor(state->idleChains().completePivot(item.id, QStringLiteral("English of ") + item.id),
                                    20000));
            }
        }
    }
};

TEST_F(AppStatePivot, BatchesOfOneLanguageUntilNoneIsLeft)
{
    seedLibrary({
        foreign("de1", 0, "de", QStringLiteral("Guten Morgen https://t.co/abc https://t.co/def")),
        foreign("fr1", 1, "fr", QStringLiteral("Bonjour tout le monde")),
        foreign("de2", 2, "de", QStringLiteral("Schönes Wetter heute")),
        foreign("en1", 3, "en-GB", QStringLiteral("Lovely weather")),
        foreign("pt1", 4, "pt", QStringLiteral("🙂🙂")),
        foreign("de3", 5, "de", QStringLiteral("https://t.co/onlylink")),
        foreign("fr2", 6, "fr", QStringLiteral("Au revoir")),
    });
    makeState();
    QSignalSpy published(state.get(), &AppState::pivotBatchChanged);
    startState();   // the start-up task starts the chain

    const std::optional<PivotBatch> german = awaitBatch();
    ASSERT_TRUE(german);
    EXPECT_TRUE(state->pivotChainRunning());
    EXPECT_EQ(german->language, QStringLiteral("de"));
    EXPECT_EQ(itemIds(*german), (QStringList{"de1", "de2", "de3"}));
    EXPECT_EQ(german->items[0].text, QStringLiteral("Guten Morgen"));
    EXPECT_EQ(german->items[2].text, QString());   // only a link: sent with an empty text
    translate(*german);
    state->idleChains().pivotBatchFinished();

    ASSERT_TRUE(waitUntil([&] { return state->pivotBatch() && state->pivotBatch()->language == "fr"; }, 20000));
    EXPECT_EQ(itemIds(*state->pivotBatch()), (QStringList{"fr1", "fr2"}));
    const PivotBatch french = *state->pivotBatch();
    ASSERT_TRUE(waitFor(state->idleChains().markPivotBatchUnavailable(french), 20000));
    state->idleChains().pivotBatchFinished();

    // Nothing with enough letters is left: the chain stops.
    ASSERT_TRUE(waitUntil([&] { return !state->pivotChainRunning(); }, 20000));
    EXPECT_FALSE(state->pivotBatch());
    // Published, cleared, published, cleared: each publication is seen.
    EXPECT_EQ(published.size(), 4);

    // The English texts are stored and the embeddings made from them.
    const auto de1 = stored("de1");
    ASSERT_TRUE(de1);
    EXPECT_EQ(de1->pivotText, QStringLiteral("English of de1"));
    const auto expected = state->processServices().embeddings->vector(de1->learningText()).result();
    ASSERT_TRUE(expected);
    EXPECT_EQ(onStore([](Database& db) { return db.embedding("de1"); }), expected);
    EXPECT_EQ(stored("fr1")->pivotText, QString());   // given up: never offered again
    EXPECT_FALSE(onStore([](Database& db) { return db.embedding("fr1"); }));
    EXPECT_FALSE(stored("pt1")->pivotText);
    EXPECT_FALSE(stored("en1")->pivotText);

    // A later request finds nothing and leaves the chain idle.
    state->idleChains().schedulePivotBackfill();
    EXPECT_TRUE(state->pivotChainRunning());
    ASSERT_TRUE(waitUntil([&] { return !state->pivotChainRunning(); }, 20000));
    EXPECT_FALSE(state->pivotBatch());
}

TEST_F(AppStatePivot, AnUnansweredItemIsOfferedAgainAndTheSameBatchIsSeenAgain)
{
    seedLibrary({foreign("a", 0, "de", QStringLiteral("Eins")), foreign("b", 1, "de", QStringLiteral("Zwei"))});
    startState();
    const std::optional<PivotBatch> first = awaitBatch();
    ASSERT_TRUE(first);
    translate(*first, {"b"});

    // While published, a request to start the chain changes nothing.
    state->idleChains().schedulePivotBackfill();
    QTest::qWait(20);
    EXPECT_EQ(state->pivotBatch(), first);

    QSignalSpy published(state.get(), &AppState::pivotBatchChanged);
    state->idleChains().pivotBatchFinished();
    ASSERT_TRUE(waitUntil([&] { return published.size() == 2 && state->pivotBatch(); }, 20000));
    EXPECT_EQ(itemIds(*state->pivotBatch()), QStringList{"b"});

    // The same batch twice in a row is still two publications.
    state->idleChains().pivotBatchFinished();
    ASSERT_TRUE(waitUntil([&] { return published.size() == 4; }, 20000));
    EXPECT_EQ(itemIds(*state->pivotBatch()), QStringList{"b"});
}

TEST_F(AppStatePivot, ReportsForADeletedPostOrWithoutALibraryStoreNothing)
{
    makeState();
    EXPECT_TRUE(state->idleChains().completePivot("x", "text").isFinished());
    state->idleChains().schedulePivotBackfill();   // without a library the chain stops at once
    ASSERT_TRUE(waitUntil([&] { return !state->pivotChainRunning(); }));

    seedLibrary({done(post("kept", 0))});
    startState();
    ASSERT_TRUE(waitFor(state->idleChains().completePivot("gone", "English"), 20000));
    EXPECT_FALSE(stored("gone"));
    EXPECT_FALSE(onStore([](Database& db) { return db.embedding("gone"); }));
}

TEST_F(AppStatePivot, ABurstOfEnrichedPostsStartsTheChainOncePerWindow)
{
    QList<Bookmark> posts;
    for (int i = 0; i < 100; ++i)
        posts << done(post(QStringLiteral("p%1").arg(i), i + 1));
    seedLibrary(posts);
    startState();
    ASSERT_TRUE(waitUntil([&] { return !state->pivotChainRunning(); }, 20000));
    int starts = 0;
    QObject receiver;
    QObject::connect(state.get(), &AppState::pivotChainRunningChanged, &receiver, [&] {
        if (state->pivotChainRunning())
            ++starts;
    });

    // Every start with nothing to translate reads the whole library: the burst pays for the windows
    // it lasted, not for each post.
    QElapsedTimer elapsed;
    elapsed.start();
    QList<QFuture<void>> answers;
    for (int i = 0; i < 500; ++i)
        answers << state->bookmarkWasEnriched(QStringLiteral("p%1").arg(i % 100));
    // A post enriched in the middle of the burst that needs a pivot is still found.
    onStore([](Database& db) { db.upsert({foreign("de1", 0, "de", QStringLiteral("Guten Morgen"))}); });
    answers << state->bookmarkWasEnriched(QStringLiteral("de1"));
    for (const QFuture<void>& answer : answers)
        ASSERT_TRUE(waitFor(answer, 60000));

    const std::optional<PivotBatch> german = awaitBatch();
    ASSERT_TRUE(german);
    EXPECT_EQ(itemIds(*german), QStringList{"de1"});
    EXPECT_GE(starts, 1);
    EXPECT_LE(starts, 2 + int(elapsed.elapsed() / state->timings().pivotWindow.count()));
    EXPECT_LT(starts, 20);
}

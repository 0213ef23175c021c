#include "StartedStateFixture.h"

#include "App/PostActions.h"

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Reprocessing on a started state: what reaches the pipeline's queue.
class AppStatePostsQueue : public StartedStateFixture {
protected:
    void startWith(const QList<Bookmark>& posts)
    {
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        {
            Database db(libraryPath());
            Category design;
            design.id = QStringLiteral("design");
            design.name = QStringLiteral("Design");
            db.saveCategory(design);
            db.upsert(posts);
            for (const Bookmark& post : posts) {
                if (post.categorySource == QLatin1String("manual"))
                    db.setCategory(post.id, post.categoryId);
            }
        }
        // What is queued is enriched against a library of its own, which holds none of these posts, so
        // the stored rows show what the operations themselves wrote.
        auto elsewhere = std::make_shared<DatabaseQueue>(
            std::make_unique<Database>(folder.filePath(QStringLiteral("elsewhere.sqlite"))));
        AppState::Services withPipeline = services();
        withPipeline.pipeline = std::make_unique<Pipeline>(
            elsewhere, [](const QString&, const Pipeline::Done&) {}, [](int, const Pipeline::Done&) {});
        makeState(std::move(withPipeline));
        QObject::connect(state.get(), &AppState::enrichmentQueued, state.get(),
                         [this](const QStringList& ids, bool priority, bool revising) {
                             QStringList sorted = ids;
                             sorted.sort();
                             queued.append(sorted.join(QLatin1Char(',')) + (priority ? " priority" : "")
                                           + (revising ? " revising" : ""));
                         });
        startState();
        // After the first page shows, the start-up reads the posts whose enrichment never finished and
        // queues them. Let it get there first: a post this test resets to pending before that read
        // would be queued a second time by the start-up. Each job through the store gives the
        // start-up's chain its turn on the main thread, and the store takes jobs in order.
        for (int turn = 0; turn < 4; ++turn) {
            const QFuture<void> job = state->db()->submit([](Database&) {});
            ASSERT_TRUE(waitUntil([&] { return job.isFinished(); }, 20000));
        }
    }

    QStringList queued;
};

TEST_F(AppStatePostsQueue, ReprocessingQueuesAtTheBackWithoutRevisingAndKeepsAFilingByHand)
{
    Bookmark manual = done(post("manual", 1, "a wooden chair"));
    manual.categoryId = QStringLiteral("design");
    manual.categorySource = QStringLiteral("manual");
    startWith({manual, done(post("other", 2, "a poster"))});
    ASSERT_TRUE(queued.isEmpty());

    state->posts().reclassify("manual");
    ASSERT_TRUE(waitUntil([&] { return queued.size() == 1; }, 20000));
    EXPECT_EQ(queued.last(), QStringLiteral("manual"));
    EXPECT_EQ(stored("manual")->status, EnrichmentStatus::pending);
    EXPECT_EQ(stored("manual")->categoryId, QStringLiteral("design"));
    EXPECT_EQ(stored("manual")->categorySource, QStringLiteral("manual"));

    state->setSelectedIds({"manual", "other"});
    state->posts().reprocessSelected();
    ASSERT_TRUE(waitUntil([&] { return queued.size() == 2; }, 20000));
    EXPECT_EQ(queued.last(), QStringLiteral("manual,other"));

    state->posts().reclassifyAll();
    ASSERT_TRUE(waitUntil([&] { return queued.size() == 3; }, 20000));
    EXPECT_EQ(queued.last(), QStringLiteral("manual,other"));
    EXPECT_EQ(stored("manual")->categoryId, QStringLiteral("design"));
    EXPECT_EQ(stored("other")->status, EnrichmentStatus::pending);
}

}   // namespace

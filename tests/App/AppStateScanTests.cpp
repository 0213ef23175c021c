/*
 * Checks the scan that offers a subcategory the posts filed directly under its parent, ranked by
 * how close their vectors lie to a reference for that subcategory. The reference comes from the
 * posts already filed in the target's subtree, or from the embedded path name when there are too
 * few of them. Tests fill the library with add, run scan, which waits for the result, and compare
 * ids and scores; unit vectors make those scores computable by hand. The later tests move scanned
 * posts into the target and run the scan with no embedding model.
 */
#include "AppStateOperationsFixture.h"

#include "App/CategoryBoardActions.h"

#include "Intelligence/EmbeddingService.h"
#include "Platform/ContextualEmbedding.h"
#include "Models/CategoryTree.h"

#include <cmath>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

// Has to match the length of the service's vectors, since a vector of another length is not used
// as an example.
constexpr int dimension = 512;

// Gives a unit vector, so two posts on the same axis score 1 against each other and posts on
// different axes 0. The index must lie in 0 to 511; it is not checked.
std::vector<float> axis(int i)
{
    std::vector<float> v(dimension, 0.0f);
    v[size_t(i)] = 1.0f;
    return v;
}

class AppStateScanTest : public AppStateOperationsFixture {
protected:
    void SetUp() override
    {
        AppStateOperationsFixture::SetUp();
        makeScanState();
    }

    // A state over a new library holding the category tree, and the target of the scans.
    void makeScanState(AppState::Services services = {})
    {
        // Replaces any earlier state, so a test can call this again with services of its own.
        makeOperatingState(std::move(services));
        // The target posters needs both a parent to draw candidates from and a child, print, whose
        // posts count as examples; ui is a sibling that must not contribute.
        tree({make(QStringLiteral("design"), 1), make(QStringLiteral("posters"), 2, QStringLiteral("design")),
              make(QStringLiteral("print"), 3, QStringLiteral("posters")),
              make(QStringLiteral("ui"), 4, QStringLiteral("design"))});
        // A copy taken once the tree exists; the dereference relies on posters being known to the
        // state by now.
        target = *state->category(QStringLiteral("posters"));
    }

    // A post filed under `categoryId`, with a stored vector when one is given.
    void add(const QString& id, int minutesAgo, const QString& categoryId, std::optional<std::vector<float>> vector,
             const QString& text = QStringLiteral("a post"))
    {
        store({post(id, minutesAgo, text)});
        // Filed as the model would do it, so a source of "manual" seen later can only come from a
        // move.
        file(id, categoryId, QStringLiteral("ai"), 0.9);
        // Without a vector nothing is written at all, which differs from storing an empty one.
        if (vector)
            onStore([id, v = *vector](Database& db) { db.setEmbedding(id, v); });
    }

    QList<AppState::ScanCandidate> scan(const Category& category)
    {
        auto future = state->categoriesAndBoards().computeScanCandidates(category);
        EXPECT_TRUE(waitFor(future, 30000));
        return future.result();
    }

    // The sentence vector the state's embedding service gives.
    std::vector<float> embedding(const QString& text)
    {
        auto future = state->processServices().embeddings->vector(text);
        EXPECT_TRUE(waitFor(future, 30000));
        // A text that cannot be embedded comes back as an empty vector, which a caller can tell by
        // its size.
        return future.result().value_or(std::vector<float>());
    }

    // Keeps the order of the scan, so comparing the ids checks the ranking too.
    static QStringList idsOf(const QList<AppState::ScanCandidate>& candidates)
    {
        QStringList ids;
        for (const AppState::ScanCandidate& c : candidates)
            ids.append(c.id());
        return ids;
    }

    Category target;
};

}   // namespace

TEST_F(AppStateScanTest, TopLevelTargetsAndEmptyParentsGiveNothing)
{
    // Gives the library a post, so the empty results below do not come from an empty library.
    add(QStringLiteral("p"), 1, QStringLiteral("design"), axis(0));
    state->setScanProgress(QStringLiteral("untouched"));
    EXPECT_TRUE(scan(*state->category(QStringLiteral("design"))).isEmpty());
    // All of ui's parent's posts sit in subcategories once p moves.
    file(QStringLiteral("p"), QStringLiteral("posters"), QStringLiteral("ai"), 0.9);
    EXPECT_TRUE(scan(*state->category(QStringLiteral("ui"))).isEmpty());
    // Both scans end before they report anything, so the old progress text is neither replaced nor
    // cleared.
    EXPECT_EQ(state->scanProgress(), QStringLiteral("untouched"));
}

TEST_F(AppStateScanTest, TwoExamplesUseThePathNameAndThreeTheirNormalisedSum)
{
    const std::vector<float> path = embedding(CategoryTree::pathName(state->categories(), QStringLiteral("posters")));
    // Stops here on a wrong length, because path[5] and path[6] are read below.
    ASSERT_EQ(path.size(), size_t(dimension));
    // Carries the very vector of the path name, so it scores 1 while that name is the reference.
    add(QStringLiteral("likePath"), 1, QStringLiteral("design"), path);
    add(QStringLiteral("likeExamples"), 2, QStringLiteral("design"), axis(5));
    add(QStringLiteral("elsewhere"), 3, QStringLiteral("ui"), axis(5));   // not under the parent directly
    add(QStringLiteral("e1"), 10, QStringLiteral("posters"), axis(5));
    add(QStringLiteral("e2"), 11, QStringLiteral("print"), axis(5));   // the target's subtree counts

    QList<AppState::ScanCandidate> two = scan(target);
    ASSERT_EQ(idsOf(two), (QStringList{QStringLiteral("likePath"), QStringLiteral("likeExamples")}));
    EXPECT_NEAR(two[0].score, 1.0, 1e-5);
    // The product with axis 5 picks out component 5 of the path vector.
    EXPECT_NEAR(two[1].score, double(path[5]), 1e-6);

    // The third usable example switches the reference from the path name to the examples, which
    // reverses the order of the two candidates.
    add(QStringLiteral("e3"), 12, QStringLiteral("posters"), axis(6));
    add(QStringLiteral("odd"), 13, QStringLiteral("posters"), std::vector<float>{1, 1, 1});   // another length
    add(QStringLiteral("none"), 14, QStringLiteral("posters"), std::nullopt);                 // no vector
    QList<AppState::ScanCandidate> three = scan(target);
    ASSERT_EQ(idsOf(three), (QStringList{QStringLiteral("likeExamples"), QStringLiteral("likePath")}));
    // (e5 + e5 + e6) / √5
    EXPECT_NEAR(three[0].score, 2.0 / std::sqrt(5.0), 1e-5);
    // The same reference applied to the path vector: twice component 5 plus component 6, divided
    // by the length √(2² + 1²).
    EXPECT_NEAR(three[1].score, (2.0 * path[5] + path[6]) / std::sqrt(5.0), 1e-5);
}

TEST_F(AppStateScanTest, PostsWithoutAVectorAreEmbeddedStoredAndScored)
{
    add(QStringLiteral("fresh"), 1, QStringLiteral("design"), std::nullopt, QStringLiteral("silk screen poster print"));
    add(QStringLiteral("blank"), 2, QStringLiteral("design"), std::nullopt, QString());   // cannot be embedded
    add(QStringLiteral("stored"), 3, QStringLiteral("design"), axis(1));

    QStringList progress;
    QObject::connect(state.get(), &AppState::scanProgressChanged, [&] { progress.append(state->scanProgress()); });
    const QList<AppState::ScanCandidate> candidates = scan(target);
    // Sorted because the score of fresh depends on the model, so its rank is not fixed here.
    EXPECT_EQ(sorted(idsOf(candidates)), (QStringList{QStringLiteral("fresh"), QStringLiteral("stored")}));
    // Each of the three posts counts, whether its vector was stored, newly made or impossible to
    // make; the empty text at the end clears the display.
    EXPECT_EQ(progress,
              (QStringList{QStringLiteral("1 / 3"), QStringLiteral("2 / 3"), QStringLiteral("3 / 3"), QString()}));

    const std::optional<std::vector<float>> kept =
        onStore([](Database& db) { return db.embedding(QStringLiteral("fresh")); });
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, embedding(QStringLiteral("silk screen poster print")));
    EXPECT_FALSE(onStore([](Database& db) { return db.embedding(QStringLiteral("blank")); }));
    // A second scan reads the vector of fresh from the store and has to rank the posts as before.
    EXPECT_EQ(idsOf(scan(target)), idsOf(candidates));
}

TEST_F(AppStateScanTest, EqualScoresKeepTheNewerPostFirst)
{
    for (const char* e : {"e1", "e2", "e3"})
        add(QString::fromLatin1(e), 20, QStringLiteral("posters"), axis(2));
    // Added before the newer post, so insertion order alone would give the wrong result.
    add(QStringLiteral("older"), 5, QStringLiteral("design"), axis(2));
    add(QStringLiteral("newer"), 1, QStringLiteral("design"), axis(2));
    // The newest of all but with a score of 0: age only breaks ties, and a zero score is still
    // listed.
    add(QStringLiteral("worse"), 0, QStringLiteral("design"), axis(3));
    EXPECT_EQ(idsOf(scan(target)),
              (QStringList{QStringLiteral("newer"), QStringLiteral("older"), QStringLiteral("worse")}));
}

TEST_F(AppStateScanTest, MovingScannedPostsFilesThemByHand)
{
    add(QStringLiteral("a"), 1, QStringLiteral("design"), axis(0));
    add(QStringLiteral("b"), 2, QStringLiteral("design"), axis(0));
    add(QStringLiteral("c"), 3, QStringLiteral("design"), axis(0));

    // An empty list is no move, so no notice appears.
    await(state->categoriesAndBoards().moveScanned({}, target));
    EXPECT_TRUE(state->toasts().isEmpty());

    await(state->categoriesAndBoards().moveScanned({QStringLiteral("a")}, target));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("Moved 1 bookmark to POSTERS")});
    EXPECT_EQ(state->toasts().front().symbol, QStringLiteral("sparkle.magnifyingglass"));
    // Post a is already in posters and still counts, hence 3 and not 2.
    await(state->categoriesAndBoards().moveScanned({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")},
                                                   target));
    EXPECT_EQ(toastTexts().back(), QStringLiteral("Moved 3 bookmarks to POSTERS"));
    ASSERT_TRUE(waitUntil([&] {
        for (const char* id : {"a", "b", "c"}) {
            const std::optional<Bookmark> b = stored(QString::fromLatin1(id));
            if (!b || b->categoryId != QStringLiteral("posters") || b->categorySource != QStringLiteral("manual"))
                return false;
        }
        return true;
    }));
    EXPECT_TRUE(scan(target).isEmpty());   // nothing left under the parent directly

    // A move the store refuses tells so once, and nothing is moved.
    add(QStringLiteral("d"), 4, QStringLiteral("design"), axis(0));
    add(QStringLiteral("e"), 5, QStringLiteral("design"), axis(0));
    // Only the update of e is refused. That d stays in design as well shows that the posts are
    // moved together or not at all.
    onStore([](Database& db) {
        db.run(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON bookmark WHEN old.id = 'e' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    // Remembers how many notices came before, so mid(told) leaves just those of the refused move.
    const qsizetype told = toastTexts().size();
    await(state->categoriesAndBoards().moveScanned({QStringLiteral("d"), QStringLiteral("e")}, target));
    EXPECT_EQ(toastTexts().mid(told), QStringList{QStringLiteral("Moving failed")});
    for (const char* id : {"d", "e"})
        EXPECT_EQ(stored(QString::fromLatin1(id))->categoryId, QStringLiteral("design")) << id;
}

TEST_F(AppStateScanTest, WithoutAnEmbeddingModelTheScanEndsEmptyAndClearsItsProgress)
{
    // The factory yields no model, so every text fails to embed.
    EmbeddingService none([] { return std::unique_ptr<ContextualEmbedding>(); });
    makeScanState(withEmbeddings(&none));
    add(QStringLiteral("fresh"), 1, QStringLiteral("design"), std::nullopt, QStringLiteral("poster"));
    add(QStringLiteral("e1"), 10, QStringLiteral("posters"), axis(1));
    add(QStringLiteral("e2"), 11, QStringLiteral("posters"), axis(1));

    // Two examples are too few and the path name cannot be embedded: no reference at all.
    state->setScanProgress(QStringLiteral("stale"));
    EXPECT_TRUE(scan(target).isEmpty());
    // Unlike the early ends in the first test, this run got far enough to clear the old text.
    EXPECT_EQ(state->scanProgress(), QString());

    // With a reference, a post that cannot be embedded is left out and nothing is stored for it.
    add(QStringLiteral("e3"), 12, QStringLiteral("posters"), axis(1));
    add(QStringLiteral("kept"), 2, QStringLiteral("design"), axis(1));
    EXPECT_EQ(idsOf(scan(target)), QStringList{QStringLiteral("kept")});
    EXPECT_FALSE(onStore([](Database& db) { return db.embedding(QStringLiteral("fresh")); }));
    // The service is local to this test and dies with its body, while the fixture would keep the
    // state longer.
    state.reset();   // before the embeddings it was given
}

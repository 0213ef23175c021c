/*
 * Checks the parts of classification that work without a language model: turning a free-text
 * answer into a category, and the similarity fallback that compares a post with a description of
 * each root. The similarity tests replace the embedding with a script that fixes each score and
 * records what was embedded, in order. That lets them test the thresholds, the caching of
 * description vectors and the use of one embedding from two threads. The post's text and the
 * description strings are the script's keys, so they must match exactly.
 */
#include "Intelligence/Classifier.h"
#include "Intelligence/LearningSignals.h"
#include "support/TestRecords.h"
#include "Models/CategoryTree.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <thread>

using namespace tallowpin;

namespace {

using test::cat;

// Reduces a match to its id, so that a table row can expect either an id or no match and a failure
// prints something short.
std::optional<QString> idOf(const std::optional<Category>& category)
{
    return category ? std::optional<QString>(category->id) : std::nullopt;
}

}   // namespace

TEST(ClassifierMatching, Canonical)
{
    EXPECT_EQ(Classifier::canonical(QStringLiteral("Design > UI")), QStringLiteral("design/ui"));
    // Splitting at both separators gives "A", a blank, "b" and a blank; the blank pieces are
    // dropped and the rest is trimmed and lowercased before it is joined with "/".
    EXPECT_EQ(Classifier::canonical(QStringLiteral(" A / /\n b >")), QStringLiteral("a/b"));
    EXPECT_EQ(Classifier::canonical(QStringLiteral(" / ")), QString());
}

TEST(ClassifierMatching, MatchByNameTable)
{
    const QList<Category> list{cat("uidesign", "UI Design"), cat("design", "Design"), cat("ui", "UI"),
                               cat("technology", "Technology"), cat("biotech", "Biotech")};
    struct Case {
        const char* answer;
        std::optional<QString> expected;
    };
    // The blank rows matter because an empty string is contained in every name: plain containment
    // would pick the first category for them. "Tech" is part of both "Technology" and "Biotech",
    // so that row depends on the order of the list above.
    const Case cases[] = {
        {" Design \n", QStringLiteral("design")},   // exact beats the earlier "UI Design" containing it
        {"DESIGN", QStringLiteral("design")},
        {"Design > UI", QStringLiteral("ui")},   // by the path's last piece
        {"Design/ui", QStringLiteral("ui")},
        {"Tech", QStringLiteral("technology")},            // containment, first in list order
        {"Biotech startups", QStringLiteral("biotech")},   // the answer contains a name
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"Cooking", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idOf(Classifier::matchByName(QString::fromUtf8(c.answer), list)), c.expected) << c.answer;
    EXPECT_EQ(Classifier::matchByName(QStringLiteral("Design"), {}), std::nullopt);
}

TEST(ClassifierMatching, MatchStage2StaysInsideTheSubtree)
{
    const QList<Category> tree{cat("design", "Design", 0), cat("uidesign", "UI Design", 0, "design"),
                               cat("type", "Typography", 1, "design"), cat("dev", "Development", 1),
                               cat("web", "Web", 0, "dev")};
    const Category root = tree.at(0);
    const QStringList subtree = CategoryTree::subtreeIds(tree, root.id);
    struct Case {
        const char* answer;
        const char* expected;
    };
    // Unlike matchByName, this stage has no empty result: whatever cannot be placed below the root
    // becomes the root itself. "UI Design (nothing fits)" also contains "Design", yet the more
    // specific category has to win. In "Development > Web" both names exist in the tree, but
    // neither lies below Design, so the answer stays at the root.
    const Case cases[] = {
        {"UI Design (nothing fits)", "uidesign"},
        {" typography \n", "type"},
        {"Design (nothing more specific fits)", "design"},
        {"(nothing more specific fits)", "design"},
        {"Web", "design"},   // a category outside the subtree is no candidate
        {"Development > Web", "design"},
        {"Knitting", "design"},
        {"", "design"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Classifier::matchStage2(QString::fromUtf8(c.answer), root, subtree, tree).id, c.expected) << c.answer;
    // Subtree ids without a category are skipped.
    EXPECT_EQ(Classifier::matchStage2(QStringLiteral("Typography"), root, {"design", "gone", "type"}, tree).id, "type");
}

TEST(ClassifierMatching, RootDescriptionListsTheChildrenInDisplayOrder)
{
    // Typography comes first in the list but has position 1, so UI with position 0 is named before
    // it. Icons is a grandchild and must not appear.
    const QList<Category> tree{cat("design", "Design"), cat("type", "Typography", 1, "design"),
                               cat("ui", "UI", 0, "design"), cat("icons", "Icons", 0, "ui"),
                               cat("dev", "Development", 1)};
    EXPECT_EQ(Classifier::rootDescription(tree.at(0), tree), QStringLiteral("Design: UI, Typography"));
    // Without children the description is the bare name, with no colon. The score tables below
    // rely on both forms as keys.
    EXPECT_EQ(Classifier::rootDescription(tree.at(4), tree), QStringLiteral("Development"));
}

namespace {

// An embedding whose scores are chosen: the post's learning text is the first axis, and the vector of a
// root description is [score, 0], so its similarity to the post is exactly the score.
struct ScriptedEmbedding {
    QHash<QString, float> scores;   // by description
    bool postHasVector = true;
    // Counts every request, including those that get no vector. It is atomic because two threads
    // may call the embedding at once; the mutex does the same for the list of texts.
    std::atomic<int> calls{0};
    QMutex mutex;
    QStringList embedded;

    // The function keeps a pointer to this script, so the script must outlive the embedding made
    // from it.
    Classifier::SimilarityEmbedding make()
    {
        return Classifier::SimilarityEmbedding([this](const QString& text) -> std::optional<std::vector<float>> {
            ++calls;
            QMutexLocker lock(&mutex);
            embedded << text;
            if (text == QLatin1String("post text"))
                return postHasVector ? std::optional(std::vector<float>{1.0f, 0.0f}) : std::nullopt;
            const auto it = scores.constFind(text);
            if (it == scores.constEnd())
                return std::nullopt;
            // Deliberately not normalised: the dot product of [0.3, 0] and [1, 0] is 0.3, whereas
            // a cosine would be 1 for any positive score.
            return std::vector<float>{*it, 0.0f};
        });
    }
};

Bookmark post()
{
    Bookmark b;
    // Must equal the literal that ScriptedEmbedding compares with; otherwise the post gets no
    // vector and the tests that expect a semantic match fail.
    b.text = QStringLiteral("post text");
    return b;
}

// Yields the root descriptions "Design: UI", "Development" and "Other". Renaming or adding a
// category here changes the keys that the scripts need.
const QList<Category> library{cat("design", "Design", 0), cat("ui", "UI", 0, "design"), cat("dev", "Development", 1),
                              cat("other", "Other", 2)};

LearningPromptContext hint(const char* id, double similarity)
{
    LearningPromptContext context;
    context.knnTopCategoryId = QString::fromUtf8(id);
    context.knnTopSimilarity = similarity;
    return context;
}

}   // namespace

TEST(ClassifierSimilarity, NearestNeighbourHint)
{
    ScriptedEmbedding script;
    script.scores = {{"Design: UI", 0.3f}, {"Development", 0.2f}};
    Classifier::SimilarityEmbedding embedding = script.make();

    // A similarity of 0.8 is just enough. The result takes the hinted category itself, not its
    // root, with a fixed confidence of 0.55 instead of the similarity, and is decided before
    // anything is embedded.
    const Classification strong = Classifier::classifyBySimilarity(post(), library, hint("ui", 0.8), embedding);
    EXPECT_EQ(strong, (Classification{QStringLiteral("ui"), 0.55, {}, std::nullopt, "learned", "knn-offline"}));
    EXPECT_EQ(script.calls, 0);

    // The first hint is just below the bar, the second is strong but names a category that is not
    // in the list. The best scripted score is then 0.3, too low for a semantic match, so both end
    // at "other" with 0.15.
    for (const LearningPromptContext& weak : {hint("ui", 0.79), hint("gone", 0.95)}) {
        const Classification result = Classifier::classifyBySimilarity(post(), library, weak, embedding);
        EXPECT_EQ(result, (Classification{QStringLiteral("other"), 0.15, {}, std::nullopt, "ai", "none"}));
    }
    EXPECT_GT(script.calls, 0);   // both fell through to the embedding path

    LearningPromptContext similarityOnly;
    similarityOnly.knnTopSimilarity = 0.99;   // without a category it means nothing
    EXPECT_EQ(Classifier::classifyBySimilarity(post(), library, similarityOnly, embedding).decidedBy, "none");
}

TEST(ClassifierSimilarity, ThresholdAndCapTable)
{
    struct Case {
        float best;
        std::optional<QString> category;
        double confidence;
        const char* decidedBy;
    };
    // A score of 0.45 is the lowest that counts, and the confidence follows the score up to a cap
    // of 0.5, so 0.62 gives 0.5. The expected values are written as double(0.45f) because the
    // float is slightly below 0.45 once widened: compared with the double 0.45, that row would
    // miss the threshold.
    const Case cases[] = {
        {0.44f, QStringLiteral("other"), 0.15, "none"},
        {0.45f, QStringLiteral("dev"), double(0.45f), "semantic"},
        {0.47f, QStringLiteral("dev"), double(0.47f), "semantic"},
        {0.62f, QStringLiteral("dev"), 0.5, "semantic"},
    };
    for (const Case& c : cases) {
        ScriptedEmbedding script;
        // "Other" gets the highest score on purpose: if it were ever compared, it would win every
        // row.
        script.scores = {{"Design: UI", 0.1f}, {"Development", c.best}, {"Other", 0.99f}};
        Classifier::SimilarityEmbedding embedding = script.make();
        const Classification result = Classifier::classifyBySimilarity(post(), library, {}, embedding);
        EXPECT_EQ(result.categoryId, c.category) << c.best;
        EXPECT_EQ(result.confidence, c.confidence) << c.best;
        EXPECT_EQ(result.decidedBy, c.decidedBy) << c.best;
        EXPECT_EQ(result.source, "ai");
        EXPECT_TRUE(result.tags.isEmpty());
        EXPECT_FALSE(result.summary);
        EXPECT_FALSE(script.embedded.contains(QStringLiteral("Other")));   // "other" is never scored
    }
}

TEST(ClassifierSimilarity, TiesGoToTheEarlierRootAndMissingVectorsAreSkipped)
{
    ScriptedEmbedding script;
    // With equal scores a later root must not replace an earlier one; only a strictly better score
    // may.
    script.scores = {{"Design: UI", 0.6f}, {"Development", 0.6f}};
    Classifier::SimilarityEmbedding embedding = script.make();
    EXPECT_EQ(Classifier::classifyBySimilarity(post(), library, {}, embedding).categoryId, QStringLiteral("design"));

    ScriptedEmbedding partial;
    partial.scores = {{"Development", 0.5f}};   // Design's description has no vector
    Classifier::SimilarityEmbedding partialEmbedding = partial.make();
    EXPECT_EQ(Classifier::classifyBySimilarity(post(), library, {}, partialEmbedding).categoryId,
              QStringLiteral("dev"));
}

TEST(ClassifierSimilarity, DefaultsWithoutOtherOrWithoutVectors)
{
    const QList<Category> noOther{cat("design", "Design"), cat("dev", "Development", 1)};
    ScriptedEmbedding script;
    script.scores = {{"Design", 0.2f}, {"Development", 0.3f}};
    Classifier::SimilarityEmbedding embedding = script.make();
    EXPECT_EQ(Classifier::classifyBySimilarity(post(), noOther, {}, embedding),
              (Classification{std::nullopt, 0.15, {}, std::nullopt, "ai", "none"}));
    // An empty list takes the same default as a list without "other": there is no category to
    // name, so the id stays empty.
    EXPECT_EQ(Classifier::classifyBySimilarity(post(), {}, {}, embedding),
              (Classification{std::nullopt, 0.15, {}, std::nullopt, "ai", "none"}));

    // The only root is "other": nothing is embedded at all.
    ScriptedEmbedding onlyOther;
    Classifier::SimilarityEmbedding onlyOtherEmbedding = onlyOther.make();
    // The child of "other" is no candidate either, since only roots are compared. With no
    // candidate left, even the post is not embedded.
    EXPECT_EQ(Classifier::classifyBySimilarity(post(), {cat("other", "Other"), cat("sub", "Sub", 0, "other")}, {},
                                               onlyOtherEmbedding),
              (Classification{QStringLiteral("other"), 0.15, {}, std::nullopt, "ai", "none"}));
    EXPECT_EQ(onlyOther.calls, 0);

    // No post vector (the model's assets are not there yet).
    ScriptedEmbedding silent;
    silent.postHasVector = false;
    // Design would win easily with 0.9, so the default result shows that a missing post vector
    // ends the comparison.
    silent.scores = {{"Design: UI", 0.9f}};
    Classifier::SimilarityEmbedding silentEmbedding = silent.make();
    EXPECT_EQ(Classifier::classifyBySimilarity(post(), library, {}, silentEmbedding).decidedBy, "none");
}

TEST(ClassifierSimilarity, RootDescriptionsAreEmbeddedOncePerCategoryList)
{
    ScriptedEmbedding script;
    script.scores = {{"Design: UI", 0.3f}, {"Development", 0.5f}, {"Design: UI, Icons", 0.7f}};
    Classifier::SimilarityEmbedding embedding = script.make();

    const Classification first = Classifier::classifyBySimilarity(post(), library, {}, embedding);
    EXPECT_EQ(script.embedded, (QStringList{"post text", "Design: UI", "Development"}));
    EXPECT_EQ(Classifier::classifyBySimilarity(post(), library, {}, embedding), first);
    // Three texts in the first call plus the post in the second. The post is embedded anew each
    // time; the two descriptions come from the cache.
    EXPECT_EQ(script.calls, 4);   // only the post again

    // A new subcategory changes one description: only that one is embedded, and it now wins.
    QList<Category> grown = library;
    grown.append(cat("icons", "Icons", 1, "design"));
    EXPECT_EQ(Classifier::classifyBySimilarity(post(), grown, {}, embedding).categoryId, QStringLiteral("design"));
    // Skips the four texts of the first two calls. "Development" is missing here because its
    // description did not change, so its vector is reused.
    EXPECT_EQ(script.embedded.mid(4), (QStringList{"post text", "Design: UI, Icons"}));

    // A description without a vector is asked again on the next call.
    ScriptedEmbedding late;
    late.scores = {{"Development", 0.5f}};
    Classifier::SimilarityEmbedding lateEmbedding = late.make();
    Classifier::classifyBySimilarity(post(), library, {}, lateEmbedding);
    late.scores.insert(QStringLiteral("Design: UI"), 0.9f);
    EXPECT_EQ(Classifier::classifyBySimilarity(post(), library, {}, lateEmbedding).categoryId,
              QStringLiteral("design"));
    // The second call asks for Design again but not for Development: a vector is kept, a missing
    // one is not.
    EXPECT_EQ(late.embedded, (QStringList{"post text", "Design: UI", "Development", "post text", "Design: UI"}));
}

TEST(ClassifierSimilarity, TwoWorkersShareOneEmbedding)
{
    // The two pipeline workers classify at the same time, over category lists that change in between.
    ScriptedEmbedding script;
    // Design wins with either list, by 0.6 or by 0.7, and both are capped at 0.5. Every correct
    // call therefore has the same result, whichever list the other thread is using.
    script.scores = {{"Design: UI", 0.6f}, {"Development", 0.5f}, {"Design: UI, Icons", 0.7f}};
    Classifier::SimilarityEmbedding embedding = script.make();
    QList<Category> grown = library;
    grown.append(cat("icons", "Icons", 1, "design"));

    std::atomic<int> wrong{0};
    auto work = [&](int seed) {
        for (int i = 0; i < 200; ++i) {
            // The seeds 0 and 1 shift the pattern, so in the same round the two threads never both
            // use the grown list. This keeps the cached descriptions changing while the other
            // thread reads them.
            const bool useGrown = (i + seed) % 3 == 0;
            const Classification result =
                Classifier::classifyBySimilarity(post(), useGrown ? grown : library, {}, embedding);
            if (result.categoryId != QStringLiteral("design") || result.confidence != 0.5)
                ++wrong;
            if (Learning::lexicalMatches(QStringLiteral("icons for design"), useGrown ? grown : library).isEmpty())
                ++wrong;
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    // Both threads use the script, the lists and the counter by reference, so they must end before
    // the count is read and before these locals are destroyed.
    first.join();
    second.join();
    EXPECT_EQ(wrong, 0);
}

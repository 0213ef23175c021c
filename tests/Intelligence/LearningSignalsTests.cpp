#include "Intelligence/EmbeddingService.h"
#include "Intelligence/LearningSignals.h"
#include "support/TestRecords.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace tallowpin;
using namespace tallowpin::Learning;

namespace {

using test::cat;

// The query is the first axis, so an exemplar [s, 0] has similarity exactly s.
const std::vector<float> query{1.0f, 0.0f};

Exemplar ex(const char* id, const char* category, float similarity)
{
    return Exemplar{
        QString::fromUtf8(id), QStringLiteral("text of %1").arg(id), QString::fromUtf8(category), {similarity, 0.0f}};
}

QStringList neighborIds(const KNNResult& result)
{
    QStringList ids;
    for (const Neighbor& n : result.neighbors)
        ids << n.exemplar.id;
    return ids;
}

}   // namespace

TEST(LearningDominantCategory, NeedsTwoFilingsAndFourFifths)
{
    const QSet<QString> valid{"a", "b"};
    struct Case {
        QHash<QString, int> counts;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"a", 1}}, std::nullopt},
        {{{"a", 2}}, QStringLiteral("a")},
        {{{"a", 4}, {"b", 1}}, QStringLiteral("a")},   // exactly 0.8
        {{{"a", 3}, {"b", 1}}, std::nullopt},          // 0.75
        {{{"a", 5}, {"deleted", 5}}, QStringLiteral("a")},
        {{{"a", 1}, {"deleted", 9}}, std::nullopt},   // one valid filing is not a habit
        {{{"a", 1}, {"b", 1}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dominantCategory(c.counts, valid), c.expected) << c.counts.size() << " entries";
}

TEST(LearningVote, NeedsThreeValidExemplars)
{
    const QSet<QString> valid{"a", "b"};
    const std::vector<Exemplar> exemplars{ex("1", "a", 0.9f), ex("2", "gone", 0.8f), ex("3", "gone", 0.7f),
                                          ex("4", "b", 0.6f), ex("5", "gone", 0.5f)};
    EXPECT_FALSE(vote(query, exemplars, valid));
    EXPECT_FALSE(vote(query, {}, valid));
}

TEST(LearningVote, OneCategoryWinsWithoutMargin)
{
    const auto result = vote(query, {ex("1", "a", 0.3f), ex("2", "a", 0.9f), ex("3", "a", 0.5f)}, {"a"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->topCategoryId, "a");
    EXPECT_FLOAT_EQ(result->topSimilarity, 0.9f);
    EXPECT_FALSE(result->hasClearMargin);
    EXPECT_EQ(neighborIds(*result), (QStringList{"2", "3", "1"}));
}

TEST(LearningVote, SumsOfTheFiveNearestDecideAndMarginComparesBests)
{
    // B collects 0.8 + 0.7 against A's 0.9; the non-positive ones vote nothing; the exemplar of a deleted
    // category and the sixth valid one are no neighbours.
    const std::vector<Exemplar> exemplars{ex("c", "c", 0.0f),  ex("a", "a", 0.9f),  ex("x", "gone", 0.95f),
                                          ex("d", "d", -0.4f), ex("b1", "b", 0.8f), ex("e", "e", -0.6f),
                                          ex("b2", "b", 0.7f)};
    const auto result = vote(query, exemplars, {"a", "b", "c", "d", "e"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->topCategoryId, "b");
    EXPECT_FLOAT_EQ(result->topSimilarity, 0.9f);
    EXPECT_FALSE(result->hasClearMargin);   // B's best 0.8 is below A's 0.9
    EXPECT_EQ(neighborIds(*result), (QStringList{"a", "b1", "b2", "c", "d"}));
    EXPECT_FLOAT_EQ(result->neighbors.at(4).similarity, -0.4f);
}

TEST(LearningVote, MarginTable)
{
    struct Case {
        const char* what;
        std::vector<Exemplar> exemplars;
        QString winner;
        bool margin;
    };
    const Case cases[] = {
        {"clear lead", {ex("1", "a", 0.9f), ex("2", "a", 0.85f), ex("3", "b", 0.8f)}, "a", true},
        {"lead below 0.05", {ex("1", "a", 0.9f), ex("2", "a", 0.85f), ex("3", "b", 0.87f)}, "a", false},
        {"other categories at or below 0 count as 0",
         {ex("1", "a", 0.06f), ex("2", "a", 0.01f), ex("3", "b", -0.5f)},
         "a",
         true},
        {"a small positive lead over nothing",
         {ex("1", "a", 0.04f), ex("2", "a", 0.01f), ex("3", "b", -0.5f)},
         "a",
         false},
        // Five neighbours all in A, but B's best outside the five still narrows the margin.
        {"bests over every valid exemplar",
         {ex("1", "a", 0.95f), ex("2", "a", 0.94f), ex("3", "a", 0.93f), ex("4", "a", 0.92f), ex("5", "a", 0.91f),
          ex("6", "b", 0.91f)},
         "a",
         false},
    };
    for (const Case& c : cases) {
        const auto result = vote(query, c.exemplars, {"a", "b"});
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->topCategoryId, c.winner) << c.what;
        EXPECT_EQ(result->hasClearMargin, c.margin) << c.what;
    }
}

TEST(LearningVote, VectorOfAnotherLengthScoresZeroAndCanStillBeANeighbour)
{
    Exemplar odd = ex("odd", "b", 0.0f);
    odd.vector = {1.0f, 0.0f, 0.0f};
    const std::vector<Exemplar> exemplars{ex("1", "a", -0.1f), ex("2", "a", -0.2f), ex("3", "a", -0.3f),
                                          ex("4", "a", -0.4f), ex("5", "a", -0.5f), odd};
    const auto result = vote(query, exemplars, {"a", "b"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->neighbors.front().exemplar.id, "odd");
    EXPECT_EQ(result->neighbors.front().similarity, 0.0f);
    EXPECT_EQ(result->neighbors.size(), 5u);
    // Every sum is 0: the nearest neighbour's category wins.
    EXPECT_EQ(result->topCategoryId, "b");
    EXPECT_FALSE(vote({}, exemplars, {"a", "b"})->hasClearMargin);   // an empty query scores all 0
}

TEST(LearningVote, EverySimilarityIsTheCosineToTheBit)
{
    // Long vectors of unrounded values (where the order of the additions shows in the last bits), of
    // every count around the groups the vote scores together, with a vector of another length and an
    // empty one among them, and an exemplar of a deleted category; each neighbour's similarity is
    // compared with the cosine, and with five exemplars or fewer every valid one is a neighbour.
    QRandomGenerator random(11);
    const auto unit = [&](int length) {
        std::vector<float> v(static_cast<size_t>(length));
        for (float& x : v)
            x = float(random.generateDouble() * 2 - 1);
        return v;
    };
    const std::vector<float> q = unit(512);
    for (int count = 4; count <= 13; ++count) {
        SCOPED_TRACE(count);
        std::vector<Exemplar> exemplars;
        for (int i = 0; i < count; ++i) {
            const int length = i == 5 ? 511 : i == 9 ? 0 : 512;
            exemplars.push_back(
                Exemplar{QString::number(i), QString(), i == 2 ? "gone" : (i % 2 ? "a" : "b"), unit(length)});
        }
        const auto result = vote(q, exemplars, {"a", "b"});
        ASSERT_TRUE(result);
        for (const Neighbor& n : result->neighbors)
            EXPECT_EQ(n.similarity, EmbeddingService::cosine(q, n.exemplar.vector)) << n.exemplar.id.toStdString();
        float best = -2.0f;
        for (const Exemplar& e : exemplars)
            if (e.categoryId != "gone")
                best = std::max(best, EmbeddingService::cosine(q, e.vector));
        EXPECT_EQ(result->topSimilarity, best);
    }
}

TEST(LearningVote, EqualSumsGoToTheNearerNeighbour)
{
    // A's 0.25 + 0.25 equals B's 0.5 exactly; B holds the nearest neighbour, wherever it stands in the input.
    for (const std::vector<Exemplar>& exemplars :
         {std::vector<Exemplar>{ex("a1", "a", 0.25f), ex("a2", "a", 0.25f), ex("b", "b", 0.5f)},
          std::vector<Exemplar>{ex("b", "b", 0.5f), ex("a1", "a", 0.25f), ex("a2", "a", 0.25f)}}) {
        const auto result = vote(query, exemplars, {"a", "b"});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->topCategoryId, "b");
    }
    // Equal similarities keep the given order (newest filing first), and with it the winner.
    EXPECT_EQ(vote(query, {ex("a", "a", 0.5f), ex("b", "b", 0.5f), ex("c", "c", 0.1f)}, {"a", "b", "c"})->topCategoryId,
              "a");
    EXPECT_EQ(vote(query, {ex("b", "b", 0.5f), ex("a", "a", 0.5f), ex("c", "c", 0.1f)}, {"a", "b", "c"})->topCategoryId,
              "b");
}

TEST(LearningLexicalMatches, NamesStandBetweenNonLetters)
{
    const QList<Category> categories{cat("ai", "AI"), cat("art", "Art"), cat("node", "node.js"),
                                     cat("design", "  Design "), cat("ml", "Machine Learning")};
    struct Case {
        const char* text;
        QSet<QString> expected;
    };
    const Case cases[] = {
        {"AI is everywhere, ai ai", {}},
        {"art, design", {"art", "design"}},
        {"new art", {"art"}},
        {"ART!", {"art"}},
        {"3art and l'art", {"art"}},
        {"an artist", {}},
        {"smart", {}},
        {"éart", {}},   // a letter of any script joins the name
        {"node.js tips", {"node"}},
        {"nodexjs tips", {}},
        {"Machine learning\nfor all", {"ml"}},
        {"machine  learning", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lexicalMatches(QString::fromUtf8(c.text), categories), c.expected) << c.text;
    EXPECT_TRUE(lexicalMatches(QStringLiteral("art"), {}).isEmpty());
}

TEST(LearningLexicalMatches, FollowsRenamedCategories)
{
    QList<Category> categories{cat("a", "Photography"), cat("b", "Cooking")};
    EXPECT_EQ(lexicalMatches(QStringLiteral("cooking tips"), categories), (QSet<QString>{"b"}));
    categories[1].name = QStringLiteral("Baking");
    EXPECT_TRUE(lexicalMatches(QStringLiteral("cooking tips"), categories).isEmpty());
    EXPECT_EQ(lexicalMatches(QStringLiteral("baking tips"), categories), (QSet<QString>{"b"}));
    categories.append(cat("c", "Tips"));
    EXPECT_EQ(lexicalMatches(QStringLiteral("baking tips"), categories), (QSet<QString>{"b", "c"}));
}

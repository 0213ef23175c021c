/*
 * Pins down how HashedContextualEmbedding splits text into words and turns each word into a
 * vector. The model gives no vectors until it is loaded; after that a text yields one vector per
 * token, and a token's neighbours influence its vector. The last test holds the numbers themselves
 * fixed, because a change in them would make stored embeddings incomparable.
 */
#include "Platform/HashedContextualEmbedding.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tallowpin;

TEST(HashedContextualEmbedding, NormalizesWordsAndSkipsWebAddresses)
{
    // The expected words show the folding: case and accents go, punctuation and the signs # and @
    // separate, and a web address is dropped whole instead of leaving its parts as words.
    struct Case {
        QString text;
        QStringList words;
    };
    const Case cases[] = {
        {QStringLiteral("Café CRÈME"), {"cafe", "creme"}},
        {QStringLiteral("#Design by @someone, see https://example.com/x?y=1 or www.example.com."),
         {"design", "by", "someone", "see", "or"}},
        {QStringLiteral("l'amour\tdu   jeu\n"), {"l", "amour", "du", "jeu"}},
        {QStringLiteral("ﬁne ＡＢＣ"), {"fine", "abc"}},         // compatibility forms fold
        {QStringLiteral("東京 tower"), {"東", "京", "tower"}},   // Han characters stand alone
        {QStringLiteral("   ... !!! "), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HashedContextualEmbedding::tokens(c.text), c.words) << c.text.toStdString();
}

TEST(HashedContextualEmbedding, GivesOneVectorOfTheFixedDimensionPerToken)
{
    HashedContextualEmbedding model;
    EXPECT_TRUE(model.hasAvailableAssets());
    // Before load there is no result and the dimension is 0, so a caller cannot take an unloaded
    // model for one that found no words.
    EXPECT_FALSE(model.embeddingResult(QStringLiteral("before load")).has_value());
    EXPECT_EQ(model.dimension(), 0);

    bool completed = false;
    // The callback sets a local variable that is checked on the next line, so it has to run before
    // requestAssets returns.
    model.requestAssets([&](bool available) { completed = available; });
    EXPECT_TRUE(completed);
    ASSERT_TRUE(model.load());
    EXPECT_EQ(model.dimension(), HashedContextualEmbedding::modelDimension);

    const auto result = model.embeddingResult(QStringLiteral("three little words"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->dimension, HashedContextualEmbedding::modelDimension);
    ASSERT_EQ(result->count(), 3);
    for (int t = 0; t < result->count(); ++t) {
        // The sum of squares is above zero as soon as one value is not zero; unit length is not
        // asked for.
        double norm = 0;
        for (float v : result->token(t))
            norm += double(v) * v;
        EXPECT_GT(norm, 0.0);
    }

    const auto empty = model.embeddingResult(QStringLiteral("?!"));
    // Text without words is a valid result with no tokens, unlike the missing result before load.
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->count(), 0);
}

TEST(HashedContextualEmbedding, ATokenDependsOnItsNeighbours)
{
    HashedContextualEmbedding model;
    ASSERT_TRUE(model.load());
    const auto a = model.embeddingResult(QStringLiteral("orange juice"));
    const auto b = model.embeddingResult(QStringLiteral("orange paint"));
    ASSERT_TRUE(a && b);
    // Token 0 is "orange" in both texts, so a difference can only come from the word after it.
    const auto ta = a->token(0);
    const auto tb = b->token(0);
    EXPECT_FALSE(std::equal(ta.begin(), ta.end(), tb.begin()));
}

// Stored embeddings stay comparable only while the recipe is unchanged: these sums are fixed values,
// the same on every run and machine.
TEST(HashedContextualEmbedding, IsTheSameOnEveryRun)
{
    HashedContextualEmbedding model;
    ASSERT_TRUE(model.load());
    const auto result = model.embeddingResult(QStringLiteral("Die Straße nach Ürümqi, 2024"));
    ASSERT_TRUE(result.has_value());
    // The comma adds no token, while the number counts as one.
    ASSERT_EQ(result->count(), 5);
    double weighted = 0;
    int nonZero = 0;
    for (size_t i = 0; i < result->values.size(); ++i) {
        // The weights run from 1 to 7 and start again, so values that trade places usually change
        // the sum, which a plain sum would miss.
        weighted += double(result->values[i]) * double(i % 7 + 1);
        nonZero += result->values[i] != 0.0f;
    }
    EXPECT_EQ(nonZero, 58);
    EXPECT_NEAR(weighted, 1.5433446, 1e-6);
}

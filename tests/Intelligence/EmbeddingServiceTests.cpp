/*
 * Tests the path from a text to a unit-length vector, the comparison of two vectors and the bytes
 * in which they are stored. A text is trimmed and cut, handed to a model that returns one vector
 * per token, and these are averaged and scaled to length one. Loading is tested with FakeModel,
 * whose behaviour is switched through a FakeModelState that the test keeps, while tests of cutting
 * and similarity use the service's default model. The service works asynchronously, so the embed
 * helper waits for each result.
 */
#include "Database/VectorBytes.h"
#include "Intelligence/Classifier.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/ProcessServices.h"
#include "Platform/HashedContextualEmbedding.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

using namespace tallowpin;

namespace {

// Blocks until the future is finished, which makes successive calls strictly ordered; the counter
// checks between them rely on that.
std::optional<EmbeddingService::Vector> embed(EmbeddingService& service, const QString& text)
{
    return service.vector(text).result();
}

// A model whose assets arrive later, whose load can fail and whose tokens can all be zero.
struct FakeModelState {
    std::atomic<bool> assetsPresent{false};
    std::atomic<bool> loadFails{false};
    std::atomic<bool> zeroVectors{false};
    std::atomic<int> created{0};
    std::atomic<int> requests{0};
    std::atomic<int> loads{0};
};

class FakeModel final : public ContextualEmbedding {
public:
    explicit FakeModel(FakeModelState& state) : state_(state) {}
    bool hasAvailableAssets() const override { return state_.assetsPresent; }
    void requestAssets(std::function<void(bool)> completion) override
    {
        // Reports failure at once, without waiting. The assets "arrive" only when a test sets
        // assetsPresent, so the service has to find that out through hasAvailableAssets.
        ++state_.requests;
        completion(false);
    }
    bool load() override
    {
        ++state_.loads;
        return !state_.loadFails;
    }
    int dimension() const override { return 4; }
    std::optional<TokenVectors> embeddingResult(const QString& text) const override
    {
        TokenVectors result;
        result.dimension = 4;
        // The text length is just a convenient non-zero size. Scaling to unit length removes it
        // again, so different texts give the same vector here.
        const float v = state_.zeroVectors ? 0.0f : float(text.size());
        result.values = {v, 0, 0, 0, 0, v, 0, 0};   // two tokens
        return result;
    }

private:
    FakeModelState& state_;
};

EmbeddingService::ModelFactory fakeFactory(FakeModelState& state)
{
    return [&state]() -> std::unique_ptr<ContextualEmbedding> {
        ++state.created;
        return std::make_unique<FakeModel>(state);
    };
}

// Length is counted in code units, and the cut may fall inside a word.
QString repeatedWords(const QString& words, int length)
{
    QString text;
    while (text.size() < length)
        text += words;
    return text.left(length);
}

}   // namespace

// No model is even created for text that is blank after trimming, which shows that the factory
// runs on first need and not in the constructor.
TEST(EmbeddingService, BlankTextGivesNoVectorWithoutTouchingTheModel)
{
    FakeModelState state;
    state.assetsPresent = true;
    EmbeddingService service(fakeFactory(state));
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t\r\n  ")})
        EXPECT_FALSE(embed(service, blank).has_value());
    EXPECT_EQ(state.created.load(), 0);
}

// Follows one service through its states: assets missing, load failing, load succeeding, model
// kept. The request is not repeated although it was answered with failure, and load is not tried
// before the assets exist.
TEST(EmbeddingService, RequestsMissingAssetsOnceAndLoadsWhenTheyArrive)
{
    FakeModelState state;
    EmbeddingService service(fakeFactory(state));
    EXPECT_FALSE(embed(service, QStringLiteral("hello")).has_value());
    EXPECT_EQ(state.requests.load(), 1);
    EXPECT_FALSE(embed(service, QStringLiteral("hello")).has_value());
    EXPECT_EQ(state.requests.load(), 1);
    EXPECT_EQ(state.loads.load(), 0);

    state.assetsPresent = true;
    state.loadFails = true;
    EXPECT_FALSE(embed(service, QStringLiteral("hello")).has_value());
    state.loadFails = false;
    const auto vector = embed(service, QStringLiteral("hello"));   // a failed load is tried again
    ASSERT_TRUE(vector.has_value());
    EXPECT_EQ(state.loads.load(), 2);
    // Mean of (5,0,0,0) and (0,5,0,0), scaled to unit length.
    const float h = float(1.0 / std::sqrt(2.0));
    EXPECT_EQ(*vector, (EmbeddingService::Vector{h, h, 0, 0}));

    EXPECT_TRUE(embed(service, QStringLiteral("again")).has_value());
    EXPECT_EQ(state.loads.load(), 2);   // loaded once, kept
    EXPECT_EQ(state.requests.load(), 1);
}

// A mean of zero has no direction and cannot be scaled to length one, so the result is empty
// instead of a division by zero. Text made only of punctuation gives the default model no tokens
// and ends the same way.
TEST(EmbeddingService, ZeroVectorsAndTokenlessTextsGiveNoVector)
{
    FakeModelState state;
    state.assetsPresent = true;
    state.zeroVectors = true;
    EmbeddingService fake(fakeFactory(state));
    EXPECT_FALSE(embed(fake, QStringLiteral("nothing to see")).has_value());

    EmbeddingService real;
    EXPECT_FALSE(embed(real, QStringLiteral("?! … —")).has_value());
}

TEST(EmbeddingService, EmbedsOnlyTheFirstSixHundredCharactersTrimmed)
{
    EmbeddingService service;
    // The phrase has 28 characters: 21 copies fill 588, and the remaining 12 are "quiet harbou".
    // The limit thus falls inside a word that runs straight into the tail, and a cut one character
    // off would alter that last word.
    const QString head = repeatedWords(QStringLiteral("quiet harbour boats at dawn "), 600);
    const QString tail = repeatedWords(QStringLiteral("volcanic eruption lava flow "), 1400);
    const auto whole = embed(service, head + tail);
    const auto first = embed(service, head.trimmed());
    const auto rest = embed(service, tail);
    ASSERT_TRUE(whole && first && rest);
    EXPECT_EQ(*whole, *first);
    EXPECT_LT(EmbeddingService::cosine(*whole, *rest), 0.2f);

    // Characters are user-perceived ones: a letter with a combining accent counts once.
    const QString accented = QString(QStringLiteral("e\u0301")).repeated(600);
    const auto cut = embed(service, accented + QStringLiteral(" tail words here"));
    const auto exact = embed(service, accented);
    ASSERT_TRUE(cut && exact);
    EXPECT_EQ(*cut, *exact);

    // White space at both ends of the cut text is dropped.
    const auto padded = embed(service, QStringLiteral("\n  harbour boats \t"));
    const auto bare = embed(service, QStringLiteral("harbour boats"));
    ASSERT_TRUE(padded && bare);
    EXPECT_EQ(*padded, *bare);
}

TEST(EmbeddingService, ProducedVectorsHaveUnitLengthAndCosineOneWithThemselves)
{
    EmbeddingService service;
    for (const QString& text : {QStringLiteral("a"), QStringLiteral("Minimal poster typography"),
                                repeatedWords(QStringLiteral("Grüße aus München, schönes Wetter! "), 280)}) {
        const auto v = embed(service, text);
        ASSERT_TRUE(v.has_value()) << text.toStdString();
        EXPECT_EQ(v->size(), size_t(HashedContextualEmbedding::modelDimension));
        // The product of a vector with itself is its squared length, so a value near 1 proves the
        // scaling; the tolerance allows for float rounding.
        EXPECT_NEAR(EmbeddingService::cosine(*v, *v), 1.0f, 1e-5f);
    }
}

// Vectors of different size score 0 instead of being compared over their common part.
TEST(EmbeddingService, CosineIsZeroForEmptyOrMismatchedVectors)
{
    const EmbeddingService::Vector three{1, 2, 3};
    EXPECT_EQ(EmbeddingService::cosine(three, EmbeddingService::Vector{1, 2}), 0.0f);
    EXPECT_EQ(EmbeddingService::cosine({}, {}), 0.0f);
    EXPECT_EQ(EmbeddingService::cosine({}, three), 0.0f);
    // 1 + 4 + 9 = 14. The result is a true cosine only for vectors of unit length, which is what
    // the service produces.
    EXPECT_EQ(EmbeddingService::cosine(three, three), 14.0f);   // a plain dot product, not normalised
}

// Each float takes four bytes, lowest byte first: 1.0f has the bits 3F800000 and is stored as 00
// 00 80 3F. There is no header or count, so the byte length alone tells how many floats there are.
TEST(EmbeddingService, StoredByteForm)
{
    EXPECT_EQ(EmbeddingService::encode(EmbeddingService::Vector{1.0f}), QByteArray::fromHex("0000803f"));
    EXPECT_TRUE(EmbeddingService::encode({}).isEmpty());
    EXPECT_EQ(EmbeddingService::encode(EmbeddingService::Vector{-2.0f, 0.5f}), QByteArray::fromHex("000000c00000003f"));

    // A reader takes the whole floats and ignores a trailing remainder.
    const QByteArray ten = QByteArray::fromHex("0000803f000000c0abcd");
    EXPECT_EQ(EmbeddingService::decode(ten), (EmbeddingService::Vector{1.0f, -2.0f}));
    EXPECT_TRUE(EmbeddingService::decode(QByteArray::fromHex("0000803f").left(3)).empty());
    EXPECT_TRUE(EmbeddingService::decode(QByteArray()).empty());

    EmbeddingService service;
    const auto v = embed(service, QStringLiteral("round trip through the stored form"));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(EmbeddingService::encode(*v).size(), qsizetype(v->size() * 4));
    EXPECT_EQ(EmbeddingService::decode(EmbeddingService::encode(*v)), *v);
}

// Two bounds work together: the related text must lead by more than 0.2, and the unrelated one
// must stay below 0.15 on its own. The second keeps a model from passing that rates everything as
// similar. Anchors in English, French, German and Turkish also bring in accents and word endings.
TEST(EmbeddingService, RelatedTextsScoreClearlyHigherThanUnrelatedOnes)
{
    struct Case {
        const char* anchor;
        const char* related;
        const char* unrelated;
    };
    const Case cases[] = {
        {"Beautiful minimalist logo design for a coffee brand", "Coffee shop branding and logo designs",
         "The central bank raised interest rates again this quarter"},
        {"Tips for running your first marathon", "I ran my first marathon today, runners everywhere",
         "New vegan lasagna recipe with spinach and ricotta"},
        {"Recette facile du gâteau au chocolat", "Le meilleur gâteau chocolat maison, recette rapide",
         "Les élections législatives approchent en France"},
        {"Neue Fotografie-Ausstellung in Berlin eröffnet", "Fotografien aus Berlin: die Ausstellung des Jahres",
         "Wie man Tomaten im Garten richtig gießt"},
        {"Rust async runtime performance benchmarks", "Benchmarking async performance in Rust",
         "Watercolor landscape painting of the Alps at sunset"},
        {"Istanbul'da harika bir kahvaltı mekanı", "Istanbul kahvaltı mekanları listesi",
         "Yeni telefon modelinin kamera testi"},
    };
    EmbeddingService service;
    for (const Case& c : cases) {
        const auto anchor = embed(service, QString::fromUtf8(c.anchor));
        const auto related = embed(service, QString::fromUtf8(c.related));
        const auto unrelated = embed(service, QString::fromUtf8(c.unrelated));
        ASSERT_TRUE(anchor && related && unrelated);
        const float near = EmbeddingService::cosine(*anchor, *related);
        const float far = EmbeddingService::cosine(*anchor, *unrelated);
        EXPECT_GT(near, far + 0.2f) << c.anchor << ": related " << near << ", unrelated " << far;
        EXPECT_LT(far, 0.15f) << c.anchor;
    }
}

TEST(EmbeddingService, TheProcessServiceRunsCallsOffTheCallingThread)
{
    ProcessServices process;
    EmbeddingService& service = *process.services().embeddings;
    auto future = service.vector(QStringLiteral("one shared service"));
    ASSERT_TRUE(test::waitFor(future));
    EXPECT_TRUE(future.result().has_value());
    // The similarity fallback of the same set waits for that one service.
    auto similar =
        QtConcurrent::run([&] { return process.services().similarity->vector(QStringLiteral("one shared service")); });
    ASSERT_TRUE(test::waitFor(similar));
    EXPECT_EQ(similar.result(), future.result());
}

// Two encoders write the same stored form and must agree byte for byte, or vectors written by one
// could not be read by the other. The values include negative zero, infinity, a number near the
// float maximum and the smallest denormal.
TEST(VectorBytesTest, MatchesTheEmbeddingServiceForm)
{
    const std::vector<float> v{1.0f, -2.5f, 0.0f, -0.0f, std::numeric_limits<float>::infinity(), 3.4e38f, 1e-45f};
    EXPECT_EQ(VectorBytes::encode(v), EmbeddingService::encode(v));
    // The explicit length is needed because the bytes start with zero, where a C string would end.
    EXPECT_EQ(VectorBytes::encode(std::vector<float>{1.0f}), QByteArray("\x00\x00\x80\x3F", 4));
    const std::vector<float> back = VectorBytes::decode(VectorBytes::encode(v));
    ASSERT_EQ(back.size(), v.size());
    // Bits are compared, not values, since 0.0f == -0.0f would hide a lost sign.
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(std::bit_cast<quint32>(back[i]), std::bit_cast<quint32>(v[i]));
    EXPECT_TRUE(VectorBytes::encode(std::vector<float>{}).isEmpty());
}

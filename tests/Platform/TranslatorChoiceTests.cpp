/*
 * Checks how one chooser shares translation work between two engines, using fakes that record
 * their calls and serve a given set of source languages. Each test builds the choice over its
 * fakes, sends requests through the on-open or the pivot side, and then reads the outcome and the
 * fakes' call counts to see which engine got them. Counts add up within a test, so the order of
 * requests matters to the expected numbers.
 */
#include "Platform/TranslatorChoice.h"
#include "Platform/UnavailableTranslator.h"
#include "support/FakeTranslator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace tallowpin {
namespace {

using test::FakeTranslator;

template <typename T>
T resultOf(const QFuture<T>& future)
{
    // The wait comes first because result() blocks the calling thread until the future finishes.
    EXPECT_TRUE(test::waitFor(future));
    return future.result();
}

TEST(TranslatorChoice, OnOpenPrefersTheModelAndThePivotPrefersApertium)
{
    auto apertium = std::make_shared<FakeTranslator>(QSet<QString>{"es"});
    auto model = std::make_shared<FakeTranslator>(QSet<QString>{"es", "de"});
    TranslatorChoice choice(apertium, model);

    resultOf(choice.onOpen().translate("Hola", QStringLiteral("es"), "tr"));
    EXPECT_EQ(model->calls.size(), 1);
    EXPECT_EQ(apertium->calls.size(), 0);

    resultOf(choice.pivot().translateBatch({{"1", "Hola"}}, QStringLiteral("es"), "en"));
    EXPECT_EQ(apertium->calls.size(), 1);
    // A language only the model serves goes to the model, for the pivot too.
    resultOf(choice.pivot().translateBatch({{"2", "Hallo"}}, QStringLiteral("de"), "en"));
    // The second call is this one; the first came from the on-open request above.
    EXPECT_EQ(model->calls.size(), 2);
    EXPECT_FALSE(choice.pivot().canTranslate(QStringLiteral("fr"), "en"));
    EXPECT_EQ(resultOf(choice.pivot().translate("Salut", QStringLiteral("fr"), "en")).outcome,
              TranslationOutcome::unavailable);
}

TEST(TranslatorChoice, AnUnavailableEngineHandsOverAndAFailureDoesNot)
{
    auto apertium = std::make_shared<FakeTranslator>(QSet<QString>{"es"});
    auto model = std::make_shared<FakeTranslator>(QSet<QString>{"es"});
    TranslatorChoice choice(apertium, model);

    // The script overrides the fake's normal answer while the model still claims to serve es, so
    // the refusal only shows up once the call is made.
    model->singleScript = [](const QString&, const std::optional<QString>&) -> std::optional<Translation> {
        return Translation::failure(TranslationOutcome::unavailable, QStringLiteral("no server"));
    };
    const Translation handedOver = resultOf(choice.onOpen().translate("Hola", QStringLiteral("es"), "en"));
    EXPECT_EQ(handedOver, Translation::translated(QStringLiteral("EN:Hola")));
    EXPECT_EQ(apertium->calls.size(), 1);

    model->singleScript = [](const QString&, const std::optional<QString>&) -> std::optional<Translation> {
        return Translation::failure(TranslationOutcome::failed, QStringLiteral("HTTP 500"));
    };
    EXPECT_EQ(resultOf(choice.onOpen().translate("Hola", QStringLiteral("es"), "en")).outcome,
              TranslationOutcome::failed);
    // Still the one call from the hand-over: a failed result is final and does not reach the
    // second engine.
    EXPECT_EQ(apertium->calls.size(), 1);
}

TEST(TranslatorChoice, WithoutAModelEngineApertiumServesBothAndAvailabilityIsPassedOn)
{
    auto apertium = std::make_shared<FakeTranslator>(QSet<QString>{"es"});
    TranslatorChoice choice(apertium, nullptr);
    QSignalSpy changed(&choice, &TranslatorChoice::availabilityChanged);
    EXPECT_TRUE(choice.onOpen().canTranslate(QStringLiteral("es"), "tr"));
    EXPECT_FALSE(choice.onOpen().canTranslate(std::nullopt, "tr"));
    apertium->setLanguages({"es", "de"});
    // The spy sits on the choice, so this one signal is the fake's change passed through it.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(choice.pivot().canTranslate(QStringLiteral("de"), "en"));

    UnavailableTranslator none;
    EXPECT_FALSE(none.canTranslate(QStringLiteral("es"), "en"));
    EXPECT_EQ(resultOf(none.translateBatch({{"1", "Hola"}}, QStringLiteral("es"), "en")).outcome,
              TranslationOutcome::unavailable);
}

}   // namespace
}   // namespace tallowpin

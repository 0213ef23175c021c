/*
 * Follows a vision model's free-text reply on its way to a category. The text between the outer
 * braces is cut out, decoded strictly as a verdict, matched to one of the offered options, and its
 * confidence is defaulted or clamped. Each step is tested alone, and pickFromReply is tested as
 * the whole chain; a step that fails leaves no pick. The engine used on this platform does not
 * load and picks nothing.
 */
#include "Platform/InProcessEngine.h"
#include "Platform/VisionVerdict.h"

#include <gtest/gtest.h>

namespace tallowpin {
namespace {

TEST(InProcessEngine, IsUnavailableOnThisPlatform)
{
    UnavailableInProcessEngine engine;
    EXPECT_FALSE(engine.ensureLoaded());
    // Picking without a loaded engine gives nullopt, with or without an image path, so a caller
    // needs no check of its own first.
    EXPECT_EQ(engine.pick({"Design", "Tools"}, "A poster.", std::nullopt), std::nullopt);
    EXPECT_EQ(engine.pick({"Design"}, "A poster.", QString("/tmp/missing.jpg")), std::nullopt);
}

TEST(InProcessEngine, AsksForCompactJson)
{
    // The whole text is compared, so any change to the wording or to the keys shows here. The keys
    // are the ones VisionVerdict::decode reads.
    EXPECT_EQ(
        InProcessEngine::question("Which?"),
        R"(Which? Respond ONLY with compact JSON, no markdown fences: {"description":"...","category":"...","confidence":0.0})");
}

TEST(InProcessEngine, ExtractsTheTextBetweenTheFirstAndLastBrace)
{
    // Only the outer braces are looked for; the text between them is not checked. Two objects with
    // a word between them therefore come out as one piece, which the decoder refuses later. In "}
    // backwards {" the first opening brace is at 12 and the last closing one at 0, so there is
    // nothing to cut out.
    const struct {
        const char* reply;
        std::optional<QString> object;
    } cases[] = {
        {R"({"category":"Design"})", QString(R"({"category":"Design"})")},
        {"```json\n{\"category\":\"Design\"}\n```", QString(R"({"category":"Design"})")},
        {"Sure! {\"category\":\"a\",\n\"confidence\":0.5} Hope that helps.",
         QString("{\"category\":\"a\",\n\"confidence\":0.5}")},
        {R"({"category":"a"} and {"category":"b"})", QString(R"({"category":"a"} and {"category":"b"})")},
        {"no object here", std::nullopt},
        {"} backwards {", std::nullopt},
        {"{ unclosed", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InProcessEngine::extractJsonObject(QString::fromUtf8(c.reply)), c.object) << c.reply;
}

TEST(InProcessEngine, MatchesTheCategoryToAnOption)
{
    // The category is trimmed and compared without regard to case. An equal option wins over the
    // whole list first; only then does containment in either direction count, in list order. So
    // "art" gives "Art" although "Smart Home" stands before it and contains "art". An empty
    // category is refused beforehand, since every text contains the empty one.
    const struct {
        const char* category;
        QStringList options;
        std::optional<QString> match;
    } cases[] = {
        {"design", {"Design"}, QString("Design")},
        {"  Design\n", {"Tools", "Design"}, QString("Design")},
        {"ui", {"Tools", "UI Design"}, QString("UI Design")},      // the option contains it
        {"design / web", {"Design"}, QString("Design")},           // it contains the option
        {"design", {"Web Design", "Design"}, QString("Design")},   // exact beats containment
        {"art", {"Tools", "Smart Home", "Art"}, QString("Art")},
        {"Smart", {"Smart Home", "Smartphones"}, QString("Smart Home")},   // list order decides
        {"cooking", {"Design", "Tools"}, std::nullopt},
        {"design", {}, std::nullopt},
        {"", {"Design", "Tools"}, std::nullopt},   // containment would take the first
        {"  \n", {"Design", "Tools"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InProcessEngine::matchOption(QString::fromUtf8(c.category), c.options), c.match) << c.category;
}

TEST(InProcessEngine, ReadsAReplyIntoAPick)
{
    const QStringList options{"Tools", "UI Design"};
    // Traced for the first reply: the object is cut out, "ui" is contained in "UI Design", and 0.8
    // is within range and stays. Without a confidence the pick gets 0.7, and 1.4 and -0.3 become
    // 1.0 and 0.0. The pick carries the option's own spelling, not the model's.
    const struct {
        const char* reply;
        std::optional<VisionPick> pick;
    } cases[] = {
        {R"({"description":"A dashboard.","category":"ui","confidence":0.8})",
         VisionPick{"UI Design", 0.8, QString("A dashboard.")}},
        {"```json\n{\"category\":\"tools\"}\n```", VisionPick{"Tools", 0.7, std::nullopt}},
        {R"({"category":"Tools","confidence":1.4})", VisionPick{"Tools", 1.0, std::nullopt}},
        {R"({"category":"Tools","confidence":-0.3})", VisionPick{"Tools", 0.0, std::nullopt}},
        {R"({"category":"Tools"} {"category":"UI Design"})", std::nullopt},   // two objects do not decode
        {R"({"description":"No category"})", std::nullopt},
        {R"({"category":"Cooking"})", std::nullopt},
        {"I cannot tell.", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InProcessEngine::pickFromReply(QString::fromUtf8(c.reply), options), c.pick) << c.reply;
}

TEST(VisionVerdict, DecodesStrictly)
{
    // The whole text must be one JSON object, with nothing but white space around it. The category
    // is required and kept as written, spaces included, because trimming belongs to the matching.
    // A null description or confidence counts as absent, but one of the wrong type refuses the
    // whole verdict.
    const struct {
        const char* json;
        std::optional<VisionVerdict> verdict;
    } cases[] = {
        {R"({"category":"design"})", VisionVerdict{std::nullopt, "design", std::nullopt}},
        {R"( {"category":"design","description":"d","confidence":1,"extra":[1]} )",
         VisionVerdict{QString("d"), "design", 1.0}},
        {R"({"category":"design","description":null,"confidence":null})",
         VisionVerdict{std::nullopt, "design", std::nullopt}},
        {R"({"category":" Design "})", VisionVerdict{std::nullopt, " Design ", std::nullopt}},
        {R"({"category":7})", std::nullopt},
        {R"({"category":null})", std::nullopt},
        {R"({"category":"design","confidence":"high"})", std::nullopt},
        {R"({"category":"design","description":5})", std::nullopt},
        {R"(["design"])", std::nullopt},
        {"```json\n{\"category\":\"design\"}\n```", std::nullopt},
        {R"(Answer: {"category":"design"})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisionVerdict::decode(QByteArray(c.json)), c.verdict) << c.json;
}

TEST(VisionVerdict, DefaultsAndClampsTheConfidence)
{
    EXPECT_DOUBLE_EQ(VisionVerdict::clampedConfidence(std::nullopt), 0.7);
    EXPECT_DOUBLE_EQ(VisionVerdict::clampedConfidence(0.42), 0.42);
    EXPECT_DOUBLE_EQ(VisionVerdict::clampedConfidence(1.7), 1.0);
    EXPECT_DOUBLE_EQ(VisionVerdict::clampedConfidence(-0.2), 0.0);
    // A stated zero stays zero: the default of 0.7 is for a missing confidence only.
    EXPECT_DOUBLE_EQ(VisionVerdict::clampedConfidence(0.0), 0.0);
    EXPECT_DOUBLE_EQ(VisionVerdict::clampedConfidence(1.0), 1.0);
}

}   // namespace
}   // namespace tallowpin

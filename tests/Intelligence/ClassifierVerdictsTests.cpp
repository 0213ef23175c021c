/*
 * Checks the two structured answers a model gives, ModelVerdict for the first choice and
 * SubVerdict for the refinement. Each type publishes a schema that describes its fields and
 * decodes a JSON object by the same fields. The tests therefore compare the schema literally, then
 * feed fitting and unfitting objects to the decoder, and finally turn verdicts back into content
 * to see that nothing is lost.
 */
#include "Intelligence/ClassifierVerdicts.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tallowpin;
using namespace tallowpin::Classifier;

namespace {

// Text that does not parse gives an empty object, so a typo in a test's JSON looks like missing
// fields and not like a parse error.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

}   // namespace

// Properties are compared as a list, so their order counts as well as their names, types and
// descriptions.
TEST(ClassifierVerdicts, SchemasCarryTheModelInstructions)
{
    const GenerationSchema& model = ModelVerdict::generationSchema();
    EXPECT_EQ(model.name, "ModelVerdict");
    using T = GenerationSchema::Type;
    EXPECT_EQ(
        model.properties,
        (QList<GenerationSchema::Property>{
            {"category", T::string, "The single best matching category name, copied verbatim from the provided list."},
            {"confidence", T::number, "Confidence between 0.0 and 1.0 that the category fits."},
            {"tags", T::string,
             "Between one and five short lowercase topic tags, comma separated. Example: swiftui, animation, open "
             "source"},
            {"summary", T::string,
             "One short sentence (max 18 words) summarizing what the post is about, in the post's own language."}}));
    const GenerationSchema& sub = SubVerdict::generationSchema();
    EXPECT_EQ(sub.name, "SubVerdict");
    EXPECT_EQ(
        sub.properties,
        (QList<GenerationSchema::Property>{
            {"category", T::string, "The single best matching option name, copied verbatim from the provided list."},
            {"confidence", T::number, "Confidence between 0.0 and 1.0 that the option fits."}}));
}

// Unknown keys such as x are ignored, a whole number is accepted as confidence, and an empty
// summary is still a summary. A missing field or one of the wrong type rejects the whole verdict.
TEST(ClassifierVerdicts, DecodingFollowsTheSchema)
{
    EXPECT_EQ(ModelVerdict::fromContent(
                  object(R"({"category":"Design","confidence":1.7,"tags":"a, b","summary":"S.","x":1})")),
              (ModelVerdict{"Design", 1.7, "a, b", "S."}));   // the confidence is clamped later, not here
    EXPECT_EQ(ModelVerdict::fromContent(object(R"({"category":"Design","confidence":1,"tags":"a","summary":""})")),
              (ModelVerdict{"Design", 1.0, "a", ""}));
    // One absent confidence, one confidence given as a string, one numeric tags field. Decoder and
    // schema reader must both refuse each, so that the two cannot drift apart.
    for (const char* bad : {R"({"category":"Design","tags":"a","summary":"S."})",
                            R"({"category":"Design","confidence":"0.9","tags":"a","summary":"S."})",
                            R"({"category":"Design","confidence":0.9,"tags":3,"summary":"S."})"}) {
        EXPECT_FALSE(ModelVerdict::fromContent(object(bad))) << bad;
        EXPECT_FALSE(ModelVerdict::generationSchema().read(bad).fits()) << bad;
    }

    EXPECT_EQ(SubVerdict::fromContent(object(R"({"category":"UI","confidence":0})")), (SubVerdict{"UI", 0.0}));
    EXPECT_FALSE(SubVerdict::fromContent(object(R"({"category":"UI"})")));

    // Content written from a verdict must decode to an equal one; 0.25 and 0.5 are exact in
    // binary, so comparing with == involves no rounding.
    const ModelVerdict verdict{"Design", 0.25, "a", "S."};
    EXPECT_EQ(ModelVerdict::fromContent(verdict.content()), verdict);
    EXPECT_EQ(SubVerdict::fromContent(SubVerdict{"UI", 0.5}.content()), (SubVerdict{"UI", 0.5}));
}

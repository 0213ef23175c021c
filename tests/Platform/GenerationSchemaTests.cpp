/*
 * Checks both uses of a GenerationSchema: writing itself as JSON Schema text for a model, and
 * reading the model's reply back against the same properties. One schema with a string and a
 * number serves both tests. A reply that does not fit yields an error text that names the schema
 * and the trouble.
 */
#include "Platform/GenerationSchema.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tallowpin;

namespace {

// The first description holds quotes and a newline, so the schema text is right only if it escapes
// them.
const GenerationSchema schema{QStringLiteral("Answer"),
                              {{QStringLiteral("name"), GenerationSchema::Type::string, QStringLiteral("Say \"hi\"\n")},
                               {QStringLiteral("score"), GenerationSchema::Type::number, QStringLiteral("0 to 1")}}};

}   // namespace

TEST(GenerationSchema, JsonSchemaRequiresEveryPropertyInOrder)
{
    const QByteArray text = schema.jsonSchemaText();
    // Compared as bytes because the order counts. QJsonObject sorts its keys and would write
    // "properties" before "type", so the text cannot come from simply printing the object.
    EXPECT_EQ(text,
              QByteArray(R"({"type":"object","properties":{"name":{"type":"string","description":"Say \"hi\"\n"},)"
                         R"("score":{"type":"number","description":"0 to 1"}},"required":["name","score"]})"));
    // Object comparison ignores key order, so this checks that the text and the object say the
    // same.
    EXPECT_EQ(QJsonDocument::fromJson(text).object(), schema.jsonSchema());
    EXPECT_EQ(schema.jsonSchema().value(QLatin1String("required")).toArray(), (QJsonArray{"name", "score"}));
}

TEST(GenerationSchema, RepliesTable)
{
    struct Case {
        const char* reply;
        bool fits;
        const char* errorPart;
    };
    const Case cases[] = {
        {R"({"name":"a","score":0.5})", true, ""},
        {R"({"name":"a","score":1,"extra":[1]})", true, ""},   // an integer is a number; extra keys are ignored
        {R"({"name":"a"})", false, "\"score\" is missing"},
        {R"({"name":"a","score":"0.5"})", false, "\"score\" is not a number"},
        {R"({"name":7,"score":0.5})", false, "\"name\" is not a string"},
        {R"({"name":null,"score":0.5})", false, "\"name\" is not a string"},
        {R"([{"name":"a","score":0.5}])", false, "not a JSON object"},
        {R"({"name":"a","score":0.5)", false, "not JSON"},
        {"", false, "not JSON"},
    };
    for (const Case& c : cases) {
        const GenerationSchema::Reply reply = schema.read(c.reply);
        EXPECT_EQ(reply.fits(), c.fits) << c.reply;
        if (c.fits) {
            EXPECT_TRUE(reply.error.isEmpty());
        } else {
            // The error starts with the schema's name, which tells the reader of a log which
            // request went wrong.
            EXPECT_TRUE(reply.error.startsWith(QLatin1String("Answer: "))) << reply.error.toStdString();
            EXPECT_TRUE(reply.error.contains(QLatin1String(c.errorPart))) << reply.error.toStdString();
        }
    }
}

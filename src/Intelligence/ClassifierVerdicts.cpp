/*
 * Defines the form of the language model's two answers and converts them between JSON and plain
 * values. The same schema serves twice: runStages sends it with the question, and fromContent
 * checks the reply against it before reading any field. content goes the other way under the same
 * keys, so a key has to be changed in all of these places together.
 */
#include "Intelligence/ClassifierVerdicts.h"

namespace tallowpin::Classifier {

namespace {

using Type = GenerationSchema::Type;

// A missing key or a value of another type gives an empty string, not an error. That is why
// fromContent checks the schema before calling this.
QString text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}
double number(const QJsonObject& o, const char* key)
{
    // Likewise gives 0.0 for a value that is not a number.
    return o.value(QLatin1String(key)).toDouble();
}

}   // namespace

const GenerationSchema& ModelVerdict::generationSchema()
{
    // Built on the first call; the language makes this initialisation safe across threads, and the
    // reference stays valid until the program ends.
    static const GenerationSchema schema{
        QStringLiteral("ModelVerdict"),
        {
            {QStringLiteral("category"), Type::string,
             QStringLiteral("The single best matching category name, copied verbatim from the provided list.")},
            {QStringLiteral("confidence"), Type::number,
             QStringLiteral("Confidence between 0.0 and 1.0 that the category fits.")},
            {QStringLiteral("tags"), Type::string,
             QStringLiteral("Between one and five short lowercase topic tags, comma separated. Example: swiftui, "
                            "animation, open source")},
            {QStringLiteral("summary"), Type::string,
             QStringLiteral("One short sentence (max 18 words) summarizing what the post is about, in the post's "
                            "own language.")},
        }};
    return schema;
}

std::optional<ModelVerdict> ModelVerdict::fromContent(const QJsonObject& content)
{
    // Only the form is tested here. Limits on the values are applied later by runStages, which
    // clamps the confidence and shortens tags and summary.
    if (generationSchema().mismatch(content))
        return std::nullopt;
    // Values are passed by position, so their order must follow the declaration of the type.
    return ModelVerdict{text(content, "category"), number(content, "confidence"), text(content, "tags"),
                        text(content, "summary")};
}

QJsonObject ModelVerdict::content() const
{
    return QJsonObject{{QStringLiteral("category"), category},
                       {QStringLiteral("confidence"), confidence},
                       {QStringLiteral("tags"), tags},
                       {QStringLiteral("summary"), summary}};
}

// Asks for no tags or summary, because the result takes those from the first answer.
const GenerationSchema& SubVerdict::generationSchema()
{
    static const GenerationSchema schema{
        QStringLiteral("SubVerdict"),
        {
            {QStringLiteral("category"), Type::string,
             QStringLiteral("The single best matching option name, copied verbatim from the provided list.")},
            {QStringLiteral("confidence"), Type::number,
             QStringLiteral("Confidence between 0.0 and 1.0 that the option fits.")},
        }};
    return schema;
}

std::optional<SubVerdict> SubVerdict::fromContent(const QJsonObject& content)
{
    // An empty result here costs only the refinement: runStages then keeps the root it already
    // has.
    if (generationSchema().mismatch(content))
        return std::nullopt;
    return SubVerdict{text(content, "category"), number(content, "confidence")};
}

QJsonObject SubVerdict::content() const
{
    return QJsonObject{{QStringLiteral("category"), category}, {QStringLiteral("confidence"), confidence}};
}

}   // namespace tallowpin::Classifier

/*
 * Writes a list of named, typed properties as a JSON Schema, and checks reply texts against the
 * same list. The schema exists as a Qt object and as hand-built text, which must describe the same
 * shape; only the text keeps the properties in list order. Reading goes from parsing to the object
 * test to the property check, and the first failure becomes the error.
 */
#include "Platform/GenerationSchema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace tallowpin {

namespace {

QString typeName(GenerationSchema::Type type)
{
    return type == GenerationSchema::Type::number ? QStringLiteral("number") : QStringLiteral("string");
}

// `text` as a JSON string literal, quotes included.
QByteArray jsonString(const QString& text)
{
    // QJsonDocument holds only an object or an array, so the string is wrapped in an array, which
    // brings Qt's escaping, and the two brackets are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}   // namespace

QJsonObject GenerationSchema::jsonSchema() const
{
    QJsonObject props;
    QJsonArray required;
    for (const Property& p : properties) {
        props.insert(
            p.name,
            QJsonObject{{QStringLiteral("type"), typeName(p.type)}, {QStringLiteral("description"), p.description}});
        required.append(p.name);
    }
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                       {QStringLiteral("properties"), props},
                       {QStringLiteral("required"), required}};
}

QByteArray GenerationSchema::jsonSchemaText() const
{
    QByteArray out = R"({"type":"object","properties":{)";
    QByteArray required;
    // Both lists grow in one pass, with a comma before every entry but the first. Names and
    // descriptions go through jsonString, so quotes in them cannot break the text.
    for (qsizetype i = 0; i < properties.size(); ++i) {
        const Property& p = properties.at(i);
        if (i > 0) {
            out += ',';
            required += ',';
        }
        out += jsonString(p.name) + R"(:{"type":)" + jsonString(typeName(p.type)) + R"(,"description":)"
            + jsonString(p.description) + '}';
        required += jsonString(p.name);
    }
    out += R"(},"required":[)" + required + "]}";
    return out;
}

std::optional<QString> GenerationSchema::mismatch(const QJsonObject& reply) const
{
    // Stops at the first property that does not fit, in schema order. For a number, 3 and 3.5 fit,
    // but "3" in quotes and null do not.
    for (const Property& p : properties) {
        const auto it = reply.constFind(p.name);
        if (it == reply.constEnd())
            return QStringLiteral("%1: the property \"%2\" is missing").arg(name, p.name);
        const bool fits = p.type == Type::number ? it->isDouble() : it->isString();
        if (!fits)
            return QStringLiteral("%1: the property \"%2\" is not a %3").arg(name, p.name, typeName(p.type));
    }
    return std::nullopt;
}

GenerationSchema::Reply GenerationSchema::read(QByteArrayView text) const
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt, QStringLiteral("%1: the reply is not JSON (%2)").arg(name, parseError.errorString())};
    // An array such as [1] parses without error and is turned away here.
    if (!document.isObject())
        return {std::nullopt, QStringLiteral("%1: the reply is not a JSON object").arg(name)};
    const QJsonObject object = document.object();
    if (std::optional<QString> error = mismatch(object))
        return {std::nullopt, *error};
    // Content is set only on this path, together with an empty error.
    return {object, QString()};
}

}   // namespace tallowpin

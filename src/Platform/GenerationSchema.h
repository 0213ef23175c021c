#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tallowpin {

// The shape of a structured answer asked of a language model: a named object whose properties are all
// required, each a text or a number with a description that tells the model what to put there. The
// language-model layer sends it as a JSON Schema and checks every reply against it before anyone
// decodes the reply.
struct GenerationSchema {
    enum class Type { string, number };

    struct Property {
        QString name;
        Type type = Type::string;
        QString description;

        bool operator==(const Property&) const = default;
    };

    // A reply read against the schema: the object when it fits, otherwise why not.
    struct Reply {
        std::optional<QJsonObject> content;
        QString error;

        bool fits() const { return content.has_value(); }
    };

    QString name;                 // the answer type's name, e.g. "ModelVerdict"
    QList<Property> properties;   // in the order the model is to write them

    bool operator==(const GenerationSchema&) const = default;

    // {"type":"object","properties":{<name>:{"type":"string"|"number","description":…},…},"required":[every name]}
    // as a JSON object (whose keys Qt keeps sorted).
    QJsonObject jsonSchema() const;
    // The same schema as compact JSON text with the properties in schema order, for requests and
    // prompts where the order guides the model.
    QByteArray jsonSchemaText() const;

    // Why `reply` does not fit: a property missing or of the wrong JSON type (an integer is a number);
    // nothing when it fits. Keys the schema does not name are ignored.
    std::optional<QString> mismatch(const QJsonObject& reply) const;
    // Reads a reply text: it must be one JSON object that fits the schema.
    Reply read(QByteArrayView text) const;
};

}   // namespace tallowpin

/*
 * Converts an author to and from JSON under the same four keys. Reading fills a local author and
 * hands it out only after all four fields have passed, so a caller never gets a half-read one.
 */
#include "Models/Author.h"

#include "Models/JsonFields.h"

namespace tallowpin {

using namespace JsonFields;

QJsonObject Author::toJson() const
{
    QJsonObject o;
    putOptional(o, "id", id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("handle"), handle);
    putOptional(o, "avatar", avatar);
    return o;
}

std::optional<Author> Author::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Author a;
    if (!optionalString(o, "id", a.id) || !requireString(o, "name", a.name) || !requireString(o, "handle", a.handle)
        || !optionalString(o, "avatar", a.avatar))
        return std::nullopt;
    return a;
}

}   // namespace tallowpin

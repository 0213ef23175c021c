#include "Models/IngestAuthor.h"

#include "Models/IngestJson.h"

namespace tallowpin {

using namespace IngestJson;

std::optional<IngestAuthor> IngestAuthor::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    IngestAuthor a;
    if (!readString(o, QLatin1StringView("id"), a.id) || !readString(o, QLatin1StringView("name"), a.name)
        || !readString(o, QLatin1StringView("handle"), a.handle) || !readString(o, QLatin1StringView("avatar"), a.avatar))
        return std::nullopt;
    return a;
}

QJsonObject IngestAuthor::toJson() const
{
    QJsonObject o;
    writeString(o, QLatin1StringView("id"), id);
    writeString(o, QLatin1StringView("name"), name);
    writeString(o, QLatin1StringView("handle"), handle);
    writeString(o, QLatin1StringView("avatar"), avatar);
    return o;
}

Author IngestAuthor::toAuthor() const
{
    Author a;
    a.id = id;
    a.name = name.value_or(QString());
    a.handle = handle.value_or(QString());
    a.avatar = avatar;
    return a;
}

Author IngestAuthor::toAuthor(const std::optional<IngestAuthor>& author)
{
    return author ? author->toAuthor() : Author{};
}

IngestAuthor IngestAuthor::from(const Author& author)
{
    return IngestAuthor{author.id, author.name, author.handle, author.avatar};
}

} // namespace tallowpin

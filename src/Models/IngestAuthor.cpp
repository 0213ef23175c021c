/*
 * Carries an author between the ingest record, its JSON object and the stored form.
 */
#include "Models/IngestAuthor.h"

#include "Models/IngestJson.h"

namespace tallowpin {

using namespace IngestJson;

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
    // Name and handle are always present in the result, so one that was absent before toAuthor
    // comes back as an empty text.
    return IngestAuthor{author.id, author.name, author.handle, author.avatar};
}

}   // namespace tallowpin

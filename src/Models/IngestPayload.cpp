#include "Models/IngestPayload.h"

#include "Models/IngestJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace tallowpin {

using namespace IngestJson;

std::optional<IngestPayload> IngestPayload::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

std::optional<IngestPayload> IngestPayload::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    IngestPayload p;
    if (!readRecordList(o, QLatin1StringView("bookmarks"), p.bookmarks)
        || !readStringList(o, QLatin1StringView("removals"), p.removals))
        return std::nullopt;
    return p;
}

QJsonObject IngestPayload::toJson() const
{
    QJsonObject o;
    writeRecordList(o, QLatin1StringView("bookmarks"), bookmarks);
    if (removals)
        o.insert(QLatin1StringView("removals"), QJsonArray::fromStringList(*removals));
    return o;
}

} // namespace tallowpin

/*
 * Turns media items into JSON objects and back; both directions must agree on the keys, and a list
 * is read completely or not at all.
 */
#include "Models/MediaItem.h"

#include "Models/JsonFields.h"

namespace tallowpin {

using namespace JsonFields;

QJsonObject MediaItem::toJson() const
{
    QJsonObject o;
    // These two are written unconditionally, since fromJson refuses an object when either required
    // read fails.
    o.insert(QStringLiteral("type"), type);
    o.insert(QStringLiteral("url"), url);
    putOptional(o, "video", video);
    putOptional(o, "width", width);
    putOptional(o, "height", height);
    putOptional(o, "alt", alt);
    putOptional(o, "localPath", localPath);
    return o;
}

std::optional<MediaItem> MediaItem::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    MediaItem m;
    if (!requireString(o, "type", m.type) || !requireString(o, "url", m.url) || !optionalString(o, "video", m.video)
        || !optionalInt(o, "width", m.width) || !optionalInt(o, "height", m.height) || !optionalString(o, "alt", m.alt)
        || !optionalString(o, "localPath", m.localPath))
        return std::nullopt;
    return m;
}

QJsonArray MediaItem::toJsonArray(const QList<MediaItem>& items)
{
    QJsonArray a;
    for (const auto& m : items)
        a.append(m.toJson());
    return a;
}

// With three elements of which the second is bad, the first is discarded and the third is never
// looked at. Order is kept.
std::optional<QList<MediaItem>> MediaItem::fromJsonArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<MediaItem> items;
    const QJsonArray a = value.toArray();
    // Each element adds one item or ends the read, so this room is enough for the whole list.
    items.reserve(a.size());
    for (const auto& element : a) {
        auto m = fromJson(element);
        if (!m)
            return std::nullopt;
        items.append(std::move(*m));
    }
    return items;
}

}   // namespace tallowpin

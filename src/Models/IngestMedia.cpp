/*
 * Converts media between the ingest form, its JSON and the stored MediaItem. On the way in, an
 * item without a url is dropped; on the way out, each field is copied as it is stored.
 */
#include "Models/IngestMedia.h"

#include "Models/IngestJson.h"

namespace tallowpin {

using namespace IngestJson;

QJsonObject IngestMedia::toJson() const
{
    QJsonObject o;
    writeString(o, QLatin1StringView("type"), type);
    writeString(o, QLatin1StringView("url"), url);
    writeString(o, QLatin1StringView("video"), video);
    writeInteger(o, QLatin1StringView("width"), width);
    writeInteger(o, QLatin1StringView("height"), height);
    writeString(o, QLatin1StringView("alt"), alt);
    return o;
}

std::optional<MediaItem> IngestMedia::toMediaItem() const
{
    if (!url)
        return std::nullopt;
    MediaItem m;
    // The default applies only to an absent type; an empty text is kept as given.
    m.type = type.value_or(QStringLiteral("photo"));
    m.url = *url;
    m.video = video;
    m.width = width;
    m.height = height;
    m.alt = alt;
    return m;
}

QList<MediaItem> IngestMedia::toMediaItems(const std::optional<QList<IngestMedia>>& media)
{
    QList<MediaItem> items;
    if (!media)
        return items;
    // An upper bound, as items without a url are skipped below.
    items.reserve(media->size());
    for (const IngestMedia& m : *media)
        if (auto item = m.toMediaItem())
            items.append(std::move(*item));
    return items;
}

IngestMedia IngestMedia::from(const MediaItem& item)
{
    // The values are matched by position, so their order must follow the fields of IngestMedia.
    return IngestMedia{item.type, item.url, item.video, item.width, item.height, item.alt};
}

}   // namespace tallowpin

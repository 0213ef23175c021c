#pragma once

#include "Models/MediaItem.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tallowpin {

// One photo, video or animated GIF of an incoming post; every field may be absent.
struct IngestMedia {
    std::optional<QString> type;    // "photo", "video" or "animated_gif"
    std::optional<QString> url;     // the image; for a video or an animated GIF its still image
    std::optional<QString> video;   // the video file
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> alt;

    bool operator==(const IngestMedia&) const = default;

    QJsonObject toJson() const;

    // The stored item ("photo" when no type is given); nothing without "url" (an empty text counts).
    std::optional<MediaItem> toMediaItem() const;
    // The items that have a url, in order.
    static QList<MediaItem> toMediaItems(const std::optional<QList<IngestMedia>>& media);
    // The export form: never the local file path.
    static IngestMedia from(const MediaItem& item);
};

}   // namespace tallowpin

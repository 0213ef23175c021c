#pragma once

#include "Models/OptionalText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <QString>

#include <optional>

namespace tallowpin {

// One photo, video or animated GIF of a post; identified by its `url`.
struct MediaItem {
    QString type;                   // "photo", "video" or "animated_gif"
    QString url;                    // the image, or the poster image of a video
    OptionalText video;             // URL of the video file
    std::optional<qint64> width;    // pixels
    std::optional<qint64> height;   // pixels
    OptionalText alt;
    OptionalText localPath;   // set by the media store once downloaded

    bool operator==(const MediaItem&) const = default;

    QJsonObject toJson() const;
    static std::optional<MediaItem> fromJson(const QJsonValue& value);

    static QJsonArray toJsonArray(const QList<MediaItem>& items);
    // Nothing when the value is not an array or any element fails.
    static std::optional<QList<MediaItem>> fromJsonArray(const QJsonValue& value);
};

}   // namespace tallowpin

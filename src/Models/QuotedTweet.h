#pragma once

#include "Models/Author.h"
#include "Models/MediaItem.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tallowpin {

// The post that a post quotes. An absent media list differs from an empty one.
struct QuotedTweet {
    QString id;
    QString url;
    QString text;
    Author author;
    std::optional<QList<MediaItem>> media;

    bool operator==(const QuotedTweet&) const = default;

    QJsonObject toJson() const;
    static std::optional<QuotedTweet> fromJson(const QJsonValue& value);
};

}   // namespace tallowpin

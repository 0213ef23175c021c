#pragma once

#include "Models/IngestAuthor.h"
#include "Models/IngestMedia.h"
#include "Models/QuotedTweet.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tallowpin {

// The post that an incoming post quotes; every field may be absent.
struct IngestQuoted {
    std::optional<QString> id;
    std::optional<QString> url;
    std::optional<QString> text;
    std::optional<IngestAuthor> author;
    std::optional<QList<IngestMedia>> media;

    bool operator==(const IngestQuoted&) const = default;

    QJsonObject toJson() const;

    // The stored quoted post; nothing without "id". A media list that keeps no item becomes no list.
    std::optional<QuotedTweet> toQuotedTweet() const;
    // The export form: "media" always written, an empty list when the quoted post has none.
    static IngestQuoted from(const QuotedTweet& quoted);
};

}   // namespace tallowpin

#pragma once

#include "Models/Bookmark.h"
#include "Models/IngestAuthor.h"
#include "Models/IngestLink.h"
#include "Models/IngestMedia.h"
#include "Models/IngestQuoted.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tallowpin {

// One incoming post of the ingest format. Only "id" is required; it carries what was captured from the
// network, nothing that the application derives.
struct IngestBookmark {
    QString id;
    std::optional<QString> url;
    std::optional<QString> text;
    std::optional<QString> lang;
    std::optional<QString> createdAt;    // the network's date form or ISO 8601
    std::optional<QString> capturedAt;   // ISO 8601
    std::optional<qint64> likes;
    std::optional<qint64> reposts;
    std::optional<qint64> replies;
    std::optional<qint64> views;
    std::optional<IngestAuthor> author;
    std::optional<QList<IngestMedia>> media;
    std::optional<QList<IngestLink>> links;
    std::optional<IngestQuoted> quoted;
    std::optional<bool> partial;   // read (it must be a Boolean) but without effect

    bool operator==(const IngestBookmark&) const = default;

    QJsonObject toJson() const;

    // A new pending post; `now` stands in for a capture date that is missing or unreadable.
    Bookmark toBookmark(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
};

}   // namespace tallowpin

#pragma once

#include "Models/IngestBookmark.h"

#include <QByteArrayView>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tallowpin {

// One batch of the ingest format: the body of an ingest request, a JSON import file or the library export.
struct IngestPayload {
    std::optional<QList<IngestBookmark>> bookmarks;   // posts to insert or merge
    std::optional<QList<QString>> removals;           // ids of posts to delete

    bool operator==(const IngestPayload&) const = default;

    // Decodes a whole payload at once (the rules are IngestDecoder's). Any fault refuses all of it: text
    // that is not a JSON object, a value of the wrong type under a known key, a null element in a list, a
    // post without "id".
    static std::optional<IngestPayload> decode(QByteArrayView json);

    // Empty optional fields are left out, never written as null.
    QJsonObject toJson() const;
};

}   // namespace tallowpin

#pragma once

#include "Models/Author.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tallowpin {

// The author of an incoming post, as the ingest format carries it; every field may be absent.
struct IngestAuthor {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> handle;
    std::optional<QString> avatar;   // URL text of the avatar image

    bool operator==(const IngestAuthor&) const = default;

    QJsonObject toJson() const;

    // The stored author: name and handle empty when absent.
    Author toAuthor() const;
    // The author of an ingest without one: no id, empty name and handle, no avatar.
    static Author toAuthor(const std::optional<IngestAuthor>& author);
    static IngestAuthor from(const Author& author);
};

}   // namespace tallowpin

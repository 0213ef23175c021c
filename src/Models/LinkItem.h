#pragma once

#include "Models/OptionalText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <QString>

#include <optional>

namespace tallowpin {

// One link of a post; every field may be absent.
struct LinkItem {
    OptionalText shortLink;   // "short": the shortened link as written in the post
    OptionalText expanded;    // the full URL
    OptionalText display;     // the shortened display form

    bool operator==(const LinkItem&) const = default;

    QJsonObject toJson() const;
    static std::optional<LinkItem> fromJson(const QJsonValue& value);

    static QJsonArray toJsonArray(const QList<LinkItem>& items);
    static std::optional<QList<LinkItem>> fromJsonArray(const QJsonValue& value);
};

}   // namespace tallowpin

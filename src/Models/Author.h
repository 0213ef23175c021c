#pragma once

#include "Models/OptionalText.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tallowpin {

// The author of a post.
struct Author {
    OptionalText id;
    QString name;
    QString handle;
    OptionalText avatar;

    bool operator==(const Author&) const = default;

    QJsonObject toJson() const;
    // Fails (nothing) when "name" or "handle" is missing or a known key has the wrong type.
    static std::optional<Author> fromJson(const QJsonValue& value);
};

}   // namespace tallowpin

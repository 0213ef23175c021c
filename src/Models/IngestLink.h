#pragma once

#include "Models/LinkItem.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tallowpin {

// One link in the text of an incoming post; every field may be absent.
struct IngestLink {
    std::optional<QString> shortLink;   // "short": the shortened link written in the post text
    std::optional<QString> expanded;    // the full target
    std::optional<QString> display;     // the text shown for it

    bool operator==(const IngestLink&) const = default;

    QJsonObject toJson() const;

    // The stored link; nothing when it has neither "expanded" nor "display" (an empty text counts).
    std::optional<LinkItem> toLinkItem() const;
    static IngestLink from(const LinkItem& link);
};

}   // namespace tallowpin

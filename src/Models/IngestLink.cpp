/*
 * Converts a link between its ingest form, the JSON written for it and the stored LinkItem.
 */
#include "Models/IngestLink.h"

#include "Models/IngestJson.h"

namespace tallowpin {

using namespace IngestJson;

QJsonObject IngestLink::toJson() const
{
    QJsonObject o;
    writeString(o, QLatin1StringView("short"), shortLink);
    writeString(o, QLatin1StringView("expanded"), expanded);
    writeString(o, QLatin1StringView("display"), display);
    return o;
}

std::optional<LinkItem> IngestLink::toLinkItem() const
{
    // A short link alone yields nothing, while an expanded target or a display text is enough
    // without it.
    if (!expanded && !display)
        return std::nullopt;
    return LinkItem{shortLink, expanded, display};
}

IngestLink IngestLink::from(const LinkItem& link)
{
    return IngestLink{link.shortLink, link.expanded, link.display};
}

}   // namespace tallowpin

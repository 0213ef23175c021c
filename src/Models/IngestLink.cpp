#include "Models/IngestLink.h"

#include "Models/IngestJson.h"

namespace tallowpin {

using namespace IngestJson;

std::optional<IngestLink> IngestLink::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    IngestLink l;
    if (!readString(o, QLatin1StringView("short"), l.shortLink) || !readString(o, QLatin1StringView("expanded"), l.expanded)
        || !readString(o, QLatin1StringView("display"), l.display))
        return std::nullopt;
    return l;
}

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
    if (!expanded && !display)
        return std::nullopt;
    return LinkItem{shortLink, expanded, display};
}

IngestLink IngestLink::from(const LinkItem& link)
{
    return IngestLink{link.shortLink, link.expanded, link.display};
}

} // namespace tallowpin

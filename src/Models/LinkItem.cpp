/*
 * Turns links into JSON objects and back, where the array forms apply the single-item ones to each
 * element and reading is all or nothing.
 */
#include "Models/LinkItem.h"

#include "Models/JsonFields.h"

namespace tallowpin {

using namespace JsonFields;

QJsonObject LinkItem::toJson() const
{
    QJsonObject o;
    putOptional(o, "short", shortLink);
    putOptional(o, "expanded", expanded);
    putOptional(o, "display", display);
    return o;
}

std::optional<LinkItem> LinkItem::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    LinkItem l;
    // The reads stop at the first that fails; the half-filled link is then dropped, so callers
    // never see it.
    if (!optionalString(o, "short", l.shortLink) || !optionalString(o, "expanded", l.expanded)
        || !optionalString(o, "display", l.display))
        return std::nullopt;
    return l;
}

QJsonArray LinkItem::toJsonArray(const QList<LinkItem>& items)
{
    QJsonArray a;
    for (const auto& l : items)
        a.append(l.toJson());
    return a;
}

// An empty array gives an empty list, which callers can tell from the nothing returned for a value
// that is no array.
std::optional<QList<LinkItem>> LinkItem::fromJsonArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<LinkItem> items;
    for (const auto& element : value.toArray()) {
        auto l = fromJson(element);
        if (!l)
            return std::nullopt;
        items.append(std::move(*l));
    }
    return items;
}

}   // namespace tallowpin

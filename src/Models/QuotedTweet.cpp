/*
 * Writes a quoted post to a JSON object and reads it back, leaving author and media to their own
 * types' converters. Reading is all or nothing: one unusable part rejects the whole post.
 */
#include "Models/QuotedTweet.h"

#include "Models/JsonFields.h"

namespace tallowpin {

using namespace JsonFields;

QJsonObject QuotedTweet::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("url"), url);
    o.insert(QStringLiteral("text"), text);
    o.insert(QStringLiteral("author"), author.toJson());
    // An empty list is still written; only an absent one leaves the key out.
    if (media)
        o.insert(QStringLiteral("media"), MediaItem::toJsonArray(*media));
    return o;
}

std::optional<QuotedTweet> QuotedTweet::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    QuotedTweet q;
    if (!requireString(o, "id", q.id) || !requireString(o, "url", q.url) || !requireString(o, "text", q.text))
        return std::nullopt;
    auto author = Author::fromJson(o.value(QStringLiteral("author")));
    if (!author)
        return std::nullopt;
    q.author = std::move(*author);
    const QJsonValue media = o.value(QStringLiteral("media"));
    // A missing key and an explicit null both leave the list absent.
    if (!media.isUndefined() && !media.isNull()) {
        auto items = MediaItem::fromJsonArray(media);
        if (!items)
            return std::nullopt;
        q.media = std::move(*items);
    }
    return q;
}

}   // namespace tallowpin

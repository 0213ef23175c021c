/*
 * Converts a quoted post between its ingest form, its JSON and the stored QuotedTweet, leaving its
 * author and media to their own types.
 */
#include "Models/IngestQuoted.h"

#include "Models/IngestJson.h"
#include "Models/Permalink.h"

namespace tallowpin {

using namespace IngestJson;

QJsonObject IngestQuoted::toJson() const
{
    QJsonObject o;
    writeString(o, QLatin1StringView("id"), id);
    writeString(o, QLatin1StringView("url"), url);
    writeString(o, QLatin1StringView("text"), text);
    if (author)
        o.insert(QLatin1StringView("author"), author->toJson());
    writeRecordList(o, QLatin1StringView("media"), media);
    return o;
}

std::optional<QuotedTweet> IngestQuoted::toQuotedTweet() const
{
    if (!id)
        return std::nullopt;
    QuotedTweet q;
    q.id = *id;
    // Only an absent url is replaced by one built from the id; an empty text counts as given.
    q.url = url ? *url : Permalink::forPost(*id);
    q.text = text.value_or(QString());
    q.author = IngestAuthor::toAuthor(author);
    QList<MediaItem> items = IngestMedia::toMediaItems(media);
    // Media that were absent, empty or all without a url end up the same: no list is stored.
    if (!items.isEmpty())
        q.media = std::move(items);
    return q;
}

IngestQuoted IngestQuoted::from(const QuotedTweet& quoted)
{
    IngestQuoted q;
    q.id = quoted.id;
    q.url = quoted.url;
    q.text = quoted.text;
    q.author = IngestAuthor::from(quoted.author);
    // Set before the loop so that a quoted post without media still has a present, empty list,
    // which toJson() writes as [].
    q.media = QList<IngestMedia>();
    if (quoted.media)
        for (const MediaItem& m : *quoted.media)
            q.media->append(IngestMedia::from(m));
    return q;
}

}   // namespace tallowpin

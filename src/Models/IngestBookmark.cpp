/*
 * Writes an incoming post as JSON and converts it into the stored form. Nested authors, media,
 * links and quoted posts are converted by their own types, while toBookmark supplies the defaults
 * for absent fields.
 */
#include "Models/IngestBookmark.h"

#include "Models/DateParsing.h"
#include "Models/IngestJson.h"
#include "Models/Permalink.h"

namespace tallowpin {

using namespace IngestJson;

QJsonObject IngestBookmark::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1StringView("id"), id);
    writeString(o, QLatin1StringView("url"), url);
    writeString(o, QLatin1StringView("text"), text);
    writeString(o, QLatin1StringView("lang"), lang);
    writeString(o, QLatin1StringView("createdAt"), createdAt);
    writeString(o, QLatin1StringView("capturedAt"), capturedAt);
    writeInteger(o, QLatin1StringView("likes"), likes);
    writeInteger(o, QLatin1StringView("reposts"), reposts);
    writeInteger(o, QLatin1StringView("replies"), replies);
    writeInteger(o, QLatin1StringView("views"), views);
    // The keys "author", "quoted" and "partial" are inserted only when there is a value.
    if (author)
        o.insert(QLatin1StringView("author"), author->toJson());
    writeRecordList(o, QLatin1StringView("media"), media);
    writeRecordList(o, QLatin1StringView("links"), links);
    if (quoted)
        o.insert(QLatin1StringView("quoted"), quoted->toJson());
    if (partial)
        o.insert(QLatin1StringView("partial"), *partial);
    return o;
}

Bookmark IngestBookmark::toBookmark(const QDateTime& now) const
{
    Bookmark b;
    b.id = id;
    b.url = url ? *url : Permalink::forPost(id);
    b.text = text.value_or(QString());
    b.lang = lang;
    b.createdAt = DateParsing::twitterDate(createdAt);
    // An unreadable capture date falls back to `now` just as an absent one does, whereas an
    // unreadable creation date stays absent.
    b.capturedAt = DateParsing::isoDate(capturedAt).value_or(now.toUTC());
    b.author = IngestAuthor::toAuthor(author);
    b.media = IngestMedia::toMediaItems(media);
    if (links) {
        b.links.reserve(links->size());
        // A link for which toLinkItem gives nothing is dropped, so the stored list can be shorter
        // than the incoming one.
        for (const IngestLink& l : *links)
            if (auto link = l.toLinkItem())
                b.links.append(std::move(*link));
    }
    if (quoted)
        b.quoted = quoted->toQuotedTweet();
    b.likes = likes.value_or(0);
    b.reposts = reposts.value_or(0);
    b.replies = replies.value_or(0);
    // Views stay optional, so an unknown number remains distinct from 0; the three counts above
    // lose that difference.
    b.views = views;
    b.status = EnrichmentStatus::pending;
    return b;
}

}   // namespace tallowpin

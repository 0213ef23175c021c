/*
 * Turns stored posts into ingest records: payload runs bookmark over the list, which copies plain
 * fields, writes dates as UTC text and leaves nested records to the ingest types' own from
 * functions.
 */
#include "Models/ExportBuilder.h"

#include "Models/DateParsing.h"

namespace tallowpin::ExportBuilder {

IngestBookmark bookmark(const Bookmark& b)
{
    IngestBookmark e;
    e.id = b.id;
    e.url = b.url;
    e.text = b.text;
    e.lang = b.lang;
    if (b.createdAt)
        e.createdAt = DateParsing::isoText(*b.createdAt);
    e.capturedAt = DateParsing::isoText(b.capturedAt);
    e.likes = b.likes;
    e.reposts = b.reposts;
    e.replies = b.replies;
    e.views = b.views;
    e.author = IngestAuthor::from(b.author);
    // The list has to be set before it is reached through the arrow below; a post without media
    // therefore carries an empty list, not an absent one.
    e.media = QList<IngestMedia>();
    e.media->reserve(b.media.size());
    for (const MediaItem& m : b.media)
        e.media->append(IngestMedia::from(m));
    e.links = QList<IngestLink>();
    e.links->reserve(b.links.size());
    for (const LinkItem& l : b.links)
        e.links->append(IngestLink::from(l));
    if (b.quoted)
        e.quoted = IngestQuoted::from(*b.quoted);
    return e;
}

IngestPayload payload(const QList<Bookmark>& bookmarks)
{
    IngestPayload p;
    p.bookmarks = QList<IngestBookmark>();
    p.bookmarks->reserve(bookmarks.size());
    for (const Bookmark& b : bookmarks)
        p.bookmarks->append(bookmark(b));
    return p;
}

}   // namespace tallowpin::ExportBuilder

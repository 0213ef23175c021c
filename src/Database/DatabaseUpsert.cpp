#include "Database/BookmarkWriter.h"
#include "Database/Database.h"
#include "Database/UpsertResult.h"
#include "Models/Bookmark.h"

namespace tallowpin {

Bookmark Database::merged(const Bookmark& stored, const Bookmark& incoming, bool* gainedMedia)
{
    // Everything not named here (filing, tags, summary, recognition, translations, note, capture
    // time, ...) keeps what the library already learned.
    Bookmark m = stored;
    if (!incoming.text.isEmpty())
        m.text = incoming.text;
    if (!incoming.author.handle.isEmpty())
        m.author = incoming.author;
    if (incoming.createdAt)
        m.createdAt = incoming.createdAt;
    if (incoming.lang)
        m.lang = incoming.lang;
    if (!incoming.url.isEmpty())
        m.url = incoming.url;
    m.likes = incoming.likes;
    m.reposts = incoming.reposts;
    m.replies = incoming.replies;
    if (incoming.views)
        m.views = incoming.views;
    if (incoming.quoted)
        m.quoted = incoming.quoted;
    if (!incoming.links.isEmpty())
        m.links = incoming.links;
    // Media are taken once, when the row had none; only then is the post analysed again.
    const bool gained = stored.media.isEmpty() && !incoming.media.isEmpty();
    if (gained) {
        m.media = incoming.media;
        m.status = EnrichmentStatus::pending;
    }
    if (gainedMedia)
        *gainedMedia = gained;
    return m;
}

UpsertResult Database::upsert(const QList<Bookmark>& incoming)
{
    Transaction transaction(*this);

    UpsertResult result;
    std::optional<DatabaseError> failure;
    {
        BookmarkWriter writer(*this, /*deferFullText=*/true);
        try {
            for (const Bookmark& post : incoming) {
                // A read that fails is an error, never a new post: taking it for one would overwrite
                // what the library learned about a known post with the capture's empty fields.
                const std::optional<BookmarkWriter::StoredPost> stored = writer.fetchStored(post.id);
                if (!stored) {
                    writer.insert(post);
                    result.insertedIds.append(post.id);
                    result.enrichIds.append(post.id);
                    continue;
                }
                bool gainedMedia = false;
                writer.update(*stored, merged(stored->bookmark, post, &gainedMedia));
                ++result.updatedCount;
                if (gainedMedia)
                    result.enrichIds.append(post.id);
            }
        } catch (const DatabaseError& error) {
            failure = error;
        }
        // The posts written so far get their full-text rows, also when the batch stopped early.
        // Should that fail, no post of the batch is kept, so none is stored without its row.
        writer.flushFullText();
    }

    // The posts before a failure are kept. Some failures end the transaction by themselves; then
    // there is nothing left to commit.
    // A commit that fails reports the batch as not stored.
    if (inTransaction())
        transaction.commit();
    if (failure)
        throw *failure;
    return result;
}

} // namespace tallowpin

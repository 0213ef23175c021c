#include "Database/BookmarkWriter.h"
#include "Database/CountsCarry.h"
#include "Database/Database.h"
#include "Database/KeptReads.h"
#include "Database/ManualExemplarCache.h"
#include "Database/StoreResult.h"
#include "Database/UpsertResult.h"
#include "Models/Bookmark.h"

#include <utility>

namespace tallowpin {

Bookmark Database::merged(const Bookmark& stored, const Bookmark& incoming, bool* gainedMedia)
{
    // Everything not named here (filing, tags, summary, recognition, translations, note, capture
    // time, ...) keeps what the library already learned.
    Bookmark m = stored;
    if (!incoming.text.isEmpty()) {
        m.text = incoming.text;
        m.textCut = incoming.textCut;   // the writer refuses a text that is only a beginning
    }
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

class Database::MergeCache {
public:
    explicit MergeCache(Database& db) : db_(db)
    {
        if (db_.merges_ == 0 && !db_.wideCache_)
            db_.setPageCacheKiB(mergeCacheKiB);
        ++db_.merges_;
    }
    ~MergeCache()
    {
        --db_.merges_;
        db_.lastMerge_ = std::chrono::steady_clock::now();
    }
    MergeCache(const MergeCache&) = delete;
    MergeCache& operator=(const MergeCache&) = delete;

private:
    Database& db_;
};

// The inserts of a merge set aside for the manual exemplars' cache (see
// ManualExemplarCache::setInsertWatchAside), from within the merge's transaction until its commit.
class Database::MergeInserts {
public:
    explicit MergeInserts(Database& db) : db_(db) { db_.manualExemplarCache_->setInsertWatchAside(true); }
    ~MergeInserts() { restore(); }
    MergeInserts(const MergeInserts&) = delete;
    MergeInserts& operator=(const MergeInserts&) = delete;

    // Before the commit.
    void restore() { db_.manualExemplarCache_->setInsertWatchAside(false); }

private:
    Database& db_;
};

void Database::runBesideFiling(const QString& sql, const Values& values)
{
    CountsCarry counts(*this);
    run(sql, values);
    counts.committed();
}

std::optional<DatabaseError> Database::mergeBatch(QList<Bookmark>& incoming, UpsertResult& result, CountsCarry& counts,
                                                  bool letGoOfLongTexts)
{
    // A list of its own, so that dropping a text of it drops the text's last copy where no one else
    // holds it (nothing is copied when the list is the caller's alone).
    if (letGoOfLongTexts)
        incoming.detach();
    std::optional<DatabaseError> failure;
    // The same statements serve every merge of the connection: a payload of posts is merged in a few
    // milliseconds, and preparing them anew for each was a measurable part of it.
    if (!mergeStatements_)
        mergeStatements_ = std::make_unique<WriterStatements>();
    BookmarkWriter writer(*this, *mergeStatements_, /*deferFullText=*/true);
    try {
        for (qsizetype i = 0; i < incoming.size(); ++i) {
            const Bookmark& post = std::as_const(incoming)[i];
            // A read that fails is an error, never a new post: taking it for one would overwrite
            // what the library learned about a known post with the capture's empty fields.
            const std::optional<BookmarkWriter::StoredPost> stored = writer.fetchStored(post.id);
            if (!stored) {
                if (letGoOfLongTexts)
                    writer.insertLettingGoOfText(incoming[i]);   // the list is unshared: no copy
                else
                    writer.insert(post);
                counts.inserted(post.categoryId);
                result.insertedIds.append(post.id);
                result.enrichIds.append(post.id);
                continue;
            }
            bool gainedMedia = false;
            if (writer.update(*stored, merged(stored->bookmark, post, &gainedMedia)))
                counts.lose();
            ++result.updatedCount;
            if (gainedMedia)
                result.enrichIds.append(post.id);
        }
    } catch (const DatabaseError& error) {
        failure = error;
        counts.lose();
    }
    // The posts written so far get their full-text rows, also when the batch stopped early. Should
    // that fail, the caller keeps no post of the batch, so none is stored without its row. When the
    // failure ended the transaction by itself, the posts are gone and so are their rows.
    if (inTransaction())
        writer.flushFullText();
    return failure;
}

UpsertResult Database::upsert(const QList<Bookmark>& incoming)
{
    QList<Bookmark> posts = incoming;
    return upsertOwned(posts, false);
}

UpsertResult Database::upsertOwned(QList<Bookmark>& incoming, bool letGoOfLongTexts)
{
    const MergeCache cache(*this);
    CountsCarry counts(*this);
    Transaction transaction(*this);
    MergeInserts inserts(*this);
    UpsertResult result;
    const std::optional<DatabaseError> failure = mergeBatch(incoming, result, counts, letGoOfLongTexts);
    inserts.restore();
    // The posts before a failure are kept. Some failures end the transaction by themselves; then
    // there is nothing left to commit.
    // A commit that fails reports the batch as not stored.
    if (inTransaction())
        transaction.commit();
    releaseFullTextBindings();
    if (failure)
        throw *failure;
    counts.committed();
    return result;
}

void Database::releaseFullTextBindings()
{
    if (!longFullTextBound_ || inTransaction())
        return;
    longFullTextBound_ = false;
    try {
        execRaw(QStringLiteral("SAVEPOINT full_text_bindings"));
    } catch (const DatabaseError&) {
        return;
    }
    try {
        execRaw(QStringLiteral("INSERT INTO bookmark_fts (id, text, ocr, author, handle, tags, summary, links)\n"
                               "VALUES ('', '', '', '', '', '', '', '')"));
    } catch (const DatabaseError&) {
        // Nothing was stored either way; the binding stays until the next row.
    }
    try {
        execRaw(QStringLiteral("ROLLBACK TO full_text_bindings"));
        execRaw(QStringLiteral("RELEASE full_text_bindings"));
    } catch (const DatabaseError&) {
    }
}

QList<StoreResult<UpsertResult>> Database::upsertBatches(QList<QList<Bookmark>> batches)
{
    auto alone = [this](QList<Bookmark>& batch, bool letGoOfLongTexts) {
        try {
            return StoreResult<UpsertResult>::success(upsertOwned(batch, letGoOfLongTexts));
        } catch (const DatabaseError& error) {
            return StoreResult<UpsertResult>::failure(error.description());
        }
    };
    const MergeCache cache(*this);
    QList<StoreResult<UpsertResult>> outcomes;
    outcomes.reserve(batches.size());
    if (batches.size() == 1) {
        // Merged once and never again: its posts need not keep their texts.
        QList<Bookmark> batch = std::move(batches.front());
        batches.clear();
        outcomes.append(alone(batch, true));
        return outcomes;
    }

    // Each batch in a savepoint of its own, so that it keeps or loses what it would alone.
    try {
        CountsCarry counts(*this);
        Transaction transaction(*this);
        MergeInserts inserts(*this);
        for (QList<Bookmark>& batch : batches) {
            execRaw(QStringLiteral("SAVEPOINT batch"));
            UpsertResult result;
            std::optional<DatabaseError> failure;
            try {
                // Each batch may run again alone below: it keeps its texts.
                failure = mergeBatch(batch, result, counts, false);
            } catch (const DatabaseError& error) {
                // The full text could not be written: none of this batch is kept.
                if (!inTransaction())
                    throw;
                execRaw(QStringLiteral("ROLLBACK TO batch"));
                failure = error;
                counts.lose();
            }
            if (!inTransaction())
                throw failure.value_or(DatabaseError::stepFailed(QStringLiteral("the transaction ended")));
            execRaw(QStringLiteral("RELEASE batch"));
            outcomes.append(failure ? StoreResult<UpsertResult>::failure(failure->description())
                                    : StoreResult<UpsertResult>::success(std::move(result)));
        }
        inserts.restore();
        transaction.commit();
        releaseFullTextBindings();
        counts.committed();
        return outcomes;
    } catch (const DatabaseError&) {
        // The transaction was lost: by a failure that ends it by itself, or by its commit. Nothing of
        // the group was kept, and each batch runs again on its own, as it would have without the group.
    }
    outcomes.clear();
    for (QList<Bookmark>& batch : batches)
        outcomes.append(alone(batch, true));
    return outcomes;
}

}   // namespace tallowpin

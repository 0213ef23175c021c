/*
 * Changes stored posts, one at a time or in bulk: filing, notes, translations, deletion and
 * renewed analysis; it also opens a post's web page. Each change goes to the store first, and a
 * continuation then brings the loaded list in line, by patching one row, through
 * bookmarkWasEnriched or with a full reload. Rows are looked up by id only in the continuation, as
 * the list may have changed while the store worked. Without a store the changes return at once and
 * do nothing.
 */
#include "App/AppState.h"
#include "App/AppStateHelpers.h"

#include "App/PostOperations.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Pipeline.h"
#include "Media/MediaStore.h"
#include "Platform/Platform.h"

namespace tallowpin {

MediaStore& AppState::postMedia() const
{
    return *postMedia_;
}

EmbeddingService& AppState::postEmbeddings() const
{
    return *postEmbeddings_;
}

// Files the post, then fills in a missing embedding; with a store, each path ends in
// bookmarkWasEnriched. The store job returns text only if a category was given, no embedding was
// read and the post could be fetched. Clearing the category, or filing a post already embedded,
// goes straight to that refresh.
QFuture<void> AppState::setCategory(const QString& bookmarkId, const std::optional<QString>& categoryId)
{
    if (!store_)
        return done();
    // The filing, then the learning text of a filed post that has no embedding yet.
    return after(this, store_->submit([bookmarkId, categoryId](Database& db) -> std::optional<QString> {
            DatabaseQueue::tryWrite([&] { db.setCategory(bookmarkId, categoryId); });
            if (!categoryId)
                return std::nullopt;
            // A failed read counts as no embedding.
            if (DatabaseQueue::readOr(false, [&] { return db.embedding(bookmarkId).has_value(); }))
                return std::nullopt;
            if (const std::optional<Bookmark> post =
                    DatabaseQueue::readOr(std::optional<Bookmark>{}, [&] { return db.fetchOne(bookmarkId); }))
                return post->learningText();
            return std::nullopt;
        }))
        .next([this, bookmarkId](const std::optional<QString>& learningText) -> QFuture<void> {
            if (!learningText)
                return bookmarkWasEnriched(bookmarkId);
            return after(this, postEmbeddings().vector(*learningText))
                .next([this, bookmarkId](const std::optional<EmbeddingService::Vector>& vector) -> QFuture<void> {
                    // The store is tested again because this step runs later, once the vector has
                    // come. Without a vector only the embedding is left out.
                    if (!vector || !store_)
                        return bookmarkWasEnriched(bookmarkId);
                    return store_->ask(this, [bookmarkId, vector = *vector](Database& db) { db.setEmbedding(bookmarkId, vector); })
                        .next([this, bookmarkId](const StoreResult<void>&) { return bookmarkWasEnriched(bookmarkId); });
                });
        });
}

QFuture<void> AppState::setNote(const QString& bookmarkId, const QString& note)
{
    if (!store_)
        return done();
    const QString trimmed = note.trimmed();
    // A note of white space alone is stored as no note: three blanks trim to an empty string and
    // become nullopt, while " read later " is kept as "read later".
    const std::optional<QString> stored = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    return store_->ask(this, [bookmarkId, stored](Database& db) { db.setNote(bookmarkId, stored); })
        .next([this, bookmarkId, stored](const StoreResult<void>&) {
            // As with a translation, the loaded row shows the note at once, so a post focused again
            // before the next reload opens with what was typed.
            if (const qsizetype row = rowOfBookmark(bookmarkId); row >= 0) {
                Bookmark patched = bookmarks_.at(row);
                patched.note = stored;
                replaceBookmark(row, patched);
            }
        });
}

QFuture<void> AppState::saveTranslation(const QString& bookmarkId, const QString& text, const QString& lang)
{
    if (!store_)
        return done();
    return store_->ask(this, [bookmarkId, text, lang](Database& db) { db.updateTranslation(bookmarkId, text, lang); })
        .next( [this, bookmarkId, text, lang](const StoreResult<void>&) {
            // A post outside the loaded rows gives a negative row and needs no patch, since a
            // later fetch reads it from the store.
            if (const qsizetype row = rowOfBookmark(bookmarkId); row >= 0) {
                // Two changes of the row: the text first, then its language.
                Bookmark patched = bookmarks_.at(row);
                patched.translatedText = text;
                replaceBookmark(row, patched);
                patched.translatedLang = lang;
                replaceBookmark(row, patched);
            }
        });
}

QFuture<void> AppState::deleteBookmarks(const QStringList& bookmarkIds)
{
    if (!store_ || bookmarkIds.isEmpty())
        return done();
    return after(this, store_->submit([bookmarkIds](Database& db) { return PostOperations::deleteInOrder(db, bookmarkIds); }))
        .next([this, bookmarkIds](const QStringList& gone) {
            // Only the media of posts that are really gone: after a failure part-way, the posts still
            // stored keep their files.
            MediaStore& media = postMedia();
            for (const QString& id : gone)
                media.removeMedia(id);

            // The selection is edited as a copy and handed over once, however many ids go;
            // removing an id that was not selected has no effect.
            QSet<QString> selected = selectedIds_;
            for (const QString& id : bookmarkIds)
                selected.remove(id);
            setSelectedIds(selected);

            showToast(QStringLiteral("trash"), QStringLiteral("Deleted ") + counted(bookmarkIds.size(), "bookmark"));
            return reload();
        });
}

// The order matters: the stored analysis is reset, the row and counts are refreshed from the
// store, and only then is new enrichment requested. The list can thus show the post as reset while
// it waits.
QFuture<void> AppState::reclassify(const QString& bookmarkId)
{
    if (!store_)
        return done();
    return after(this, store_->submit([bookmarkId](Database& db) { return PostOperations::resetAnalysis(db, bookmarkId); }))
        .next([this, bookmarkId](PostOperations::Reset reset) {
            if (reset == PostOperations::Reset::keptManualFiling)
                showToast(QStringLiteral("sparkles"), QStringLiteral("Refreshing analysis (your category is kept)"));
            else
                showToast(QStringLiteral("sparkles"), QStringLiteral("Reprocessing bookmark"));
            return bookmarkWasEnriched(bookmarkId);
        })
        .next([this, bookmarkId]() -> QFuture<void> {
            return requestEnrichment({bookmarkId}, false, false);
        });
}

QFuture<void> AppState::reclassifyAll()
{
    if (!store_)
        return done();
    // Reset and id list are made in one store job. If the ids cannot be read the list is empty,
    // and the request below goes out with no posts.
    return after(this, store_->submit([](Database& db) {
            DatabaseQueue::tryWrite([&] { db.resetAllClassifications(); });
            return DatabaseQueue::readOr(QStringList{}, [&] { return db.allIds(); });
        }))
        .next([this](const QStringList& ids) {
            QFuture<void> queued = requestEnrichment(ids, false, false);
            const qsizetype n = ids.size();
            return after(this, queued)
                .next([this, n] {
                    showToast(QStringLiteral("sparkles"),
                              QStringLiteral("Reclassifying ") + counted(n, "bookmark", false));
                    return reload();
                });
        });
}

// Accepts only http or https links with a host: "ftp" fails on its scheme, "mailto:" has no host
// either, and a bare word has neither. Strict parsing makes malformed text invalid where Qt's
// tolerant mode would try to repair it.
std::optional<QUrl> AppState::webURL(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// The link is stored text, so it has to pass webURL first; one that is refused opens nothing and
// shows no message.
void AppState::openInX(const Bookmark& bookmark)
{
    if (const std::optional<QUrl> url = webURL(bookmark.url))
        platform_.openUrl(*url);
}

} // namespace tallowpin

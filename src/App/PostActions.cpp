// The operations on single posts and on the selection.

#include "App/PostActions.h"

#include "App/AppState.h"
#include "App/AppStateHelpers.h"
#include "App/ReadOnlyLibrary.h"

#include "App/PostOperations.h"
#include "App/SelectionRules.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Pipeline.h"
#include "Media/MediaStore.h"
#include "Media/SelectionMediaExport.h"
#include "Platform/Platform.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {

// Stores the filing, shows the post as stored, and then computes and stores its learning embedding
// if one is needed. The returned future covers the whole chain, so a caller that waits for it also
// waits for the embedding.
QFuture<void> PostActions::setCategory(const QString& bookmarkId, const std::optional<QString>& categoryId)
{
    if (ReadOnlyLibrary::refuseEdit(state_) || !face_.store)
        return done();
    // The filing, the post as stored and the learning text of a filed post that has no embedding yet,
    // in one visit: the post is read once.
    struct Filed {
        std::optional<Bookmark> post;
        std::optional<QString> learningText;
    };
    return face_.store
        ->ask(&state_,
              [bookmarkId, categoryId](Database& db) {
                  // The write comes first and stands outside readOr, so its failure reaches the
                  // continuation as a result that is not ok. The reads after it fall back to a
                  // default, so they cannot make a stored filing look like a failed one.
                  db.setCategory(bookmarkId, categoryId);
                  Filed filed;
                  // Read after the write, so this copy carries the new category. If the read
                  // fails, `post` stays empty: no learning text is taken and an empty list goes to
                  // showStored.
                  filed.post = DatabaseQueue::readOr(std::optional<Bookmark>{},
                                                     [&] { return db.fetchOne(bookmarkId, Database::TextRead::cut); });
                  // A failed read counts as no embedding.
                  if (categoryId && filed.post
                      && !DatabaseQueue::readOr(false, [&] { return db.embedding(bookmarkId).has_value(); }))
                      filed.learningText = filed.post->learningText();
                  return filed;
              })
        .next([this, bookmarkId](const StoreResult<Filed>& result) -> QFuture<void> {
            // A filing the store did not take leaves the post as it was shown.
            if (!result.ok()) {
                state_.showToast(QStringLiteral("exclamationmark.triangle"), failedWriteText("Filing", result));
                return done();
            }
            const Filed& filed = *result.value;
            // Every view shows the filing as soon as it is stored; the learning embedding, which may
            // wait for the model to load, follows and changes nothing a view shows.
            QFuture<void> shown = state_.showStored(filed.post ? QList<Bookmark>{*filed.post} : QList<Bookmark>{});
            if (!filed.learningText)
                return shown;
            return after(&state_, shown)
                .next([this, text = *filed.learningText] { return face_.embeddings.vector(text); })
                .next([this, bookmarkId](const std::optional<EmbeddingService::Vector>& vector) -> QFuture<void> {
                    // There may be no vector for the text, and the store is checked again because
                    // time has passed since the filing. In either case the filing stands and only
                    // the embedding is left out.
                    if (!vector || !face_.store)
                        return done();
                    // The empty last step turns the store's answer into a plain future; an
                    // embedding that was not stored raises no notice.
                    return face_.store
                        ->ask(&state_,
                              [bookmarkId, vector = *vector](Database& db) { db.setEmbedding(bookmarkId, vector); })
                        .next([](const StoreResult<void>&) {});
                });
        });
}

// Shows the note first and stores it afterwards. `notesInFlight_` keeps for each post the number
// of unanswered writes and the newest note; showNotesInFlight and noteInFlight read it, so that
// rows fetched in the meantime can be brought up to date.
QFuture<void> PostActions::setNote(const QString& bookmarkId, const QString& note)
{
    if (ReadOnlyLibrary::refuseEdit(state_) || !face_.store)
        return done();
    const QString trimmed = note.trimmed();
    // A note of white space alone clears the note: "  hi " is stored as "hi", "   " as no note.
    const std::optional<QString> stored = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    // The loaded row shows the note at once, before the store has it: every view of the post reads
    // it from there, and an editor typing on reads back what it wrote. Until the store answers, rows
    // read before the write show this note too; a failed write leaves it shown until the next reload.
    auto& inFlight = notesInFlight_[bookmarkId];
    // A new entry starts at zero. Two quick edits bring the count to 2 with the second note as the
    // value; the first answer lowers it to 1 and keeps the entry, the second answer removes it. If
    // the first answer removed it, a row read between the two writes could show the older note
    // again.
    ++inFlight.first;
    inFlight.second = stored;
    if (const qsizetype row = state_.rowOfBookmark(bookmarkId); row >= 0) {
        Bookmark patched = state_.bookmarks().at(row);
        patched.note = stored;
        state_.replaceBookmark(row, patched);
    }
    return face_.store->ask(&state_, [bookmarkId, stored](Database& db) { db.setNote(bookmarkId, stored); })
        .next([this, bookmarkId](const StoreResult<void>&) {
            // A failed write is counted down like a stored one, since it is no longer under way
            // either. Otherwise its entry would stay and cover the stored note at later reloads.
            const auto inFlight = notesInFlight_.find(bookmarkId);
            if (inFlight != notesInFlight_.end() && --inFlight->first == 0)
                notesInFlight_.erase(inFlight);
        });
}

// `rows` must be laid out like the state's loaded list, because the position found by
// rowOfBookmark is used as an index into it. Rows before `fromRow` are left alone. A post that is
// not loaded has a negative position and is passed over as long as `fromRow` is not negative.
void PostActions::showNotesInFlight(QList<Bookmark>& rows, qsizetype fromRow) const
{
    for (auto note = notesInFlight_.cbegin(); note != notesInFlight_.cend(); ++note) {
        const qsizetype row = state_.rowOfBookmark(note.key());
        // at() reads without detaching the list, while rows[row] copies it when its data is
        // shared; the comparison keeps that cost to notes that really differ.
        if (row >= fromRow && rows.at(row).note != note->second)
            rows[row].note = note->second;
    }
}

// Two kinds of absence must be kept apart: a null pointer means no write is under way, a pointer
// to an empty optional means a write that clears the note. The pointer leads into
// `notesInFlight_`, so it must be used before the next setNote or store answer changes that hash.
const std::optional<QString>* PostActions::noteInFlight(const QString& bookmarkId) const
{
    const auto note = notesInFlight_.constFind(bookmarkId);
    return note == notesInFlight_.cend() ? nullptr : &note->second;
}

// OnOpenTranslation stores two kinds of outcome through here: a translation, and the post's own
// text as the mark of an answered failure. Both take the same path, so the loaded row receives the
// mark as well.
QFuture<void> PostActions::saveTranslation(const QString& bookmarkId, const QString& text, const QString& lang)
{
    if (!face_.store)
        return done();
    return face_.store
        ->ask(&state_, [bookmarkId, text, lang](Database& db) { db.updateTranslation(bookmarkId, text, lang); })
        .next([this, bookmarkId, text, lang](const StoreResult<void>&) {
            // The position is looked up only after the store has answered. The list may have
            // changed meanwhile, and a position taken before the write could by then belong to
            // another post.
            if (const qsizetype row = state_.rowOfBookmark(bookmarkId); row >= 0) {
                // Two changes of the row: the text first, then its language.
                Bookmark patched = state_.bookmarks().at(row);
                patched.translatedText = text;
                state_.replaceBookmark(row, patched);
                patched.translatedLang = lang;
                state_.replaceBookmark(row, patched);
            }
        });
}

// The posts are deleted in order, not all or none, so a failure can leave some of them gone. The
// continuation therefore tells three cases apart by the result and `gone`: all deleted, some
// deleted, none deleted.
QFuture<void> PostActions::deleteBookmarks(const QStringList& bookmarkIds)
{
    if (ReadOnlyLibrary::refuseEdit(state_) || !face_.store || bookmarkIds.isEmpty())
        return done();
    // The posts deleted before a failure part-way, which the failure alone would not tell.
    auto gone = std::make_shared<QStringList>();
    // The work in the store fills `gone` and the continuation reads it once that work has ended;
    // both hold the same list through the shared pointer, so it survives a failure that brings no
    // value back.
    return face_.store
        ->ask(&state_, [bookmarkIds, gone](Database& db) { PostOperations::deleteInOrder(db, bookmarkIds, *gone); })
        .next([this, bookmarkIds, gone](const StoreResult<void>& deleted) -> QFuture<void> {
            // A deletion the store took none of changes nothing: the posts stay shown and selected.
            if (!deleted.ok() && gone->isEmpty()) {
                state_.showToast(QStringLiteral("exclamationmark.triangle"), failedWriteText("Delete", deleted));
                return done();
            }
            // Only the media of posts that are really gone: after a failure part-way, the posts still
            // stored keep their files.
            MediaStore& media = face_.media;
            for (const QString& id : std::as_const(*gone))
                media.removeMedia(id);

            // A post the store still holds stays selected, as it stays shown.
            const QStringList& deselected = deleted.ok() ? bookmarkIds : *gone;
            // Changed as a copy and handed back whole, so the selection is replaced once and not
            // once for each post.
            QSet<QString> selected = state_.selectedIds();
            for (const QString& id : deselected)
                selected.remove(id);
            state_.setSelectedIds(selected);

            // With 5 posts asked for and a failure after 2, the notice starts with "Deleted 2 of
            // 5" and ends with the failure text for the rest.
            if (deleted.ok())
                state_.showToast(QStringLiteral("trash"),
                                 QStringLiteral("Deleted ") + counted(bookmarkIds.size(), "bookmark"));
            else
                state_.showToast(QStringLiteral("exclamationmark.triangle"),
                                 QStringLiteral("Deleted %1 of %2; ")
                                         .arg(gone->size())
                                         .arg(counted(bookmarkIds.size(), "bookmark", false))
                                     + failedWriteText("the rest", deleted));
            // Needed after a failure part-way too, because the posts in `gone` have to leave the
            // shown list.
            return state_.reload();
        });
}

// The order is reset, refresh of the shown post, then the request for enrichment. A request made
// before the reset could have its fresh results wiped by it.
QFuture<void> PostActions::reclassify(const QString& bookmarkId)
{
    if (ReadOnlyLibrary::refuseEdit(state_) || !face_.store)
        return done();
    return face_.store
        ->ask(&state_, [bookmarkId](Database& db) { return PostOperations::resetAnalysis(db, bookmarkId); })
        .next([this, bookmarkId](const StoreResult<PostOperations::Reset>& reset) -> QFuture<void> {
            // A reset the store did not take queues nothing: the post keeps its analysis.
            if (!reset.ok()) {
                state_.showToast(QStringLiteral("exclamationmark.triangle"), failedWriteText("Reprocessing", reset));
                return done();
            }
            // The reset reports whether a category set by hand was kept. The post is queued in
            // both cases; only the notice differs.
            if (*reset.value == PostOperations::Reset::keptManualFiling)
                state_.showToast(QStringLiteral("sparkles"),
                                 QStringLiteral("Refreshing analysis (your category is kept)"));
            else
                state_.showToast(QStringLiteral("sparkles"), QStringLiteral("Reprocessing bookmark"));
            return after(&state_, state_.bookmarkWasEnriched(bookmarkId)).next([this, bookmarkId] {
                return face_.requestEnrichment({bookmarkId}, false, false);
            });
        });
}

QFuture<void> PostActions::reclassifyAll()
{
    if (ReadOnlyLibrary::refuseEdit(state_) || !face_.store)
        return done();
    return face_.store
        ->ask(&state_,
              [](Database& db) {
                  db.resetAllClassifications();
                  // The ids are read in the same visit as the reset. A failed read gives an empty
                  // list but leaves the result ok, so a reset that was stored is not reported as
                  // failed.
                  return DatabaseQueue::readOr(QStringList{}, [&] { return db.allIds(); });
              })
        .next([this](const StoreResult<QStringList>& reset) -> QFuture<void> {
            if (!reset.ok()) {
                state_.showToast(QStringLiteral("exclamationmark.triangle"), failedWriteText("Reclassifying", reset));
                return done();
            }
            const QStringList& ids = *reset.value;
            QFuture<void> queued = face_.requestEnrichment(ids, false, false);
            const qsizetype n = ids.size();
            // The count is copied because `ids` refers into the store's result, which need not
            // exist any more when this later step runs.
            return after(&state_, queued).next([this, n] {
                state_.showToast(QStringLiteral("sparkles"),
                                 QStringLiteral("Reclassifying ") + counted(n, "bookmark", false));
                return state_.reload();
            });
        });
}

std::optional<QUrl> PostActions::webURL(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// The callback may run in two ways: at once, inside this call, when the loaded text is complete,
// or later when the text has to be read from the store. Without a store, after a failed read or
// when no text is found it does not run at all, so a caller must not count on it for cleaning up.
void PostActions::withWholeText(const Bookmark& bookmark, QObject* context, std::function<void(const QString&)> onText)
{
    if (!bookmark.textCut) {
        onText(bookmark.text);
        return;
    }
    if (!face_.store)
        return;
    face_.store->ask(
        context, [id = bookmark.id](Database& db) { return db.wholeText(id); },
        [onText = std::move(onText)](const StoreResult<std::optional<QString>>& read) {
            // ok() tells that the read worked, has_value() that it found a text for the id; hence
            // the double dereference below.
            if (read.ok() && read.value->has_value())
                onText(**read.value);
        });
}

// The address passes through webURL first, so a bookmark whose url is empty or of another scheme
// opens nothing.
void PostActions::openInX(const Bookmark& bookmark)
{
    if (const std::optional<QUrl> url = webURL(bookmark.url))
        state_.platform().openUrl(*url);
}

// Reads the modifier keys as they are at the moment of the call, so it belongs in the handling of
// the click itself. A caller that acts later should pass the click's own modifiers to the other
// overload.
void PostActions::select(const Bookmark& bookmark)
{
    select(bookmark, state_.platform().keyboardModifiers());
}

void PostActions::select(const Bookmark& bookmark, Qt::KeyboardModifiers modifiers)
{
    const SelectionRules::Selection now{state_.selectedIds(), state_.focusedId(), state_.selectionAnchorId()};
    // The rule works on a snapshot and returns the selected ids, the focus and the anchor as one
    // result. All three are written back, because the next click starts from all three and a stale
    // anchor would not match the new set.
    const SelectionRules::Selection next = SelectionRules::clicked(
        now, state_.bookmarks(), [this](const QString& id) { return state_.rowOfBookmark(id); }, bookmark.id,
        modifiers);
    state_.setSelectedIds(next.selectedIds);
    state_.setFocusedId(next.focusedId);
    state_.setSelectionAnchorId(next.selectionAnchorId);
}

// Like select(), but the rule gets only the id: neither the loaded rows nor the modifier keys play
// a part in a toggle.
void PostActions::toggleSelection(const QString& id)
{
    const SelectionRules::Selection next =
        SelectionRules::toggled({state_.selectedIds(), state_.focusedId(), state_.selectionAnchorId()}, id);
    state_.setSelectedIds(next.selectedIds);
    state_.setFocusedId(next.focusedId);
    state_.setSelectionAnchorId(next.selectionAnchorId);
}

void PostActions::selectAllVisible()
{
    state_.selectAllLoaded();
}

// On success the selection is replaced, not extended, and the focus moves to the given post.
// Without a print or without neighbours the selection stays as it was and only a notice appears.
QFuture<void> PostActions::selectVisuallySimilar(const Bookmark& bookmark, int count)
{
    if (!face_.store)
        return done();
    struct Found {
        // Kept apart from an empty `nearest` because the two lead to different notices: the post
        // has no print, or it has one and nothing similar was found.
        bool hasPrint = false;
        QStringList nearest;
    };
    const QString id = bookmark.id;
    // The comparison runs with the reads, off the main thread: up to 3000 prints of a few thousand
    // floats each.
    return face_.store
        ->ask(&state_,
              [id, count](Database& db) {
                  Found found;
                  const std::optional<Database::Vector> own =
                      DatabaseQueue::readOr(std::optional<Database::Vector>{}, [&] { return db.featurePrint(id); });
                  if (!own)
                      return found;
                  found.hasPrint = true;
                  // Fetched only once the post is known to have a print of its own; without one
                  // there is nothing to compare, and the large read would be wasted.
                  const std::vector<FeaturePrintCandidate> candidates =
                      DatabaseQueue::readOr(std::vector<FeaturePrintCandidate>{}, [&] {
                          return db.featurePrints(std::nullopt, SelectionRules::similarityCandidateLimit);
                      });
                  found.nearest = SelectionRules::nearestPrints(id, *own, candidates, count);
                  return found;
              })
        .next([this, id](const StoreResult<Found>& result) {
            // The reads count a failure as nothing found.
            const Found found = result.valueOr(Found{});
            if (!found.hasPrint) {
                state_.showToast(QStringLiteral("eye.slash"), QStringLiteral("No visual fingerprint yet"));
                return;
            }
            if (found.nearest.isEmpty()) {
                state_.showToast(QStringLiteral("eye.slash"), QStringLiteral("No similar images found"));
                return;
            }
            // The post itself joins the set but not the count: 12 other posts found give "Selected
            // 12 visually similar" with 13 ids selected.
            QSet<QString> selected(found.nearest.begin(), found.nearest.end());
            selected.insert(id);
            state_.setSelectedIds(selected);
            state_.setFocusedId(id);
            state_.showToast(QStringLiteral("sparkle.magnifyingglass"),
                             QStringLiteral("Selected ") + QString::number(found.nearest.size())
                                 + QStringLiteral(" visually similar"));
        });
}

QFuture<void> PostActions::reprocessSelected()
{
    if (ReadOnlyLibrary::refuseEdit(state_) || !face_.store || state_.selectedIds().isEmpty())
        return done();
    // Copied before the store is asked, since the selection may change while it works. The reset,
    // the request and the count in the notice then all speak of the same posts.
    const QStringList ids = state_.selectedIds().values();
    // Every post or none: a reset the store did not take part-way leaves the selection as it was.
    return face_.store
        ->ask(&state_,
              [ids](Database& db) {
                  Database::Transaction transaction(db);
                  for (const QString& id : ids)
                      PostOperations::resetAnalysis(db, id);
                  transaction.commit();
              })
        .next([this, ids](const StoreResult<void>& reset) -> QFuture<void> {
            if (!reset.ok()) {
                state_.showToast(QStringLiteral("exclamationmark.triangle"), failedWriteText("Reprocessing", reset));
                return done();
            }
            // Requested only after the transaction is committed, so the enrichment meets posts
            // whose analysis is already reset.
            QFuture<void> queued = face_.requestEnrichment(ids, false, false);
            return after(&state_, queued).next([this, n = ids.size()] {
                state_.showToast(QStringLiteral("sparkles"), QStringLiteral("Reprocessing ") + counted(n, "bookmark"));
                return state_.reload();
            });
        });
}

QFuture<void> PostActions::setCategoryForSelected(const std::optional<QString>& categoryId)
{
    if (ReadOnlyLibrary::refuseEdit(state_) || state_.selectedIds().isEmpty())
        return done();
    const QStringList ids(state_.selectedIds().begin(), state_.selectedIds().end());
    // The notice carries its text as a function because the number of posts written is known only
    // when the store has answered; "Filing" is the word used if the write fails.
    return fileByHand(ids, categoryId, {QStringLiteral("folder"), "Filing", [](int n) {
                                            return QStringLiteral("Filed ") + counted(n, "bookmark");
                                        }});
}

// Does for many posts what setCategory does for one, with the caller's own notice. The store is
// visited once for the filing and the rows, and a second time only if a filed post still needs an
// embedding.
QFuture<void> PostActions::fileByHand(const QStringList& ids, const std::optional<QString>& categoryId,
                                      const FilingNotice& notice)
{
    if (ReadOnlyLibrary::refuseEdit(state_) || ids.isEmpty())
        return done();
    if (!face_.store) {
        // Nothing can be stored; the notice still tells what was asked.
        state_.showToast(notice.symbol, notice.text(int(ids.size())));
        return done();
    }

    // One visit to the store: the filing of every post in one transaction, then the filed rows as
    // stored and the learning texts of the filed posts that have no embedding yet.
    struct Filing {
        int written = 0;
        QList<Bookmark> posts;
        QList<std::pair<QString, QString>> learningTexts;   // post id, learning text
    };
    return face_.store
        ->ask(&state_,
              [ids, categoryId](Database& db) {
                  Filing filing;
                  filing.written = db.setCategory(ids, categoryId);
                  for (const QString& id : ids) {
                      // A post that cannot be read back is left out of the shown rows and the
                      // learning texts, but it still counts in `written`, which comes from the
                      // write.
                      const std::optional<Bookmark> post = DatabaseQueue::readOr(
                          std::optional<Bookmark>{}, [&] { return db.fetchOne(id, Database::TextRead::cut); });
                      if (!post)
                          continue;
                      // A failed read counts as no embedding.
                      if (post->categoryId
                          && !DatabaseQueue::readOr(false, [&] { return db.embedding(id).has_value(); }))
                          filing.learningTexts.append({id, post->learningText()});
                      filing.posts.append(*post);
                  }
                  return filing;
              })
        .next([this, notice](const StoreResult<Filing>& result) -> QFuture<void> {
            // The filing is one transaction: when it failed, nothing was written.
            if (!result.ok()) {
                state_.showToast(QStringLiteral("exclamationmark.triangle"), failedWriteText(notice.failed, result));
                return done();
            }
            const Filing& filing = *result.value;
            // This is the number the store reports as written, which may differ from the number of
            // ids asked for.
            state_.showToast(notice.symbol, notice.text(filing.written));
            state_.showStored(filing.posts);
            if (filing.learningTexts.isEmpty())
                return done();
            // The filed posts teach the classifier at once: their sentence embeddings, stored together.
            QList<QFuture<std::optional<EmbeddingService::Vector>>> vectors;
            // `learners` and `vectors` grow in step, and whenAll keeps the order of its futures,
            // so the result at position i belongs to the id at position i.
            QStringList learners;
            for (const auto& [id, text] : filing.learningTexts) {
                learners.append(id);
                vectors.append(face_.embeddings.vector(text));
            }
            return after(&state_, QtFuture::whenAll(vectors.begin(), vectors.end()))
                .next([this, learners](
                          const QList<QFuture<std::optional<EmbeddingService::Vector>>>& results) -> QFuture<void> {
                    QList<std::pair<QString, EmbeddingService::Vector>> learned;
                    for (qsizetype i = 0; i < results.size() && i < learners.size(); ++i) {
                        // All futures have finished here, so result() does not wait. A post
                        // without a vector is skipped and the others are kept: vectors for the
                        // first and third of three learners give two pairs, each under its own id.
                        if (const std::optional<EmbeddingService::Vector> vector = results[i].result())
                            learned.append({learners[i], *vector});
                    }
                    if (learned.isEmpty() || !face_.store)
                        return done();
                    // The embeddings go in as one transaction after the filing was stored and
                    // shown, so a failure here takes back neither. The conversion to QFuture<void>
                    // passes on only that the work has ended.
                    return QFuture<void>(face_.store->attempt([learned](Database& db) {
                        Database::Transaction transaction(db);
                        for (const auto& [id, vector] : learned)
                            db.setEmbedding(id, vector);
                        transaction.commit();
                    }));
                });
        });
}

// Works on the selection alone and changes no post, so there is no check for a library that
// refuses edits.
QFuture<void> PostActions::downloadSelectedMedia()
{
    if (state_.selectedIds().isEmpty())
        return done();
    ChooseFolderRequest request;
    request.message = QStringLiteral("Choose a folder for the media of ") + QString::number(state_.selectedIds().size())
        + QStringLiteral(" bookmarks");
    request.prompt = QStringLiteral("Save Here");
    request.canCreateFolders = true;
    const std::optional<QString> folder = state_.platform().chooseFolder(request);
    // Without a folder nothing has been started or announced yet, so leaving here needs no notice.
    if (!folder || folder->isEmpty())
        return done();

    // Copies of the loaded rows are taken, in list order, because the list may change while the
    // export runs elsewhere. Posts without media are left out here but counted in the request
    // above: 5 selected posts, 2 of them with media, give "5 bookmarks" and 2 items.
    QList<Bookmark> items;
    for (const Bookmark& bookmark : state_.bookmarks()) {
        if (state_.selectedIds().contains(bookmark.id) && !bookmark.media.isEmpty())
            items.append(bookmark);
    }
    state_.showToast(QStringLiteral("square.and.arrow.down"), QStringLiteral("Downloading media…"));

    // Off the main thread, one item at a time; the closing notice only while the state still exists.
    MediaStore* media = &face_.media;
    // The worker gets the items and the folder by value and the media store as a plain pointer, so
    // the media store has to outlive the export.
    return after(&state_, QtConcurrent::run([media, items, folder = *folder] {
               return SelectionMediaExport::run(*media, items, folder);
           }))
        .next([this](const SelectionMediaExport::Outcome& outcome) {
            state_.showToast(QStringLiteral("square.and.arrow.down"), SelectionMediaExport::summary(outcome));
        });
}

// The selection goes before the focus: with posts selected, a focused post outside the selection
// is not deleted. Only an empty selection makes the focused post the one to delete, and with
// neither nothing happens.
QFuture<void> PostActions::deleteSelected()
{
    if (ReadOnlyLibrary::refuseEdit(state_))
        return done();
    if (!state_.selectedIds().isEmpty())
        return deleteBookmarks(state_.selectedIds().values());
    if (state_.focusedId())
        return deleteBookmarks({*state_.focusedId()});
    return done();
}

}   // namespace tallowpin

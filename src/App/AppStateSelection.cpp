/*
 * Carries out the actions on selected posts: changing the selection, finding look-alikes,
 * reprocessing, filing, exporting media and deleting. Clicks and toggles are worked out by
 * SelectionRules from the ids, the focus and the anchor, then written back through the setters.
 * The database actions here copy the ids they need, do their reads and writes in a store job off
 * the main thread, and come back through after() to show a toast and update the state. Their
 * futures are ready at once when there is nothing to do.
 */
#include "App/AppState.h"
#include "App/AppStateHelpers.h"

#include "App/PostOperations.h"
#include "App/SelectionRules.h"
#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Pipeline.h"
#include "Media/SelectionMediaExport.h"
#include "Platform/Platform.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tallowpin {

namespace {


// "n bookmark", with "s" unless n is 1.
QString bookmarksCounted(qsizetype n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" bookmark") : QStringLiteral(" bookmarks"));
}

} // namespace

void AppState::select(const Bookmark& bookmark)
{
    select(bookmark, platform_.keyboardModifiers());
}

void AppState::select(const Bookmark& bookmark, Qt::KeyboardModifiers modifiers)
{
    // The rules get one snapshot of ids, focus and anchor, and the whole result exists before the
    // first setter runs. Calling a setter earlier would let the rules see a half-changed
    // selection.
    const SelectionRules::Selection now{selectedIds_, focusedId_, selectionAnchorId_};
    const SelectionRules::Selection next = SelectionRules::clicked(now, bookmarks_, bookmark.id, modifiers);
    setSelectedIds(next.selectedIds);
    setFocusedId(next.focusedId);
    setSelectionAnchorId(next.selectionAnchorId);
}

void AppState::toggleSelection(const QString& id)
{
    const SelectionRules::Selection next =
        SelectionRules::toggled({selectedIds_, focusedId_, selectionAnchorId_}, id);
    setSelectedIds(next.selectedIds);
    setFocusedId(next.focusedId);
    setSelectionAnchorId(next.selectionAnchorId);
}

// Takes the rows held in bookmarks_, not the whole library, and leaves focus and anchor as they
// were. An empty list clears the selection.
void AppState::selectAllVisible()
{
    QSet<QString> all;
    all.reserve(bookmarks_.size());
    for (const Bookmark& bookmark : bookmarks_)
        all.insert(bookmark.id);
    setSelectedIds(all);
}

QFuture<void> AppState::selectVisuallySimilar(const Bookmark& bookmark, int count)
{
    if (!store_)
        return done();
    // `hasPrint` keeps two empty outcomes apart, a post without a print of its own and one without
    // near matches, because each has its own notice.
    struct Found {
        bool hasPrint = false;
        QStringList nearest;
    };
    const QString id = bookmark.id;
    // The comparison runs with the reads, off the main thread: up to 3000 prints of a few thousand
    // floats each.
    return after(this, store_->submit([id, count](Database& db) {
            Found found;
            // A failed read falls back to no print, so it ends in the same notice as a post that
            // has none.
            const std::optional<Database::Vector> own =
                DatabaseQueue::readOr(std::optional<Database::Vector>{}, [&] { return db.featurePrint(id); });
            if (!own)
                return found;
            found.hasPrint = true;
            const std::vector<FeaturePrintCandidate> candidates = DatabaseQueue::readOr(
                std::vector<FeaturePrintCandidate>{},
                [&] { return db.featurePrints(std::nullopt, SelectionRules::similarityCandidateLimit); });
            found.nearest = SelectionRules::nearestPrints(id, *own, candidates, count);
            return found;
        }))
        .next([this, id](const Found& found) {
            if (!found.hasPrint) {
                showToast(QStringLiteral("eye.slash"), QStringLiteral("No visual fingerprint yet"));
                return;
            }
            if (found.nearest.isEmpty()) {
                showToast(QStringLiteral("eye.slash"), QStringLiteral("No similar images found"));
                return;
            }
            // The starting post joins the selection and takes the focus, but the toast tells only
            // the size of `nearest`.
            QSet<QString> selected(found.nearest.begin(), found.nearest.end());
            selected.insert(id);
            setSelectedIds(selected);
            setFocusedId(id);
            showToast(QStringLiteral("sparkle.magnifyingglass"),
                      QStringLiteral("Selected ") + QString::number(found.nearest.size())
                          + QStringLiteral(" visually similar"));
        });
}

QFuture<void> AppState::reprocessSelected()
{
    if (!store_ || selectedIds_.isEmpty())
        return done();
    // A copy, because the selection may change while the job runs; the reset, the queueing and the
    // toast must all speak of the same posts.
    const QStringList ids = selectedIds_.values();
    return after(this, store_->submit([ids](Database& db) {
            for (const QString& id : ids)
                PostOperations::resetAnalysis(db, id);
        }))
        .next([this, ids] {
            // Queued only after the reset job is done, so that a worker does not start on a post
            // whose old analysis is about to be cleared. The list is reloaded once the queueing
            // has finished.
            QFuture<void> queued = requestEnrichment(ids, false, false);
            return after(this, queued)
                .next([this, n = ids.size()] {
                    showToast(QStringLiteral("sparkles"), QStringLiteral("Reprocessing ") + bookmarksCounted(n));
                    return reload();
                });
        });
}

// Files the selected posts under one category in three stages: write and read back in the store,
// update the shown rows, then embed and store what the classifier can learn from. An empty
// `categoryId` is passed on to the store as it is; posts read back without a category yield no
// learning text.
QFuture<void> AppState::setCategoryForSelected(const std::optional<QString>& categoryId)
{
    if (selectedIds_.isEmpty())
        return done();
    const QStringList ids(selectedIds_.begin(), selectedIds_.end());
    if (!store_) {
        // Nothing can be stored; the notice still tells what was asked.
        showToast(QStringLiteral("folder"), QStringLiteral("Filed ") + bookmarksCounted(ids.size()));
        return done();
    }

    // One visit to the store: the filing of every post in one transaction, then the filed rows as
    // stored and the learning texts of the filed posts that have no embedding yet.
    struct Filing {
        std::optional<int> written;   // nothing: the filing failed and nothing was written
        QList<Bookmark> posts;
        QList<std::pair<QString, QString>> learningTexts;   // post id, learning text
    };
    return after(this, store_->submit([ids, categoryId](Database& db) {
            Filing filing;
            try {
                filing.written = db.setCategory(ids, categoryId);
            } catch (const DatabaseError&) {
                return filing;
            }
            for (const QString& id : ids) {
                const std::optional<Bookmark> post =
                    DatabaseQueue::readOr(std::optional<Bookmark>{}, [&] { return db.fetchOne(id); });
                // A post that cannot be read back is left out of the row updates and the learning,
                // but still counts in `written`. With three posts filed, one unreadable and one
                // already embedded, the toast says 3, two rows are handed on and one text is
                // learned.
                if (!post)
                    continue;
                // A failed read counts as no embedding.
                if (post->categoryId && !DatabaseQueue::readOr(false, [&] { return db.embedding(id).has_value(); }))
                    filing.learningTexts.append({id, post->learningText()});
                filing.posts.append(*post);
            }
            return filing;
        }))
        .next([this](const Filing& filing) -> QFuture<void> {
            if (!filing.written) {
                showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Filing failed"));
                return done();
            }
            showToast(QStringLiteral("folder"), QStringLiteral("Filed ") + bookmarksCounted(*filing.written));
            for (const Bookmark& post : filing.posts) {
                // The row is looked up by id now, since the list may have changed during the store
                // job. A filed post that is no longer in the list needs no update here.
                for (qsizetype row = 0; row < bookmarks_.size(); ++row) {
                    if (bookmarks_.at(row).id == post.id) {
                        replaceBookmark(row, post);
                        break;
                    }
                }
            }
            refreshCounts();
            schedulePivotBackfillAfterEnrichment();
            if (filing.learningTexts.isEmpty())
                return done();
            // The filed posts teach the classifier at once: their sentence embeddings, stored together.
            QList<QFuture<std::optional<EmbeddingService::Vector>>> vectors;
            QStringList learners;
            for (const auto& [id, text] : filing.learningTexts) {
                learners.append(id);
                vectors.append(postEmbeddings().vector(text));
            }
            // whenAll waits for every embedding and keeps the order of its input, which is why
            // results[i] belongs to learners[i].
            return after(this, QtFuture::whenAll(vectors.begin(), vectors.end()))
                .next([this, learners](const QList<QFuture<std::optional<EmbeddingService::Vector>>>& results)
                          -> QFuture<void> {
                    QList<std::pair<QString, EmbeddingService::Vector>> learned;
                    for (qsizetype i = 0; i < results.size() && i < learners.size(); ++i) {
                        // A text that gave no vector is skipped; the others are still stored.
                        if (const std::optional<EmbeddingService::Vector> vector = results[i].result())
                            learned.append({learners[i], *vector});
                    }
                    // The store is tested again because this runs later than the check at the top.
                    if (learned.isEmpty() || !store_)
                        return done();
                    // One transaction for the batch: an exception from a write leaves the loop
                    // before commit(). Converting to QFuture<void> drops the outcome, so the
                    // caller learns only that the attempt is over.
                    return QFuture<void>(store_->attempt([learned](Database& db) {
                        Database::Transaction transaction(db);
                        for (const auto& [id, vector] : learned)
                            db.setEmbedding(id, vector);
                        transaction.commit();
                    }));
                });
        });
}

QFuture<void> AppState::downloadSelectedMedia()
{
    if (selectedIds_.isEmpty())
        return done();
    ChooseFolderRequest request;
    request.message = QStringLiteral("Choose a folder for the media of ") + QString::number(selectedIds_.size())
        + QStringLiteral(" bookmarks");
    request.prompt = QStringLiteral("Save Here");
    request.canCreateFolders = true;
    const std::optional<QString> folder = platform_.chooseFolder(request);
    // A cancelled dialog and an empty path both end the action before any toast.
    if (!folder || folder->isEmpty())
        return done();

    // Collected from bookmarks_ in list order, without posts that have no media. The dialog counts
    // the selection instead: with five selected and two of them lacking media, it says 5 and three
    // items are exported.
    QList<Bookmark> items;
    for (const Bookmark& bookmark : bookmarks_) {
        if (selectedIds_.contains(bookmark.id) && !bookmark.media.isEmpty())
            items.append(bookmark);
    }
    showToast(QStringLiteral("square.and.arrow.down"), QStringLiteral("Downloading media…"));

    // Off the main thread, one item at a time; the closing notice only while the state still exists.
    MediaStore* media = &postMedia();
    return after(this, QtConcurrent::run([media, items, folder = *folder] { return SelectionMediaExport::run(*media, items, folder); }))
        .next([this](const SelectionMediaExport::Outcome& outcome) {
            showToast(QStringLiteral("square.and.arrow.down"), SelectionMediaExport::summary(outcome));
        });
}

QFuture<void> AppState::deleteSelected()
{
    // The selection goes before the focus: the focused post is deleted on its own only when
    // nothing is selected.
    if (!selectedIds_.isEmpty())
        return deleteBookmarks(selectedIds_.values());
    if (focusedId_)
        return deleteBookmarks({*focusedId_});
    return done();
}

} // namespace tallowpin

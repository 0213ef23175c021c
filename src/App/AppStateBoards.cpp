/*
 * Runs the board operations: creating, filling, deleting and reading boards, with an optional
 * curation that picks posts for a prompt. Writes go to the database through store_->ask, and their
 * continuations refresh the board list. A curation is one chain: create the board, refresh, read
 * the candidates, let curate choose ids, add them, then select the board. While it runs,
 * curatingBoardIds_ and a working toast mark the board, and the last step clears both.
 */
#include "App/AppState.h"
#include "App/AppStateHelpers.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Moodboard.h"
#include "Models/CategoryTree.h"
#include "Platform/ReadyFuture.h"

#include <QDateTime>

namespace tallowpin {

namespace {

// Bounds of the candidate reads of one curation.
constexpr int curationVectorLimit = 3000;
constexpr int curationHitLimit = 40;


// The four candidate reads, each on its own: a read that fails leaves its input empty.
AppState::CurationRequest readCurationInputs(Database& db, const std::optional<QStringList>& scope,
                                             const QStringList& terms)
{
    // The prompt text and the count are not set here; createBoard fills them in before it hands
    // the request to curate.
    AppState::CurationRequest request;
    request.terms = terms;
    request.candidates = DatabaseQueue::readOr(std::vector<EmbeddingCandidate>{},
                                               [&] { return db.imageEmbeddings(scope, curationVectorLimit); });
    const std::vector<FeaturePrintCandidate> prints = DatabaseQueue::readOr(
        std::vector<FeaturePrintCandidate>{}, [&] { return db.featurePrints(scope, curationVectorLimit); });
    // A row without luma adds its print alone, so an id found in prints may have no entry in
    // lumas.
    for (const FeaturePrintCandidate& row : prints) {
        request.prints.insert(row.id, row.vector);
        if (row.luma)
            request.lumas.insert(row.id, *row.luma);
    }
    // The same terms are searched twice, and only the flag differs: true for the phrase ids, false
    // for the seed ids. Each search has its own limit of 40, so hits of one never use up room of
    // the other.
    request.ftsPhraseIds =
        DatabaseQueue::readOr(QStringList{}, [&] { return db.ftsMatchIds(terms, true, scope, curationHitLimit); });
    request.ftsSeedIds =
        DatabaseQueue::readOr(QStringList{}, [&] { return db.ftsMatchIds(terms, false, scope, curationHitLimit); });
    return request;
}

} // namespace

// Looks the selected id up in the loaded boards_, not in the database. The result is a copy, and
// it is empty both when something other than a board is selected and when the selected board is
// not loaded.
std::optional<Board> AppState::currentBoard() const
{
    if (sidebarSelection_.kind != SidebarSelection::Kind::board)
        return std::nullopt;
    for (const Board& board : boards_) {
        if (board.id == sidebarSelection_.id)
            return board;
    }
    return std::nullopt;
}

QFuture<QStringList> AppState::curate(const CurationRequest& request) const
{
    // A curator_ that is set replaces the built-in choice entirely and gets the request as it is.
    if (curator_)
        return curator_(request);
    // The callback holds its own copy of postEmbeddings_, so it does not reach through this when
    // it runs on another thread.
    Moodboard::Options options;
    // The prompt is embedded on a pool thread, which may wait for the service.
    options.embed = [embeddings = postEmbeddings_](const QString& text) { return embeddings->vector(text).result(); };
    return Moodboard::curateVisual(request.prompt, request.candidates, request.prints, request.lumas,
                                   request.ftsPhraseIds, request.ftsSeedIds, request.count, std::move(options));
}

// The category and the count matter only with a prompt; without one the board is created empty. On
// both paths the returned future finishes after the board has been selected.
QFuture<void> AppState::createBoard(const QString& name, const std::optional<QString>& prompt,
                                    const std::optional<QString>& curateFromCategoryId, int curateCount)
{
    if (!store_)
        return done();
    const QString id = newIdentifier();
    const QString trimmed = name.trimmed();
    // The prompt is kept as typed; a prompt of nothing but white space and line breaks counts as none.
    const std::optional<QString> curationPrompt = prompt && !prompt->trimmed().isEmpty() ? prompt : std::nullopt;
    const Board board{id, trimmed, curationPrompt, QDateTime::currentDateTimeUtc()};
    if (trimmed.isEmpty())
        return done();

    // Without a category the scope stays unset, which is different from an empty list of ids. The
    // subtree comes from the categories loaded at this moment, so a category moved later does not
    // change this curation.
    std::optional<QStringList> scope;
    if (curateFromCategoryId)
        scope = CategoryTree::subtreeIds(categories_, *curateFromCategoryId);

    std::optional<QUuid> workingToast;
    if (curationPrompt) {
        // Marked before the write is queued, so the board already counts as curating when the
        // refreshed list first shows it.
        QSet<QString> curating = curatingBoardIds_;
        curating.insert(id);
        setCuratingBoardIds(curating);
        workingToast = showWorkingToast(QStringLiteral("Curating ") + trimmed + QStringLiteral("…"));
    }

    // Shows the new board once its rows are in place.
    const auto selectBoard = [this, id] {
        // currentBoard searches boards_, so selecting an id before the refresh would leave it with
        // no board to return. After a curation this is the second refresh, which runs once the
        // chosen posts have been added.
        return after(this, refreshBoards()).next([this, id] { setSidebarSelection(SidebarSelection::board(id)); });
    };

    return store_->ask(this, [board](Database& db) { db.createBoard(board); })
        .next([this](const StoreResult<void>&) { return refreshBoards(); })
        .next([this, id, curationPrompt, scope, curateCount, workingToast, selectBoard]() -> QFuture<void> {
            if (!curationPrompt)
                return selectBoard();
            const QStringList terms = Moodboard::promptTerms(*curationPrompt);
            return after(this, store_->submit([scope, terms](Database& db) { return readCurationInputs(db, scope, terms); }))
                .next([this, prompt = *curationPrompt, curateCount](CurationRequest request) {
                          request.prompt = prompt;
                          request.count = curateCount;
                          return curate(request);
                      })
                .next([this, id](const QStringList& chosen) -> QFuture<QStringList> {
                          // Nothing to add means no write, but the empty list is still passed on:
                          // the next step must run to dismiss the toast and remove the curating
                          // mark.
                          if (chosen.isEmpty())
                              return readyFuture(chosen);
                          return store_->ask(this, [id, chosen](Database& db) { db.addToBoard(id, chosen); })
                              .next([chosen](const StoreResult<void>&) { return chosen; });
                      })
                .next([this, id, workingToast, selectBoard](const QStringList& chosen) {
                    if (workingToast)
                        dismissToast(*workingToast);
                    // The set is read afresh instead of being carried from the start of the chain.
                    // Another curation may have begun or ended meanwhile, and writing back an old
                    // set would lose its id or bring it back.
                    QSet<QString> curating = curatingBoardIds_;
                    curating.remove(id);
                    setCuratingBoardIds(curating);
                    showToast(QStringLiteral("rectangle.3.group"),
                              chosen.isEmpty() ? QStringLiteral("Board created (no matches yet)")
                                               : QStringLiteral("Curated %1 designs").arg(chosen.size()));
                    return selectBoard();
                });
        });
}

QFuture<void> AppState::createBoardFromSelection(const QString& name)
{
    if (!store_ || selectedIds_.isEmpty())
        return done();
    const Board board{newIdentifier(), name, std::nullopt, QDateTime::currentDateTimeUtc()};
    // Taken at the call, so a selection that changes while the write waits alters neither what is
    // added nor the number in the notice.
    const QStringList ids = selectedIds_.values();
    return store_->ask(this, [board, ids](Database& db) {
            // Each write on its own: a board that cannot be created still gets the attempt to add.
            DatabaseQueue::tryWrite([&] { db.createBoard(board); });
            db.addToBoard(board.id, ids);
        })
        .next([this](const StoreResult<void>&) { return refreshBoards(); })
        .next([this, n = ids.size()] {
            showToast(QStringLiteral("rectangle.3.group"), QStringLiteral("Board created with %1 items").arg(n));
        });
}

QFuture<void> AppState::addSelectionToBoard(const QString& boardId)
{
    if (!store_ || selectedIds_.isEmpty())
        return done();
    const QStringList ids = selectedIds_.values();
    return store_->ask(this, [boardId, ids](Database& db) { db.addToBoard(boardId, ids); })
        .next([this](const StoreResult<void>&) { return refreshBoards(); })
        .next([this, n = ids.size()] {
            showToast(QStringLiteral("rectangle.3.group"), QStringLiteral("Added %1 to board").arg(n));
        });
}

QFuture<void> AppState::deleteBoard(const QString& id)
{
    if (!store_)
        return done();
    return store_->ask(this, [id](Database& db) { db.deleteBoard(id); })
        .next([this, id](const StoreResult<void>&) {
            // Compared after the write, not at the call: a user who has meanwhile gone elsewhere
            // keeps that selection. The switch comes before the reload, so the reload does not run
            // for the deleted board.
            if (sidebarSelection_ == SidebarSelection::board(id))
                setSidebarSelection(SidebarSelection::all());
            return refreshBoards();
        })
        .next([this] { return reload(); });
}

// Returns at most limit posts of the board, in the recent order. A missing store and a failed read
// both give an empty list, so the caller cannot tell them from a board without posts.
QFuture<QList<Bookmark>> AppState::boardMembers(const QString& boardId, int limit)
{
    if (!store_)
        return readyFuture(QList<Bookmark>{});
    BookmarkQuery query;
    query.boardId = boardId;
    query.sort = SortOrder::recent;
    query.limit = limit;
    query.offset = 0;
    return store_->submit([query](Database& db) {
        return DatabaseQueue::readOr(QList<Bookmark>{}, [&] { return db.fetch(query); });
    });
}

// As in boardMembers, an empty list may also mean a missing store or a failed read.
QFuture<QList<TagCount>> AppState::tagCounts()
{
    if (!store_)
        return readyFuture(QList<TagCount>{});
    return store_->submit([](Database& db) { return DatabaseQueue::readOr(QList<TagCount>(), [&] { return db.tagCounts(); }); });
}

} // namespace tallowpin

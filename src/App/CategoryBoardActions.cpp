// Categories, boards, the tags and the similarity scan.

#include "App/CategoryBoardActions.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "App/AppStateHelpers.h"
#include "App/ReadOnlyLibrary.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Moodboard.h"
#include "Models/CategoryTree.h"
#include "Platform/ReadyFuture.h"

#include <QDateTime>
#include <QPromise>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace tallowpin {

namespace {

// The posts of the low-confidence re-classification: confidence missing or at most this.
constexpr double lowConfidenceThreshold = 0.5;

}   // namespace

// `state_` is read from the member `face_`, because the parameter has been moved from by then;
// this needs `face_` to be declared before `state_`.
CategoryBoardActions::CategoryBoardActions(StateFace face, BoardCurator curator)
    : face_(std::move(face)), state_(face_.state), curator_(std::move(curator))
{}

CategoryBoardActions::~CategoryBoardActions() = default;

// Gives a random UUID in its 36-character form, in lower case and without braces.
QString CategoryBoardActions::newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

void CategoryBoardActions::toggleCollapsed(const QString& id)
{
    QSet<QString> ids = state_.collapsedCategoryIds();
    // remove() returns false when the id was not in the set, so one call both expands a collapsed
    // category and tells that an expanded one has to be added.
    if (!ids.remove(id))
        ids.insert(id);
    state_.setCollapsedCategoryIds(ids);
}

// A failed read keeps the categories that are shown now; the boards are refreshed in either case.
// The edits below end with this call, so the loaded tree follows the stored one.
QFuture<void> CategoryBoardActions::refreshCategories()
{
    if (!face_.store)
        return done();
    return face_.store->ask(&state_, [](Database& db) { return db.categories(); })
        .next([this](const StoreResult<QList<Category>>& result) {
            if (result.ok())
                state_.setCategories(*result.value);
            return state_.refreshBoards();
        });
}

QFuture<void> CategoryBoardActions::addCategory(const QString& name, const QString& symbol, const QString& colorHex,
                                                const std::optional<QString>& parentId)
{
    if (ReadOnlyLibrary::refuseEdit(state_))
        return done();
    if (!face_.store)
        return done();
    // The name is stored without surrounding white space, and a blank one adds nothing.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return done();

    // After every category of the tree, not only after its future siblings.
    int sortOrder = 1;
    // The first category gets 1. With orders 1, 2 and 7 in the tree the new one gets 8. The test
    // for an empty list is needed because max_element would return end(), which must not be
    // dereferenced.
    if (!state_.categories().isEmpty()) {
        const auto largest =
            std::max_element(state_.categories().begin(), state_.categories().end(),
                             [](const Category& a, const Category& b) { return a.sortOrder < b.sortOrder; });
        sortOrder = largest->sortOrder + 1;
    }
    const Category category{newIdentifier(), trimmed, symbol, colorHex, false, sortOrder, parentId};
    // The job holds its own copy of the category, since it may run after this function has
    // returned.
    return face_.store->ask(&state_, [category](Database& db) { db.saveCategory(category); })
        .next([this](const StoreResult<void>&) { return refreshCategories(); });
}

// Shared by updateCategory() and moveCategory(), which have to check for a read-only library and a
// missing store first, as the store is used here without a test.
QFuture<void> CategoryBoardActions::saveCategoryAndReload(const Category& category)
{
    // The edit is what differs from the loaded entry the caller changed; the stored record, read in
    // the same job, takes only those fields, so two quick edits of one category (an icon, then a
    // colour before the list came back) never undo each other.
    //
    // The read, the check and the write are one transaction, and a new parent is checked against the
    // stored tree as well: a move stored since the list was loaded could otherwise close a cycle.
    const std::optional<Category> shown = state_.category(category.id);
    // The job takes the loaded entry along as it is now. Looked up later, it could already hold
    // another edit, and the comparison would then find the wrong differences.
    return face_.store
        ->ask(&state_,
              [category, shown](Database& db) {
                  Database::Transaction transaction(db);
                  // The category is saved as given when there is no loaded entry to compare it
                  // with, or no stored record with its id.
                  Category record = category;
                  if (shown) {
                      const QList<Category> stored = db.categories();
                      const auto it = std::find_if(stored.begin(), stored.end(),
                                                   [&](const Category& c) { return c.id == category.id; });
                      if (it != stored.end()) {
                          record = *it;
                          // Say an earlier edit has stored symbol B over A, and this edit changes
                          // the colour of an entry still showing A. Its symbol equals the loaded
                          // one, so B stays and just the colour is written.
                          if (category.name != shown->name)
                              record.name = category.name;
                          if (category.symbol != shown->symbol)
                              record.symbol = category.symbol;
                          if (category.colorHex != shown->colorHex)
                              record.colorHex = category.colorHex;
                          if (category.sortOrder != shown->sortOrder)
                              record.sortOrder = category.sortOrder;
                          if (category.parentId != shown->parentId) {
                              // With B stored below A, a move of A under B finds B in A's subtree.
                              // Returning here skips the save as a whole, so other fields changed
                              // in the same edit are not written either.
                              if (category.parentId
                                  && CategoryTree::subtreeIds(stored, category.id).contains(*category.parentId))
                                  return;   // refused silently, like the check on the loaded tree
                              record.parentId = category.parentId;
                          }
                      }
                  }
                  db.saveCategory(record);
                  transaction.commit();
              })
        .next([this](const StoreResult<void>&) { return refreshCategories(); })
        .next([this] { return state_.reload(); });
}

QFuture<void> CategoryBoardActions::updateCategory(const Category& category)
{
    if (ReadOnlyLibrary::refuseEdit(state_))
        return done();
    if (!face_.store)
        return done();
    return saveCategoryAndReload(category);
}

QFuture<void> CategoryBoardActions::moveCategory(const QString& id, const std::optional<QString>& under)
{
    if (ReadOnlyLibrary::refuseEdit(state_))
        return done();
    if (!face_.store)
        return done();
    // A category can go neither under itself nor under one of its descendants, as that would cut
    // the branch off in a cycle. No value for `under` passes and makes it a top-level category.
    if (under && (*under == id || CategoryTree::subtreeIds(state_.categories(), id).contains(*under)))
        return done();
    std::optional<Category> moved = state_.category(id);
    if (!moved)
        return done();
    // The copy differs from the loaded entry in its parent alone, so saveCategoryAndReload()
    // writes no other field over the stored record.
    moved->parentId = under;
    return saveCategoryAndReload(*moved);
}

// Deletes the category, then refreshes the tree, and only then asks for a new classification of
// the posts whose ids the database handed back. The reload comes last, after the request for
// enrichment.
QFuture<void> CategoryBoardActions::deleteCategory(const QString& id)
{
    if (ReadOnlyLibrary::refuseEdit(state_))
        return done();
    if (!face_.store)
        return done();
    return face_.store->ask(&state_, [id](Database& db) { return db.deleteCategory(id); })
        .next([this, id](const StoreResult<QStringList>& result) {
            // A failed delete gives an empty list here, so no post is queued for it.
            const QStringList unfiled = result.valueOr({});
            // The sidebar must not stay on a category that is gone, so it falls back to all posts
            // before anything is refreshed.
            if (state_.sidebarSelection() == SidebarSelection::category(id))
                state_.setSidebarSelection(SidebarSelection::all());
            return after(&state_, refreshCategories()).next([this, unfiled]() -> QFuture<void> {
                if (unfiled.isEmpty())
                    return done();
                // The notice waits for the future of this request, so it does not appear before
                // the request has been dealt with.
                QFuture<void> queued = face_.requestEnrichment(unfiled, false, false);
                return after(&state_, queued).next([this, unfiled] {
                    const qsizetype n = unfiled.size();
                    state_.showToast(QStringLiteral("sparkles"),
                                     QStringLiteral("Reclassifying ") + counted(n, "bookmark"));
                });
            });
        })
        .next([this] { return state_.reload(); });
}

// Zero stands for no library, a failed read and a library without such examples alike.
QFuture<int> CategoryBoardActions::manualExampleCount()
{
    if (!face_.store)
        return QtFuture::makeReadyFuture(0);
    return face_.store->ask(&state_, [](Database& db) { return db.countManualExamples(); })
        .next([](const StoreResult<int>& result) { return result.valueOr(0); });
}

// Goes through three steps in order: collect the ids, mark them as pending in the database, then
// request enrichment for the same ids. The final reload therefore reads the list after the marks
// were written.
QFuture<void> CategoryBoardActions::reclassifyLowConfidence()
{
    if (ReadOnlyLibrary::refuseEdit(state_))
        return done();
    if (!face_.store)
        return done();
    return face_.store->ask(&state_, [](Database& db) { return db.lowConfidenceIds(lowConfidenceThreshold); })
        .next([this](const StoreResult<QStringList>& result) -> QFuture<void> {
            const QStringList ids = result.valueOr({});
            if (ids.isEmpty()) {
                state_.showToast(QStringLiteral("checkmark.circle"), QStringLiteral("No low-confidence bookmarks"));
                return done();
            }
            // The ids are captured by value in each step, so the posts marked, the posts queued
            // and the number in the notice all come from the one read above.
            return face_.store->ask(&state_, [ids](Database& db) { db.markPendingForReclassification(ids); })
                .next([this, ids](const StoreResult<void>&) { return face_.requestEnrichment(ids, false, false); })
                .next([this, ids] {
                    state_.showToast(QStringLiteral("sparkles"),
                                     QStringLiteral("Reclassifying %1 low-confidence bookmarks").arg(ids.size()));
                    return state_.reload();
                });
        });
}

namespace {

// Bounds of the candidate reads of one curation.
constexpr int curationVectorLimit = 3000;
// The limit holds for each of the two text searches separately, so together they are asked for up
// to 80 ids, and one post may be in both.
constexpr int curationHitLimit = 40;

// The four candidate reads, each on its own: a read that fails leaves its input empty.
AppState::CurationRequest readCurationInputs(Database& db, const std::optional<QStringList>& scope,
                                             const QStringList& terms)
{
    AppState::CurationRequest request;
    request.terms = terms;
    request.candidates = DatabaseQueue::readOr(std::vector<EmbeddingCandidate>{},
                                               [&] { return db.imageEmbeddings(scope, curationVectorLimit); });
    const std::vector<FeaturePrintCandidate> prints = DatabaseQueue::readOr(
        std::vector<FeaturePrintCandidate>{}, [&] { return db.featurePrints(scope, curationVectorLimit); });
    // The rows are spread over two maps keyed by post id. A row without a luma gets no entry in
    // the second, so a missing key means that the value is unknown and not that it is zero.
    for (const FeaturePrintCandidate& row : prints) {
        request.prints.insert(row.id, row.vector);
        if (row.luma)
            request.lumas.insert(row.id, *row.luma);
    }
    // The same terms are searched twice, with the flag set for the phrase ids and unset for the
    // seed ids. The lists are kept apart because the curation takes them as separate inputs.
    request.ftsPhraseIds =
        DatabaseQueue::readOr(QStringList{}, [&] { return db.ftsMatchIds(terms, true, scope, curationHitLimit); });
    request.ftsSeedIds =
        DatabaseQueue::readOr(QStringList{}, [&] { return db.ftsMatchIds(terms, false, scope, curationHitLimit); });
    return request;
}

}   // namespace

QFuture<QStringList> CategoryBoardActions::curate(const CurationRequest& request) const
{
    // A curator given to the constructor replaces the whole built-in selection, including the
    // embedding of the prompt.
    if (curator_)
        return curator_(request);
    // The embedding callback holds a pointer to the service and no reference to this object, so
    // the service has to live until the curation has ended. Its result() blocks the calling thread
    // until the vector is there.
    Moodboard::Options options;
    // The prompt is embedded on a pool thread, which may wait for the service.
    options.embed = [embeddings = &face_.embeddings](const QString& text) { return embeddings->vector(text).result(); };
    return Moodboard::curateVisual(request.prompt, request.candidates, request.prints, request.lumas,
                                   request.ftsPhraseIds, request.ftsSeedIds, request.count, std::move(options));
}

// Creates the board first and fills it afterwards. Without a prompt the new board is simply
// selected. With one, the chain reads the candidates, lets curate() pick ids, adds them, clears
// the working state and then selects the board.
QFuture<void> CategoryBoardActions::createBoard(const QString& name, const std::optional<QString>& prompt,
                                                const std::optional<QString>& curateFromCategoryId, int curateCount)
{
    if (ReadOnlyLibrary::refuseEdit(state_))
        return done();
    if (!face_.store)
        return done();
    // The id is made here and not by the database, so the set of curating boards and the later
    // steps can name the board before its row exists.
    const QString id = newIdentifier();
    const QString trimmed = name.trimmed();
    // The prompt is kept as typed; a prompt of nothing but white space and line breaks counts as none.
    const std::optional<QString> curationPrompt = prompt && !prompt->trimmed().isEmpty() ? prompt : std::nullopt;
    const Board board{id, trimmed, curationPrompt, QDateTime::currentDateTimeUtc()};
    // This has to stay ahead of the curating mark and the working toast, which an early return
    // would leave in place.
    if (trimmed.isEmpty())
        return done();

    // The chosen category counts together with everything below it. The ids are worked out now
    // from the loaded tree, because the reading job gets the database alone.
    std::optional<QStringList> scope;
    if (curateFromCategoryId)
        scope = CategoryTree::subtreeIds(state_.categories(), *curateFromCategoryId);

    std::optional<QUuid> workingToast;
    // From here on the board is marked as curating and its toast stays up until the last step of
    // the chain. A new early exit in between has to undo both.
    if (curationPrompt) {
        QSet<QString> curating = state_.curatingBoardIds();
        curating.insert(id);
        state_.setCuratingBoardIds(curating);
        workingToast = state_.showWorkingToast(QStringLiteral("Curating ") + trimmed + QStringLiteral("…"));
    }

    // Shows the new board once its rows are in place.
    const auto selectBoard = [this, id] {
        return after(&state_, state_.refreshBoards()).next([this, id] {
            state_.setSidebarSelection(SidebarSelection::board(id));
        });
    };

    // The boards are refreshed once before the curation starts, so the new board can be listed
    // while it is still being filled, and again in `selectBoard` when it is done.
    return face_.store->ask(&state_, [board](Database& db) { db.createBoard(board); })
        .next([this](const StoreResult<void>&) { return state_.refreshBoards(); })
        .next([this, id, curationPrompt, scope, curateCount, workingToast, selectBoard]() -> QFuture<void> {
            if (!curationPrompt)
                return selectBoard();
            // One list of terms serves both the text searches and the request given to the
            // curator.
            const QStringList terms = Moodboard::promptTerms(*curationPrompt);
            return face_.store
                ->ask(&state_, [scope, terms](Database& db) { return readCurationInputs(db, scope, terms); })
                .next([this, terms, prompt = *curationPrompt, curateCount](const StoreResult<CurationRequest>& read) {
                    // Each read counts its own failure as no candidates.
                    CurationRequest request = read.valueOr(CurationRequest{});
                    // The terms are set again because a failed read yields an empty request. The
                    // prompt and the count are not known to the reading job, so this is where they
                    // are filled in.
                    request.terms = terms;
                    request.prompt = prompt;
                    request.count = curateCount;
                    return curate(request);
                })
                .next([this, id](const QStringList& chosen) -> QFuture<QStringList> {
                    // An empty choice skips the write but still travels down the chain, since the
                    // next step is the one that dismisses the toast and removes the mark.
                    if (chosen.isEmpty())
                        return readyFuture(chosen);
                    return face_.store->ask(&state_, [id, chosen](Database& db) { db.addToBoard(id, chosen); })
                        .next([chosen](const StoreResult<void>&) { return chosen; });
                })
                .next([this, id, workingToast, selectBoard](const QStringList& chosen) {
                    if (workingToast)
                        state_.dismissToast(*workingToast);
                    // The set is read anew, because other boards may have started or finished
                    // curating in the meantime; writing back the set from the start would undo
                    // their changes.
                    QSet<QString> curating = state_.curatingBoardIds();
                    curating.remove(id);
                    state_.setCuratingBoardIds(curating);
                    state_.showToast(QStringLiteral("rectangle.3.group"),
                                     chosen.isEmpty() ? QStringLiteral("Board created (no matches yet)")
                                                      : QStringLiteral("Curated %1 designs").arg(chosen.size()));
                    return selectBoard();
                });
        });
}

QFuture<void> CategoryBoardActions::createBoardFromSelection(const QString& name)
{
    if (ReadOnlyLibrary::refuseEdit(state_))
        return done();
    if (!face_.store || state_.selectedIds().isEmpty())
        return done();
    const Board board{newIdentifier(), name, std::nullopt, QDateTime::currentDateTimeUtc()};
    // The selection is copied now, so changes made to it while the job waits do not alter what the
    // board gets. The ids come from a set and have no particular order.
    const QStringList ids = state_.selectedIds().values();
    return face_.store
        ->ask(&state_,
              [board, ids](Database& db) {
                  // Each write on its own: a board that cannot be created still gets the attempt to add.
                  DatabaseQueue::tryWrite([&] { db.createBoard(board); });
                  db.addToBoard(board.id, ids);
              })
        .next([this](const StoreResult<void>&) { return state_.refreshBoards(); })
        .next([this, n = ids.size()] {
            state_.showToast(QStringLiteral("rectangle.3.group"), QStringLiteral("Board created with %1 items").arg(n));
        });
}

QFuture<void> CategoryBoardActions::addSelectionToBoard(const QString& boardId)
{
    if (ReadOnlyLibrary::refuseEdit(state_))
        return done();
    if (!face_.store || state_.selectedIds().isEmpty())
        return done();
    // As for a new board, the ids are those selected at the moment of the call, and the notice
    // counts this same list.
    const QStringList ids = state_.selectedIds().values();
    return face_.store->ask(&state_, [boardId, ids](Database& db) { db.addToBoard(boardId, ids); })
        .next([this](const StoreResult<void>&) { return state_.refreshBoards(); })
        .next([this, n = ids.size()] {
            state_.showToast(QStringLiteral("rectangle.3.group"), QStringLiteral("Added %1 to board").arg(n));
        });
}

QFuture<void> CategoryBoardActions::deleteBoard(const QString& id)
{
    if (ReadOnlyLibrary::refuseEdit(state_))
        return done();
    if (!face_.store)
        return done();
    return face_.store->ask(&state_, [id](Database& db) { db.deleteBoard(id); })
        .next([this, id](const StoreResult<void>&) {
            // Leaving the board's view comes before the final reload, so that the reload does not
            // run with a deleted board selected.
            if (state_.sidebarSelection() == SidebarSelection::board(id))
                state_.setSidebarSelection(SidebarSelection::all());
            return state_.refreshBoards();
        })
        .next([this] { return state_.reload(); });
}

// The read catches its own failure inside the job, so the caller gets a plain list: empty for no
// library, a failed read or a board without posts.
QFuture<QList<Bookmark>> CategoryBoardActions::boardMembers(const QString& boardId, int limit)
{
    if (!face_.store)
        return readyFuture(QList<Bookmark>{});
    BookmarkQuery query;
    query.boardId = boardId;
    query.sort = SortOrder::recent;
    query.limit = limit;
    // Only the first page is read; posts beyond `limit` are not fetched.
    query.offset = 0;
    return face_.store->submit(
        [query](Database& db) { return DatabaseQueue::readOr(QList<Bookmark>{}, [&] { return db.fetch(query); }); });
}

// An empty list covers a missing library and a failed read as well as a library without tags.
QFuture<QList<TagCount>> CategoryBoardActions::tagCounts()
{
    if (!face_.store)
        return readyFuture(QList<TagCount>{});
    return face_.store->submit(
        [](Database& db) { return DatabaseQueue::readOr(QList<TagCount>(), [&] { return db.tagCounts(); }); });
}

namespace {

// Bounds of one scan: the posts scored and the examples that make the reference.
constexpr int scanPoolLimit = 2000;
// Each example costs a further read for its vector, so this also bounds the number of reads before
// the scoring starts.
constexpr int scanExampleLimit = 100;
// Fewer example vectors than this say too little: the category's name stands in for them.
constexpr size_t scanMinimumExamples = 3;

// The pool and the examples are both read through this, so they share order and offset and differ
// in categories and limit alone.
BookmarkQuery scanQuery(const QStringList& categoryIds, int limit)
{
    BookmarkQuery query;
    query.categoryIds = categoryIds;
    query.sort = SortOrder::recent;
    query.limit = limit;
    query.offset = 0;
    return query;
}

// What the scan reads before it scores: the pool and the stored vectors of the examples.
struct ScanStart {
    QList<Bookmark> pool;
    // Holds vectors of those examples that have a stored one, so it can be shorter than the list
    // of examples read.
    std::vector<std::vector<float>> examples;
};

// The normalised sum of the example vectors of the first one's length; nothing when there are too
// few of them, the first is empty or the sum is zero.
std::optional<std::vector<float>> exampleCentre(const std::vector<std::vector<float>>& examples)
{
    // The count is tested first, because front() must not be called on an empty list.
    if (examples.size() < scanMinimumExamples || examples.front().empty())
        return std::nullopt;
    std::vector<float> sum(examples.front().size(), 0.0f);
    for (const std::vector<float>& v : examples) {
        // A vector of another length cannot be added element by element and is left out, though it
        // did count towards the minimum above.
        if (v.size() != sum.size())
            continue;
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += v[i];
    }
    // The sum is scaled to length 1. Vectors (3, 0), (0, 4) and (0, 0) add up to (3, 4), the
    // squares to 25, the norm is 5 and the result (0.6, 0.8). Dividing by the number of vectors is
    // not needed, as that would not change the direction.
    float squares = 0.0f;
    for (float value : sum)
        squares += value * value;
    const float norm = std::sqrt(squares);
    // Written this way round, the test also turns away a norm that is not a number, which a
    // comparison with `<= 0` would let through.
    if (!(norm > 0.0f))
        return std::nullopt;
    for (float& value : sum)
        value /= norm;
    return sum;
}

}   // namespace

// The state of one scan. Every callback that carries the scan on holds it through a shared
// pointer, so it lives as long as a step is outstanding, and two scans do not mix.
struct CategoryBoardActions::ScanRun {
    QPromise<QList<AppState::ScanCandidate>> promise;
    // Filled once before the first step and not changed afterwards, so an index held by a callback
    // keeps pointing at the same post.
    QList<Bookmark> pool;
    // What each post is compared with: the centre of the examples, or else the embedding of the
    // category's path name.
    std::vector<float> reference;
    QList<AppState::ScanCandidate> candidates;
    // The index of the post to take next; the scan has ended when it reaches the size of the pool.
    qsizetype next = 0;
};

// Scores the posts of the target's parent category by their likeness to the target. The future is
// returned at once and gets its one result from finishScan(), after the reads, the choice of a
// reference and a walk through the pool.
QFuture<QList<AppState::ScanCandidate>> CategoryBoardActions::computeScanCandidates(const Category& target)
{
    // A top-level category has no parent to draw posts from, so its scan is empty.
    if (!face_.store || !target.parentId)
        return readyFuture(QList<AppState::ScanCandidate>());

    // The pool is queried with the parent's id alone, while the examples come from the target and
    // everything below it.
    const BookmarkQuery poolQuery = scanQuery({*target.parentId}, scanPoolLimit);
    const BookmarkQuery exampleQuery =
        scanQuery(CategoryTree::subtreeIds(state_.categories(), target.id), scanExampleLimit);
    const QString pathName = CategoryTree::pathName(state_.categories(), target.id);

    auto run = std::make_shared<ScanRun>();
    // The promise is started before any work. Each way out below has to pass through finishScan(),
    // or the returned future never gets its list.
    run->promise.start();
    QFuture<QList<AppState::ScanCandidate>> result = run->promise.future();

    face_.store
        ->ask(&state_,
              [poolQuery, exampleQuery](Database& db) {
                  ScanStart start;
                  // Unlike the reads below, this one has no fallback of its own: if it fails, the
                  // whole job does, and the scan ends without candidates.
                  start.pool = db.fetch(poolQuery);
                  if (start.pool.isEmpty())
                      return start;
                  const QList<Bookmark> examples =
                      DatabaseQueue::readOr(QList<Bookmark>{}, [&] { return db.fetch(exampleQuery); });
                  // An example whose vector is missing or cannot be read is passed over; it is not
                  // embedded here.
                  for (const Bookmark& example : examples) {
                      if (std::optional<std::vector<float>> vector = DatabaseQueue::readOr(
                              std::optional<std::vector<float>>{}, [&] { return db.embedding(example.id); }))
                          start.examples.push_back(std::move(*vector));
                  }
                  return start;
              })
        .next([this, run, pathName](const StoreResult<ScanStart>& read) {
            // A pool that could not be read scans nothing.
            ScanStart start = read.valueOr(ScanStart{});
            if (start.pool.isEmpty()) {
                finishScan(run);
                return;
            }
            run->pool = std::move(start.pool);
            // Both ways to a reference meet here: at once with the centre of the examples, or
            // later with the embedding of the path name. If that embedding gives nothing there is
            // nothing to compare with, and the scan ends empty.
            auto begin = [this, run](std::optional<std::vector<float>> reference) {
                if (!reference) {
                    state_.setScanProgress(QString());
                    finishScan(run);
                    return;
                }
                run->reference = std::move(*reference);
                scanNext(run);
            };
            if (std::optional<std::vector<float>> centre = exampleCentre(start.examples)) {
                begin(std::move(centre));
                return;
            }
            after(&state_, face_.embeddings.vector(pathName)).next(begin);
        });
    return result;
}

// Takes one post per call, and each outcome of that post calls it again. So the posts are worked
// through one after another, with a single database or embedding request open at a time.
void CategoryBoardActions::scanNext(const std::shared_ptr<ScanRun>& run)
{
    if (run->next >= run->pool.size()) {
        state_.setScanProgress(QString());
        // Highest score first. The sort is stable, so posts with equal scores keep the order in
        // which the pool was read.
        std::stable_sort(
            run->candidates.begin(), run->candidates.end(),
            [](const AppState::ScanCandidate& a, const AppState::ScanCandidate& b) { return a.score > b.score; });
        finishScan(run);
        return;
    }
    // The counter moves on before any waiting starts, and the callbacks keep their own index. The
    // progress counts from 1: index 0 in a pool of 2000 shows "1 / 2000".
    const qsizetype index = run->next++;
    state_.setScanProgress(QStringLiteral("%1 / %2").arg(index + 1).arg(run->pool.size()));
    const Bookmark& post = run->pool[index];

    // Both the stored and the newly made vector end here. Every scored post becomes a candidate,
    // however low its similarity; no threshold is applied. Going on to the next post is part of
    // this step, so it must run once per post.
    const auto score = [this, run, index](const std::vector<float>& vector) {
        const double similarity = EmbeddingService::cosine(run->reference, vector);
        run->candidates.append(AppState::ScanCandidate{run->pool[index], similarity});
        scanNext(run);
    };

    face_.store->ask(&state_, [id = post.id](Database& db) { return db.embedding(id); })
        .next([this, run, index, score](const StoreResult<std::optional<std::vector<float>>>& stored) {
            // The read can fail, or succeed and find no vector, so both levels are tested. Either
            // case goes on to embedding the post.
            if (stored.ok() && stored.value->has_value()) {
                score(**stored.value);
                return;
            }
            // No stored vector: embed the post now and keep the vector for later scans.
            const Bookmark& post = run->pool[index];
            after(&state_, face_.embeddings.vector(post.learningText()))
                .next([this, run, id = post.id, score](const std::optional<std::vector<float>>& vector) {
                    // A post that cannot be embedded is left out of the candidates, and the scan
                    // goes on without it.
                    if (!vector) {
                        scanNext(run);
                        return;
                    }
                    // The score waits for the write but does not look at its result, so a vector
                    // that could not be stored still counts in this scan.
                    face_.store->ask(&state_, [id, v = *vector](Database& db) { db.setEmbedding(id, v); })
                        .next([score, v = *vector](const StoreResult<void>&) { score(v); });
                });
        });
}

// The list has to be added before finish(), because a finished future takes no more results. It is
// called once per run, with an empty list when the scan could not start.
void CategoryBoardActions::finishScan(const std::shared_ptr<ScanRun>& run)
{
    run->promise.addResult(run->candidates);
    run->promise.finish();
}

QFuture<void> CategoryBoardActions::moveScanned(const QSet<QString>& ids, const Category& target)
{
    if (ReadOnlyLibrary::refuseEdit(state_))
        return done();
    // Without ids there is nothing to file, so neither a notice nor a reload follows.
    if (ids.isEmpty())
        return QtFuture::makeReadyFuture();
    // One filing of them all: one notice of what was moved, or of why nothing was.
    const QFuture<void> filed = state_.posts().fileByHand(
        QStringList(ids.begin(), ids.end()), target.id,
        {QStringLiteral("sparkle.magnifyingglass"), "Moving", [name = target.name](int n) {
             return QStringLiteral("Moved ") + counted(n, "bookmark") + QStringLiteral(" to ") + name;
         }});
    // The reload waits until the filing has ended, so the lists are read with the posts in their
    // new category.
    return after(&state_, filed).next([this] { return state_.reload(); });
}

}   // namespace tallowpin

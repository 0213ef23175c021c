#include "App/AppState.h"
#include "App/AppStateHelpers.h"
#include "App/IdleChains.h"
#include "App/IngestSync.h"

#include "Database/Database.h"
#include "Database/DatabaseQueue.h"
#include "Database/SearchQueryParser.h"
#include "Models/CategoryTree.h"

#include <QFuture>
#include <QPromise>
#include <QScopeGuard>
#include <QTimer>

#include <utility>

namespace tallowpin {

namespace {

// The three reads of one reload, made in one visit to the store so they see the same library.
struct ReloadRead {
    QList<Bookmark> rows;
    qint64 count = 0;
    SidebarCounts counts;
};

std::optional<MediaFilter> mediaFilter(ContentTab tab)
{
    switch (tab) {
    case ContentTab::all:
        return std::nullopt;
    case ContentTab::photos:
        return MediaFilter::image;
    case ContentTab::videos:
        return MediaFilter::video;
    case ContentTab::text:
        return MediaFilter::textOnly;
    case ContentTab::links:
        return MediaFilter::link;
    }
    return std::nullopt;
}

BookmarkQuery withoutOffset(BookmarkQuery query)
{
    query.offset = 0;
    return query;
}

}   // namespace

BookmarkQuery AppState::currentQuery(int offset) const
{
    BookmarkQuery query = SearchQueryParser::parse(searchText_, SearchQueryParser::ParseContext{categories_});

    // A category or "uncategorized" named in the search text replaces the whole sidebar scope.
    if (!query.categoryIds && !query.uncategorizedOnly) {
        switch (sidebarSelection_.kind) {
        case SidebarSelection::Kind::all:
            break;
        case SidebarSelection::Kind::uncategorized:
            query.uncategorizedOnly = true;
            break;
        case SidebarSelection::Kind::category:
            query.categoryIds = CategoryTree::subtreeIds(categories_, sidebarSelection_.id);
            break;
        case SidebarSelection::Kind::board:
            query.boardId = sidebarSelection_.id;
            break;
        }
    }

    // A "has:" filter wins over the tab.
    if (!query.mediaFilter)
        query.mediaFilter = mediaFilter(contentTab_);

    query.sort = (sort_ == SortOrder::relevance && !query.ftsQuery) ? SortOrder::recent : sort_;
    query.limit = pageSize;
    query.offset = offset;
    return query;
}

void AppState::scheduleReload(bool debounce)
{
    if (reloadTask_)
        reloadTask_->cancelled = true;
    auto task = std::make_shared<ReloadTask>();
    reloadTask_ = task;
    emit reloadTaskChanged();

    // Even an immediate reload waits for the next turn of the event loop, so several changes made in
    // one go (a new sidebar choice and a new sort) give one reload with all of them.
    const auto delay = debounce ? timings_.searchDebounce : std::chrono::milliseconds(0);
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, task] { runReloadTask(task); });
}

void AppState::runReloadTask(const std::shared_ptr<ReloadTask>& task)
{
    if (task->cancelled)
        return;
    reload(task);
}

QFuture<void> AppState::reload()
{
    return reload(nullptr);
}

QFuture<void> AppState::reload(std::shared_ptr<ReloadTask> task, bool servesCounts)
{
    if (!store_)
        return QtFuture::makeReadyFuture();

    const BookmarkQuery query = currentQuery(0);
    QList<std::shared_ptr<QPromise<void>>> servedCounts;
    if (servesCounts)
        servedCounts = std::exchange(countsWaiters_, {});
    return store_
        ->ask(this,
              [query](Database& db) {
                  ReloadRead read;
                  read.rows = db.fetch(query);
                  // The counts first: the count of the whole list is their total.
                  read.counts = db.sidebarCounts();
                  // The count of the whole list, of a category or of the posts without one is among the
                  // counts just read.
                  read.count = db.count(query, read.counts);
                  return read;
              })
        .next([this, task, query, servedCounts](const StoreResult<ReloadRead>& result) {
            // As a counts read that failed would, a failed reload still answers the counts it served.
            const auto answerCounts = qScopeGuard([&servedCounts] {
                for (const auto& waiter : servedCounts)
                    waiter->finish();
            });
            if (!result.ok()) {
                setServerError(result.error);
                return;
            }
            if (task && task->cancelled)
                return;   // a newer reload is on its way

            const ReloadRead& read = *result.value;
            ++listGeneration_;
            loadedQuery_ = withoutOffset(query);
            QSet<QString> loadedIds;
            loadedIds.reserve(read.rows.size());
            for (const Bookmark& bookmark : read.rows)
                loadedIds.insert(bookmark.id);

            // The selection keeps the posts the new list holds: told from the list's side, which is
            // a page where the selection may hold every post of a long list. A selection kept as the
            // first loaded rows is looked up before those rows go, so its ids are never listed.
            std::optional<QSet<QString>> kept;
            if (selectedIds_.size() > loadedIds.size()) {
                kept.emplace();
                for (const QString& id : loadedIds) {
                    if (selectedIds_.contains(id))
                        kept->insert(id);
                }
            }
            // Taken at once, told once the new list is in: the posts of the new list are selected
            // or not alike either way.
            const bool keptBeforeTheList = kept && selectedIds_.firstRows() >= 0 && selectedIds_.assign(*kept);
            setBookmarks(read.rows);
            setTotalMatching(static_cast<int>(read.count));
            setCounts(read.counts);

            if (keptBeforeTheList) {
                emit selectedIdsChanged();
            } else if (kept) {
                setSelectedIds(*kept);
            } else {
                bool everySelectedLoaded = true;
                for (const QString& id : selectedIds_) {
                    if (!loadedIds.contains(id)) {
                        everySelectedLoaded = false;
                        break;
                    }
                }
                if (!everySelectedLoaded)
                    setSelectedIds(selectedIds_.ids() & loadedIds);
            }

            if (viewer_ && !loadedIds.contains(viewer_->bookmarkId))
                closeViewer();
            emit reloaded();
        });
}

void AppState::loadMoreIfNeeded(const Bookmark& current)
{
    const qsizetype loaded = bookmarks_.size();
    if (loaded >= totalMatching_)
        return;
    const qsizetype position = rowOfBookmark(current.id);
    if (position < 0 || position < loaded - prefetchWindow)
        return;
    if (!store_)
        return;

    const quint64 generation = listGeneration_;
    // A page once asked for is asked again only after its answer came: a failed read is tried again
    // by the next row coming into view, and the id filter keeps every post listed once.
    const std::pair<quint64, qsizetype> asked{generation, loaded};
    if (pageAsked_ == asked)
        return;
    pageAsked_ = asked;
    const BookmarkQuery query = currentQuery(static_cast<int>(loaded));
    // The page comes in a list of its own, which only this step reads: its rows are moved into the
    // loaded list, not copied on the main thread.
    using Page = StoreResult<std::shared_ptr<QList<Bookmark>>>;
    store_->ask(this, [query](Database& db) { return std::make_shared<QList<Bookmark>>(db.fetch(query)); })
        .next([this](const Page& page) -> QFuture<Page> {
            if (!page.ok() || !*page.value)
                return QtFuture::makeReadyFuture(page);
            // Work on the page (the views') runs between the store's read and the append; the rows are
            // only read there, and handed on after it.
            PageOnItsWay onItsWay(*page.value);
            emit pageRead(&onItsWay);
            if (onItsWay.work().isEmpty())
                return QtFuture::makeReadyFuture(page);
            QFuture<void> done = onItsWay.work().first();
            for (qsizetype i = 1; i < onItsWay.work().size(); ++i)
                done = after(this, done).next([work = onItsWay.work()[i]] { return work; });
            return after(this, done).next([page] { return page; });
        })
        .next([this, query, generation, asked](const Page& result) {
            if (pageAsked_ == asked)
                pageAsked_.reset();
            if (result.ok() && *result.value)
                appendPage(query, generation, std::move(**result.value));
        });
}

void AppState::appendPage(const BookmarkQuery& query, quint64 listGeneration, QList<Bookmark> page)
{
    // When a reload has replaced the list since the page was asked for, a page of another query would
    // add rows that do not belong to the new list, and after a reload of the same query only a page
    // that starts right at the end still fits. Without a reload in between, the page extends the list.
    if (listGeneration != listGeneration_) {
        if (!loadedQuery_ || *loadedQuery_ != withoutOffset(query))
            return;
        if (query.offset != bookmarks_.size())
            return;
    }

    // The loaded ids are indexed already; only the page's own ids need a set of their own.
    QSet<QString> pageIds;
    pageIds.reserve(page.size());
    // A page whose every row is new, as pages mostly are, is appended as it came; only a page with
    // rows already listed is copied without them.
    // The rows are only read until then: a page answered again from what the store keeps shares its
    // list, and a write would copy it whole.
    const QList<Bookmark>& rows = page;
    qsizetype newRows = 0;
    while (newRows < rows.size() && rowOfBookmark(rows[newRows].id) < 0 && !pageIds.contains(rows[newRows].id))
        pageIds.insert(rows[newRows++].id);
    if (newRows == rows.size()) {
        appendBookmarks(std::move(page));
        return;
    }
    QList<Bookmark> fresh = rows.first(newRows);
    for (qsizetype row = newRows + 1; row < rows.size(); ++row) {
        const Bookmark& bookmark = rows[row];
        if (rowOfBookmark(bookmark.id) < 0 && !pageIds.contains(bookmark.id)) {
            pageIds.insert(bookmark.id);
            fresh.append(bookmark);
        }
    }
    appendBookmarks(std::move(fresh));
}

QFuture<void> AppState::refreshBoards()
{
    if (!store_)
        return QtFuture::makeReadyFuture();

    return store_->ask(this, [](Database& db) { return db.boards(); })
        .next([this](const StoreResult<QList<Board>>& result) -> QFuture<void> {
            if (!result.ok())
                return QtFuture::makeReadyFuture();
            const QList<Board> boards = *result.value;
            setBoards(boards);
            return store_
                ->ask(this,
                      [boards](Database& db) {
                          QHash<QString, int> counts;
                          for (const Board& board : boards) {
                              counts.insert(board.id,
                                            DatabaseQueue::readOr(0, [&] { return db.boardItemCount(board.id); }));
                          }
                          return counts;
                      })
                .next([this](const StoreResult<QHash<QString, int>>& counts) { setBoardCounts(counts.valueOr({})); });
        });
}

QFuture<void> AppState::bookmarkWasEnriched(const QString& id)
{
    // A burst of enriched posts shares a few counts reads instead of one each: at the size of a large
    // library every read walks all of it.
    return after(this, showEnriched(id)).next([this] { return refreshCounts(); });
}

QFuture<void> AppState::showEnriched(const QString& id)
{
    if (!store_)
        return QtFuture::makeReadyFuture();
    return store_->ask(this, [id](Database& db) { return db.fetchOne(id, Database::TextRead::cut); })
        .next([this](const StoreResult<std::optional<Bookmark>>& read) {
            // A failed read leaves the row as it is shown.
            if (const std::optional<Bookmark> post = read.valueOr(std::nullopt)) {
                if (const qsizetype row = rowOfBookmark(post->id); row >= 0)
                    replaceBookmark(row, *post);
            }
            idle_->schedulePivotBackfillAfterEnrichment();
        });
}

QFuture<void> AppState::showStored(const QList<Bookmark>& posts)
{
    for (const Bookmark& post : posts) {
        if (const qsizetype row = rowOfBookmark(post.id); row >= 0)
            replaceBookmark(row, post);
    }
    idle_->schedulePivotBackfillAfterEnrichment();
    return after(this, done()).next([this] { return refreshCounts(); });
}

QFuture<void> AppState::refreshCounts()
{
    if (!store_)
        return done();
    auto waiter = std::make_shared<QPromise<void>>();
    waiter->start();
    countsWaiters_.append(waiter);
    scheduleCountsRead();
    return waiter->future();
}

void AppState::scheduleCountsRead()
{
    if (countsReadInFlight_ || countsTimerArmed_ || countsWaiters_.isEmpty())
        return;
    if (!store_) {
        for (const auto& waiter : std::exchange(countsWaiters_, {}))
            waiter->finish();
        return;
    }
    // The list's reload after an ingest that is about to begin reads the counts for them (while
    // posts are imported, the enriched ones would otherwise add a read of their own beside each).
    if (ingest_->reloadWillServeCounts())
        return;
    const auto due = lastCountsRead_ + timings_.countsWindow;
    const auto now = std::chrono::steady_clock::now();
    if (countsReads_ > 0 && now < due) {
        countsTimerArmed_ = true;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        QTimer::singleShot(wait, Qt::PreciseTimer, this, [this] {
            countsTimerArmed_ = false;
            scheduleCountsRead();
        });
        return;
    }
    beginCountsRead();
}

void AppState::beginCountsRead()
{
    countsReadInFlight_ = true;
    ++countsReads_;
    lastCountsRead_ = std::chrono::steady_clock::now();
    store_->ask(this, [](Database& db) { return db.sidebarCounts(); })
        .next([this, served = std::exchange(countsWaiters_, {})](const StoreResult<SidebarCounts>& counts) {
            countsReadInFlight_ = false;
            if (counts.ok())
                setCounts(*counts.value);
            for (const auto& waiter : served)
                waiter->finish();
            scheduleCountsRead();
        });
}

}   // namespace tallowpin

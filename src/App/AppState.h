#pragma once

#include "App/AppStateServices.h"
#include "App/LoadedRowIndex.h"
#include "App/PageOnItsWay.h"
#include "App/PivotBatch.h"
#include "App/SelectedIds.h"
#include "App/SidebarSelection.h"
#include "App/StateFace.h"
#include "App/Toast.h"
#include "App/ToastStack.h"
#include "App/ViewServices.h"
#include "App/ViewMode.h"
#include "App/ViewerTarget.h"
#include "Models/Board.h"
#include "Models/Bookmark.h"
#include "Models/BookmarkQuery.h"
#include "Models/Category.h"
#include "Models/IngestParts.h"
#include "Models/IngestPayload.h"
#include "Models/IngestResult.h"
#include "Models/ContentTab.h"
#include "Models/CurationRequest.h"
#include "Models/SidebarCounts.h"
#include "Models/SortOrder.h"
#include "Models/TagCount.h"
#include "Platform/AppearanceSetting.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tallowpin {

class DatabaseQueue;
class IdleChains;
class CategoryBoardActions;
class EmbeddingService;
class IngestSync;
class LibraryActions;
class MediaStore;
class Pipeline;
class ProcessServices;
struct PipelineSteps;
class Platform;
class PostActions;
class SyncServer;
class TranslatorChoice;

// The one state object of the running application, on the main thread. The views read its fields and
// call its operations; the background work writes its results back here. Every field has a signal that
// fires only when a write changes its value (the services and the pending reload compare by identity).
// The loaded list has finer signals, enough for an item model: the whole list replaced, a page appended,
// one row replaced in place.
//
// The constructor only sets the initial values: nothing is opened or started until start().
//
// The state holds the fields, their signals and the list's reads; its operations live in areas that it
// owns and hands out (posts(), categoriesAndBoards(), library(), ingest(), idleChains()), and callers
// call the area. Each area reaches the state through the StateFace it was made with.
class AppState : public QObject {
    Q_OBJECT
public:
    // One candidate of the similarity scan, identified by its post's id.
    struct ScanCandidate {
        Bookmark bookmark;
        double score = 0;   // cosine similarity to the category's centre

        const QString& id() const { return bookmark.id; }
        bool operator==(const ScanCandidate&) const = default;
    };

    // A translation target offered by the settings: the language code and the language's own name.
    struct TranslationLanguage {
        QString code;
        QString name;

        bool operator==(const TranslationLanguage&) const = default;
    };

    // Delays that tests shorten.
    struct Timings {
        std::chrono::milliseconds searchDebounce{220};
        std::chrono::milliseconds toastLifetime = ToastStack::defaultLifetime;
        // The least time between the starts of two counts reads (refreshCounts()).
        std::chrono::milliseconds countsWindow{250};
        // The least time between the starts of two list reloads after ingests.
        std::chrono::milliseconds ingestReloadWindow{250};
        // The least time between two starts of the pivot chain asked for by enriched posts.
        std::chrono::milliseconds pivotWindow{1000};
        // How long a list that more posts match than it holds stays as it came before it takes room
        // for every row it can grow to (see roomForWholeListWanted()).
        std::chrono::milliseconds roomForListAfter{300};
    };

    static constexpr std::uint16_t serverPort = 8484;
    static constexpr int pageSize = 150;
    // Rows before the end of the loaded list whose appearance asks for the next page.
    static constexpr int prefetchWindow = 20;

    // The sound names offered for the sync sound, in the order offered.
    static const QStringList& availableSounds();
    // The translation targets offered, in the order offered.
    static const QList<TranslationLanguage>& translationLanguages();

    // What the state works with (see AppStateServices); every default is the application's own.
    using Services = AppStateServices;

    explicit AppState(Platform& platform, QObject* parent = nullptr);
    AppState(Platform& platform, Timings timings, QObject* parent = nullptr);
    AppState(Platform& platform, Timings timings, Services services, QObject* parent = nullptr);
    ~AppState() override;

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    Platform& platform() const { return platform_; }
    const Timings& timings() const { return timings_; }

    // ---- the visible list ----
    const QList<Bookmark>& bookmarks() const { return bookmarks_; }
    // The position of the first loaded row with that id; -1 when none is loaded. Kept up to date
    // as the list changes, so asking costs one look-up however long the list is.
    qsizetype rowOfBookmark(const QString& id) const { return loadedRows_.value(id, -1); }
    int totalMatching() const { return totalMatching_; }
    const QList<Category>& categories() const { return categories_; }
    const SidebarCounts& counts() const { return counts_; }

    void setBookmarks(const QList<Bookmark>& bookmarks);
    // Replaces the row at `row` in place; nothing when the row is out of range or unchanged.
    void replaceBookmark(qsizetype row, const Bookmark& bookmark);
    // A page whose list is not shared has its rows moved in rather than copied.
    void appendBookmarks(QList<Bookmark> page);
    void setTotalMatching(int count);
    // Asks for roomForWholeListWanted() a moment from now, when more posts match than the list holds
    // (a list that comes and a count that changes ask for it themselves): a view that comes to show a
    // list asks too.
    void roomForListLater();
    void setCategories(const QList<Category>& categories);
    void setCounts(const SidebarCounts& counts);

    // ---- what the list shows (a real change reloads) ----
    const SidebarSelection& sidebarSelection() const { return sidebarSelection_; }
    ContentTab contentTab() const { return contentTab_; }
    SortOrder sort() const { return sort_; }
    const QString& searchText() const { return searchText_; }

    void setSidebarSelection(const SidebarSelection& selection);   // reloads at once
    void setContentTab(ContentTab tab);                            // reloads at once
    void setSort(SortOrder sort);                                  // reloads at once
    void setSearchText(const QString& text);                       // reloads after the debounce

    // ---- presentation ----
    ViewMode viewMode() const { return viewMode_; }
    bool showInspector() const { return showInspector_; }
    bool showSidebar() const { return showSidebar_; }
    bool showCategoryManager() const { return showCategoryManager_; }
    bool showNewBoardSheet() const { return showNewBoardSheet_; }
    const std::optional<Board>& briefBoard() const { return briefBoard_; }
    int searchFocusRequest() const { return searchFocusRequest_; }
    const std::optional<ViewerTarget>& viewer() const { return viewer_; }
    const QSet<QString>& collapsedCategoryIds() const { return collapsedCategoryIds_; }

    void setViewMode(ViewMode mode);
    void setShowInspector(bool show);
    void setShowSidebar(bool show);
    void setShowCategoryManager(bool show);
    void setShowNewBoardSheet(bool show);
    void setBriefBoard(const std::optional<Board>& board);
    void setSearchFocusRequest(int request);
    void setViewer(const std::optional<ViewerTarget>& viewer);
    void setCollapsedCategoryIds(const QSet<QString>& ids);

    // ---- selection ----
    const SelectedIds& selectedIds() const { return selectedIds_; }
    const std::optional<QString>& focusedId() const { return focusedId_; }
    const std::optional<QString>& selectionAnchorId() const { return selectionAnchorId_; }

    void setSelectedIds(const QSet<QString>& ids);
    // Selects every loaded row without listing their ids (select all at 100k rows stays instant).
    void selectAllLoaded();
    void setFocusedId(const std::optional<QString>& id);
    void setSelectionAnchorId(const std::optional<QString>& id);

    // The loaded post whose id is the focus; nothing without a focus or when that post is not loaded.
    // Follows focusedIdChanged() and bookmarksChanged().
    std::optional<Bookmark> selectedBookmark() const;

    // ---- categories and boards ----
    // The loaded category with this id; nothing for no id or an id that is not loaded.
    std::optional<Category> category(const std::optional<QString>& id) const;
    // The loaded board the sidebar shows; nothing when it shows something else.
    std::optional<Board> currentBoard() const;
    // What a board's curation works from: the library's candidates within the curation scope.
    using CurationRequest = tallowpin::CurationRequest;
    // Chooses a board's posts, in board order (normally Moodboard::curateVisual).
    using Curator = BoardCurator;

    const QList<Board>& boards() const { return boards_; }
    const QHash<QString, int>& boardCounts() const { return boardCounts_; }
    const QSet<QString>& curatingBoardIds() const { return curatingBoardIds_; }

    void setBoards(const QList<Board>& boards);
    void setBoardCounts(const QHash<QString, int>& counts);
    void setCuratingBoardIds(const QSet<QString>& ids);

    // ---- toasts ----
    const QList<Toast>& toasts() const { return toastStack_.toasts(); }
    // A notice that leaves by itself after the toast lifetime (2.8 s).
    void showToast(const QString& symbol, const QString& text);
    // A spinning notice that stays until dismissToast() with the returned id.
    QUuid showWorkingToast(const QString& text);
    // A notice that stays until the user clicks it away.
    QUuid showLastingToast(const QString& symbol, const QString& text);
    void dismissToast(const QUuid& id);

    // ---- background chains ----
    const QString& scanProgress() const { return scanProgress_; }
    const std::optional<PivotBatch>& pivotBatch() const { return pivotBatch_; }
    bool pivotChainRunning() const { return pivotChainRunning_; }
    bool transcriptBackfillRunning() const { return transcriptBackfillRunning_; }
    bool visionCatchupRunning() const { return visionCatchupRunning_; }
    int visionCatchupRemaining() const { return visionCatchupRemaining_; }
    const QSet<QString>& visionCatchupAttempted() const { return visionCatchupAttempted_; }
    int pipelinePending() const { return pipelinePending_; }

    void setScanProgress(const QString& progress);
    void setPivotBatch(const std::optional<PivotBatch>& batch);
    void setPivotChainRunning(bool running);
    void setTranscriptBackfillRunning(bool running);
    void setVisionCatchupRunning(bool running);
    void setVisionCatchupRemaining(int remaining);
    void setVisionCatchupAttempted(const QSet<QString>& ids);
    void setPipelinePending(int pending);

    // ---- the endpoint ----
    bool serverRunning() const { return serverRunning_; }
    const std::optional<QString>& serverError() const { return serverError_; }
    const std::optional<QDateTime>& lastSyncAt() const { return lastSyncAt_; }
    // The moment relative dates are told from (the services' clock).
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

    void setServerRunning(bool running);
    void setServerError(const std::optional<QString>& error);
    void setLastSyncAt(const std::optional<QDateTime>& at);

    // ---- the library and the shared services ----
    // Whether a library is open: what views ask instead of reaching the store.
    bool hasLibrary() const { return store_ != nullptr; }
    // Whether the open library is kept as found (damaged): nothing is written into it.
    bool libraryIsReadOnly() const;
    // The process's services that the views draw on (the thumbnail loader, the language model, the
    // settings' services).
    const ViewServices& viewServices() const { return viewServices_; }

    // ---- settings, read at every access; not observed ----
    bool aiEnabled() const;
    void setAiEnabled(bool enabled);   // also switches the pipeline's classification
    AppearanceSetting appearance() const;
    void setAppearance(AppearanceSetting appearance);   // also applies it
    bool soundEnabled() const;
    void setSoundEnabled(bool enabled);
    QString soundName() const;
    void setSoundName(const QString& name);
    bool translateEnabled() const;
    void setTranslateEnabled(bool enabled);
    QString translateTarget() const;
    void setTranslateTarget(const QString& code);
    bool visionEnabled() const;
    void setVisionEnabled(bool enabled);

    // Applies the stored appearance to the application.
    void applyAppearance();

    // ---- visible list: query, reload and paging ----
    // The query of the visible list from the search text, the sidebar, the tab and the sort: filters
    // named in the search text win over the sidebar scope and the tab, and relevance without a text
    // search orders by date.
    BookmarkQuery currentQuery(int offset) const;
    // Cancels the pending reload and starts a new one, at once or after the search debounce.
    void scheduleReload(bool debounce);
    // Reads the first page, the number of matching rows and the sidebar counts in one visit to the
    // store and shows them. Finishes when the result is applied (or dropped); never fails.
    QFuture<void> reload();
    // Called when the row of `current` comes into view: near the end of the loaded rows, asks for the
    // next page.
    void loadMoreIfNeeded(const Bookmark& current);
    // Reads the boards and their item counts. Finishes when both are shown; never fails.
    QFuture<void> refreshBoards();
    // Re-reads one post and replaces it where it is loaded (no new query, no re-sort), asks for the
    // pivot chain and refreshes the sidebar counts.
    QFuture<void> bookmarkWasEnriched(const QString& id);
    // The same for posts the caller has just read from the store (a filing reads them once): each
    // replaces its loaded row, and a post that is not loaded changes nothing.
    QFuture<void> showStored(const QList<Bookmark>& posts);

    // ---- viewer ----
    void closeViewer();

    // ---- media viewer ----
    // One target per media item of the loaded rows, in list order.
    QList<ViewerTarget> viewerItems() const;
    // Focuses the post and shows its media item `mediaIndex` (kept within its media list); nothing for
    // a post without media.
    void openViewer(const Bookmark& bookmark, int mediaIndex);
    // Moves the viewer `delta` items through viewerItems(), stopping at both ends, focuses the post
    // shown and asks for the next page when it is near the end of the loaded rows.
    void viewerStep(int delta);
    // Saves the media item through a save panel and tells the outcome in a toast (see MediaSave).
    QFuture<void> saveMedia(const MediaItem& item);

    // ---- the areas, each with its operations ----
    // The operations on single posts and on the selection.
    PostActions& posts() const { return *posts_; }
    // The category tree and its edits, the boards and their curation, the tags, the similarity scan.
    CategoryBoardActions& categoriesAndBoards() const { return *catalog_; }
    // The library as a whole: its export, the import of a file and the erasing.
    LibraryActions& library() const { return *library_; }
    // The endpoint, the ingest of payloads and the sync request.
    IngestSync& ingest() const { return *ingest_; }
    // The pivot-translation chain with its engines, and the chains the pipeline's drain starts.
    IdleChains& idleChains() const { return *idle_; }

signals:
    // The loaded list: one of the three below, then bookmarksChanged().
    void bookmarksReset();                                     // the whole list was replaced
    void bookmarksAppended(qsizetype first, qsizetype last);   // rows first..last were added at the end
    void bookmarkReplaced(qsizetype row);                      // one row was replaced in place
    void bookmarksChanged();
    // A moment after a list came that more posts match than it holds, with no page appended since:
    // the list has taken room for every row it can grow to, and whoever keeps tables beside it takes
    // theirs now, while nothing else is going on, rather than within the first page's append.
    void roomForWholeListWanted();
    // A reload has shown its result (the list starts again from the first page).
    void reloaded();
    // The store has read the next page of the list, which is appended once the work handed to `page`
    // is done (the views' work on the cards it brings). Emitted on this thread, before the append.
    void pageRead(tallowpin::PageOnItsWay* page);

    void totalMatchingChanged();
    void categoriesChanged();
    void countsChanged();
    void sidebarSelectionChanged();
    void contentTabChanged();
    void sortChanged();
    void viewModeChanged();
    void searchTextChanged();
    void selectedIdsChanged();
    void focusedIdChanged();
    void selectionAnchorIdChanged();
    void showInspectorChanged();
    void showSidebarChanged();
    void showCategoryManagerChanged();
    void showNewBoardSheetChanged();
    void briefBoardChanged();
    void boardsChanged();
    void boardCountsChanged();
    void toastsChanged();
    void searchFocusRequestChanged();
    void viewerChanged();
    void collapsedCategoryIdsChanged();
    void scanProgressChanged();
    void pivotBatchChanged();
    void pivotChainRunningChanged();
    void transcriptBackfillRunningChanged();
    void curatingBoardIdsChanged();
    void visionCatchupRunningChanged();
    void visionCatchupRemainingChanged();
    void visionCatchupAttemptedChanged();
    void pipelinePendingChanged();
    void serverRunningChanged();
    void serverErrorChanged();
    void lastSyncAtChanged();
    void dbChanged();
    void serverChanged();
    void pipelineChanged();
    void reloadTaskChanged();

protected:
    // The store, the pipeline and the endpoint that start() opens, and the process's services: for the
    // code that builds the state (AppStateRoot), not for the views.
    DatabaseQueue* db() const { return store_.get(); }
    Pipeline* pipeline() const { return pipeline_.get(); }
    SyncServer* server() const { return server_.get(); }
    const tallowpin::Services& processServices() const { return process_; }

private:
    // The one pending reload. Cancelling it stops a waiting debounce and makes a reload that is
    // already reading drop its result; the store reads themselves run on.
    struct ReloadTask {
        bool cancelled = false;
    };

    // With `servesCounts`, the read also serves the counts asked for so far (refreshCounts()), which
    // then need no read of their own: it begins after them and reads the counts too.
    QFuture<void> reload(std::shared_ptr<ReloadTask> task, bool servesCounts = false);
    void runReloadTask(const std::shared_ptr<ReloadTask>& task);
    void appendPage(const BookmarkQuery& query, quint64 listGeneration, QList<Bookmark> page);
    // The first part of bookmarkWasEnriched: the post re-read and replaced where it is loaded, and
    // the pivot chain asked for.
    QFuture<void> showEnriched(const QString& id);
    // What the state gives each area it owns: references to its store and services.
    StateFace areaFace();
    void rememberRow(qsizetype row);

    // ---- the services every operation reaches through ----
    // The media folder and the sentence embeddings: the given ones, else the process's.
    MediaStore& postMedia() const;
    EmbeddingService& postEmbeddings() const;

    Platform& platform_;
    Timings timings_;
    // The process's services: the given ones, else those of a set of the state's own. First, so that
    // everything below that uses them goes before them.
    std::unique_ptr<ProcessServices> ownProcess_;
    tallowpin::Services process_;
    ViewServices viewServices_;

    // Fields in the order of their meaning; every one but the constants is observed.
    QList<Bookmark> bookmarks_;
    // The row of each loaded id (its first, should an id be loaded twice).
    LoadedRowIndex loadedRows_{bookmarks_};
    int totalMatching_ = 0;
    QList<Category> categories_;
    SidebarCounts counts_;
    SidebarSelection sidebarSelection_ = SidebarSelection::all();
    ContentTab contentTab_ = ContentTab::all;
    SortOrder sort_ = SortOrder::recent;
    ViewMode viewMode_ = ViewMode::gallery;
    QString searchText_;
    SelectedIds selectedIds_{bookmarks_, loadedRows_};
    std::optional<QString> focusedId_;
    std::optional<QString> selectionAnchorId_;
    bool showInspector_ = false;
    bool showSidebar_ = true;
    bool showCategoryManager_ = false;
    bool showNewBoardSheet_ = false;
    std::optional<Board> briefBoard_;
    QList<Board> boards_;
    QHash<QString, int> boardCounts_;
    ToastStack toastStack_;
    int searchFocusRequest_ = 0;
    std::optional<ViewerTarget> viewer_;
    QSet<QString> collapsedCategoryIds_;
    QString scanProgress_;
    std::optional<PivotBatch> pivotBatch_;
    bool pivotChainRunning_ = false;
    bool transcriptBackfillRunning_ = false;
    QSet<QString> curatingBoardIds_;
    bool visionCatchupRunning_ = false;
    int visionCatchupRemaining_ = 0;
    QSet<QString> visionCatchupAttempted_;
    int pipelinePending_ = 0;
    bool serverRunning_ = false;
    std::optional<QString> serverError_;
    std::optional<QDateTime> lastSyncAt_;
    // Declared in this order so that the pipeline and the endpoint go before the store they use. The
    // store is shared with the pipeline and with background tasks, which keep it while they run.
    std::shared_ptr<DatabaseQueue> store_;
    std::unique_ptr<SyncServer> server_;
    std::unique_ptr<Pipeline> pipeline_;
    std::shared_ptr<const PipelineSteps> pipelineSteps_;
    std::shared_ptr<ReloadTask> reloadTask_;

    // Which list `bookmarks_` holds: the query of the reload that loaded it (offset 0) and a number
    // that grows with every reload that replaced it, so a page asked for an older list is not added.
    std::optional<BookmarkQuery> loadedQuery_;
    quint64 listGeneration_ = 0;
    // The page on its way, by the list it was asked for and its offset: the rows coming into view
    // meanwhile do not ask the store for the same page again. Cleared by its answer, read or not.
    std::optional<std::pair<quint64, qsizetype>> pageAsked_;
    // Started by a list that can grow, restarted by each change of it; see roomForWholeListWanted().
    QTimer roomForList_;
    void takeRoomForWholeList();
    // =============================================================================================
    // Start-up (AppStateStartup.cpp) and the counts reads (AppStateQuery.cpp)
    // =============================================================================================
public:
    // ---- start-up ----
    // Opens the library in dataFolder(), builds the pipeline, queues the start-up task and starts the
    // endpoint. Does nothing once a library is open; a start that failed (serverError() says why)
    // starts nothing and is tried in full at the next call.
    void start();
    // The folder of the library: ~/.local/share/Tallowpin unless the services name another.
    QString dataFolder() const;
    // The library file start() opens in it.
    QString libraryPath() const;
    // Why the last start could not open the library (the text serverError() got as well); nothing
    // before the first start and once the library is open. The window shows it in place of the list.
    const std::optional<QString>& libraryError() const { return libraryError_; }

    // Brings the sidebar's and the tray's counts up to date. Calls in quick succession share their
    // reads: at most one read is in flight, the next one begins once it has answered and
    // Timings::countsWindow has passed since the last one began, and it serves every call made
    // before it began; while a list reload after an ingest is about to begin, that reload serves
    // them instead, for it reads the counts as well. The future finishes when a read begun after the
    // call has been applied (a failed read leaves the counts as they are).
    QFuture<void> refreshCounts();
    // The counts reads refreshCounts() has begun so far.
    int countsReads() const { return countsReads_; }

signals:
    // Ids handed to the pipeline: by an ingest, the start-up, the vision catch-up, a reprocessing, a
    // deleted category or the low-confidence re-classification.
    void enrichmentQueued(const QStringList& ids, bool priority, bool revising);
    void libraryErrorChanged();

private:
    QFuture<void> requestEnrichment(const QStringList& ids, bool priority, bool revising);
    // A failed start: the reason in serverError() and libraryError(), nothing else started.
    void failStart(const QString& reason);
    std::optional<QString> libraryError_;
    void runStartupTask();
    // Checks the library file (SQLite's quick check) and its full-text index on the store thread: a
    // damaged file gets a lasting notice that asks for an export first; an index that does not match
    // the posts of a sound file is rebuilt, behind a working notice.
    void alignFullTextIndex();
    // The pipeline's callbacks: each hops to the main thread and calls `answer` there when it is done.
    void pipelineUpdatedCallback(const QString& id, std::function<void()> answer);
    void pipelineProgressCallback(int waiting, std::function<void()> answer);

    void scheduleCountsRead();
    void beginCountsRead();

    QList<std::shared_ptr<QPromise<void>>> countsWaiters_;
    bool countsReadInFlight_ = false;
    bool countsTimerArmed_ = false;
    int countsReads_ = 0;
    std::chrono::steady_clock::time_point lastCountsRead_;

    QString dataFolder_;
    std::function<QDateTime()> clock_;

    // The given media folder and sentence embeddings, else the process's.
    MediaStore* postMedia_ = nullptr;
    EmbeddingService* postEmbeddings_ = nullptr;

    // =============================================================================================
    // The areas, each in a class of its own that the state hands out and that reaches the state
    // through the face it was made with (areaFace()). Declared last, so they go before the services
    // and the store their work uses.
    // =============================================================================================
    std::unique_ptr<IngestSync> ingest_;
    std::unique_ptr<PostActions> posts_;
    std::unique_ptr<LibraryActions> library_;
    std::unique_ptr<IdleChains> idle_;
    std::unique_ptr<CategoryBoardActions> catalog_;
};

}   // namespace tallowpin

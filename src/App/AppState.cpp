#include "App/AppState.h"

#include "App/IngestSync.h"
#include "App/IdleChains.h"
#include "App/CategoryBoardActions.h"
#include "App/LibraryActions.h"
#include "App/PostActions.h"

#include "Database/DatabaseQueue.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/Pipeline.h"
#include "Media/MediaStore.h"
#include "Intelligence/PipelineSteps.h"
#include "Intelligence/ProcessServices.h"
#include "Platform/HeapPages.h"
#include "Platform/TranslatorChoice.h"
#include "Sync/SyncServer.h"

#include <QStandardPaths>
#include <QThreadPool>

#include <type_traits>

namespace tallowpin {

namespace {

// Stores `value` in `field` when it differs; tells whether it did.
template <typename T>
bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// The thread a list let go is freed on: the posts of a long list take a long moment to free, and
// nothing reads them once the state holds another list.
QThreadPool& releaseThread()
{
    static QThreadPool pool;
    static const bool sized = (pool.setMaxThreadCount(1), true);
    Q_UNUSED(sized);
    return pool;
}

// Frees `posts` on the release thread when it is long, else here.
void release(QList<Bookmark>&& posts)
{
    constexpr qsizetype freedHere = 2048;
    if (!posts.isDetached() || posts.size() <= freedHere)
        return;
    releaseThread().start([posts = std::move(posts)]() mutable { posts = {}; });
}

}   // namespace

const QStringList& AppState::availableSounds()
{
    static const QStringList sounds{
        QStringLiteral("Pop"),  QStringLiteral("Glass"), QStringLiteral("Tink"),      QStringLiteral("Ping"),
        QStringLiteral("Purr"), QStringLiteral("Morse"), QStringLiteral("Submarine"),
    };
    return sounds;
}

const QList<AppState::TranslationLanguage>& AppState::translationLanguages()
{
    static const QList<TranslationLanguage> languages{
        {QStringLiteral("tr"), QStringLiteral("Türkçe")},   {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},  {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")}, {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("it"), QStringLiteral("Italiano")}, {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},  {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},   {QStringLiteral("zh-Hans"), QStringLiteral("中文")},
    };
    return languages;
}

// Out of line, where the services are complete types.
AppStateServices::AppStateServices() = default;
AppStateServices::~AppStateServices() = default;
AppStateServices::AppStateServices(AppStateServices&&) noexcept = default;
AppStateServices& AppStateServices::operator=(AppStateServices&&) noexcept = default;

QString AppStateServices::defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tallowpin");
}

AppState::AppState(Platform& platform, QObject* parent) : AppState(platform, Timings{}, parent) {}

AppState::AppState(Platform& platform, Timings timings, QObject* parent)
    : AppState(platform, timings, Services{}, parent)
{}

AppState::AppState(Platform& platform, Timings timings, Services services, QObject* parent)
    : QObject(parent), platform_(platform), timings_(timings), toastStack_(timings.toastLifetime)
{
    connect(&toastStack_, &ToastStack::toastsChanged, this, &AppState::toastsChanged);
    store_ = std::move(services.store);
    pipeline_ = std::move(services.pipeline);
    pipelineSteps_ = std::move(services.pipelineSteps);
    if (!services.process)
        ownProcess_ = std::make_unique<ProcessServices>();
    process_ = services.process ? *services.process : ownProcess_->services();
    viewServices_ =
        ViewServices{process_.thumbnails, process_.language, process_.media, process_.downloader, process_.vision};
    postMedia_ = services.media ? services.media : process_.media;
    postEmbeddings_ = services.embeddings ? services.embeddings : process_.embeddings;
    dataFolder_ = std::move(services.dataFolder);
    clock_ = std::move(services.clock);
    ingest_ = std::make_unique<IngestSync>(
        areaFace(), server_, [this] { return reload(nullptr, /*servesCounts=*/true); }, services.port);
    posts_ = std::make_unique<PostActions>(areaFace());
    library_ = std::make_unique<LibraryActions>(areaFace());
    idle_ = std::make_unique<IdleChains>(areaFace(), std::move(services.translators), services.visionCatchupWait);
    catalog_ = std::make_unique<CategoryBoardActions>(areaFace(), std::move(services.curator));
    roomForList_.setSingleShot(true);
    roomForList_.setInterval(timings_.roomForListAfter);
    connect(&roomForList_, &QTimer::timeout, this, &AppState::takeRoomForWholeList);
}

// Out of line, where the owned services are complete types.
AppState::~AppState() = default;

bool AppState::libraryIsReadOnly() const
{
    return store_ && store_->isReadOnly();
}

StateFace AppState::areaFace()
{
    return StateFace{*this,
                     store_,
                     *postMedia_,
                     *postEmbeddings_,
                     process_,
                     [this](const QStringList& ids, bool priority, bool revising) {
                         return requestEnrichment(ids, priority, revising);
                     }};
}

MediaStore& AppState::postMedia() const
{
    return *postMedia_;
}

EmbeddingService& AppState::postEmbeddings() const
{
    return *postEmbeddings_;
}

// ---- the visible list ----

void AppState::rememberRow(qsizetype row)
{
    // An id loaded twice keeps its first row. Read through the const list: a list shared with the
    // caller's copy must not be copied here.
    const QString& id = bookmarks_.at(row).id;
    if (!loadedRows_.contains(id))
        loadedRows_.insert(id, row);
}

void AppState::setBookmarks(const QList<Bookmark>& bookmarks)
{
    if (bookmarks_ == bookmarks)
        return;
    // A selection kept as the first loaded rows lists its ids while those rows still stand.
    selectedIds_.listIds();
    QList<Bookmark> old = std::exchange(bookmarks_, bookmarks);
    loadedRows_.clear();
    loadedRows_.reserve(bookmarks_.size());
    for (qsizetype row = 0; row < bookmarks_.size(); ++row)
        rememberRow(row);
    if (posts_)
        posts_->showNotesInFlight(bookmarks_, 0);
    emit bookmarksReset();
    emit bookmarksChanged();
    roomForListLater();
    // The views hold the new list now.
    release(std::move(old));
}

void AppState::roomForListLater()
{
    if (totalMatching_ > bookmarks_.size())
        roomForList_.start();
}

void AppState::takeRoomForWholeList()
{
    if (totalMatching_ <= bookmarks_.size())
        return;
    // The index of rows still takes its room with the first page: taken here, its table's pages were
    // faulted in again one at a time by the first pages' rows, which cost more than the room itself.
    if (bookmarks_.capacity() < totalMatching_)
        bookmarks_.reserve(totalMatching_);
    emit roomForWholeListWanted();
}

void AppState::replaceBookmark(qsizetype row, const Bookmark& bookmark)
{
    if (const std::optional<QString>* note = posts_ ? posts_->noteInFlight(bookmark.id) : nullptr;
        note && bookmark.note != *note) {
        Bookmark written = bookmark;
        written.note = *note;
        replaceBookmark(row, written);
        return;
    }
    if (row < 0 || row >= bookmarks_.size() || bookmarks_.at(row) == bookmark)
        return;
    if (bookmarks_.at(row).id != bookmark.id) {
        if (row < selectedIds_.firstRows())
            selectedIds_.listIds();
        const QString old = bookmarks_.at(row).id;
        // The index confirms an id against its row: the old id's entry goes while the row still holds it.
        const bool oldOnThisRow = loadedRows_.value(old, -1) == row;
        if (oldOnThisRow)
            loadedRows_.remove(old);
        bookmarks_[row] = bookmark;
        // The old id may still stand on a later row; the new one may already stand on an earlier one.
        if (oldOnThisRow) {
            for (qsizetype later = row + 1; later < bookmarks_.size(); ++later) {
                if (bookmarks_.at(later).id == old) {
                    loadedRows_.insert(old, later);
                    break;
                }
            }
        }
        if (loadedRows_.value(bookmark.id, bookmarks_.size()) > row)
            loadedRows_.insert(bookmark.id, row);
    } else {
        bookmarks_[row] = bookmark;
    }
    emit bookmarkReplaced(row);
    emit bookmarksChanged();
}

// A page's rows move into the loaded list only when a post moves without throwing; else they are copied.
static_assert(std::is_nothrow_move_constructible_v<Bookmark>);

void AppState::appendBookmarks(QList<Bookmark> page)
{
    if (page.isEmpty())
        return;
    const qsizetype first = bookmarks_.size();
    // The list and its index of rows take room at once for every post the list can grow to: the list
    // is then never moved to a larger block (a copy of every loaded post when the block cannot grow
    // in place), and the index is not built again, all of it in one go, each time it is outgrown.
    if (bookmarks_.capacity() < totalMatching_)
        bookmarks_.reserve(totalMatching_);
    // The page's rows go to fresh memory past the list's end: it is handed over in one go rather
    // than a page fault at a time as the rows are moved in.
    if (bookmarks_.isDetached() && bookmarks_.capacity() - first >= page.size())
        HeapPages::populate(bookmarks_.constData() + first, page.size() * qint64(sizeof(Bookmark)));
    bookmarks_.append(std::move(page));
    if (loadedRows_.capacity() < totalMatching_)
        loadedRows_.reserve(totalMatching_);
    for (qsizetype row = first; row < bookmarks_.size(); ++row)
        rememberRow(row);
    if (posts_)
        posts_->showNotesInFlight(bookmarks_, first);
    // The append took the room itself.
    roomForList_.stop();
    emit bookmarksAppended(first, bookmarks_.size() - 1);
    emit bookmarksChanged();
}

void AppState::setTotalMatching(int count)
{
    if (assign(totalMatching_, count)) {
        emit totalMatchingChanged();
        roomForListLater();
    }
}

void AppState::setCategories(const QList<Category>& categories)
{
    if (assign(categories_, categories))
        emit categoriesChanged();
}

void AppState::setCounts(const SidebarCounts& counts)
{
    if (assign(counts_, counts))
        emit countsChanged();
}

// ---- what the list shows ----

void AppState::setSidebarSelection(const SidebarSelection& selection)
{
    if (!assign(sidebarSelection_, selection))
        return;
    emit sidebarSelectionChanged();
    scheduleReload(false);
}

void AppState::setContentTab(ContentTab tab)
{
    if (!assign(contentTab_, tab))
        return;
    emit contentTabChanged();
    scheduleReload(false);
}

void AppState::setSort(SortOrder sort)
{
    if (!assign(sort_, sort))
        return;
    emit sortChanged();
    scheduleReload(false);
}

void AppState::setSearchText(const QString& text)
{
    if (!assign(searchText_, text))
        return;
    emit searchTextChanged();
    scheduleReload(true);
}

// ---- presentation ----

void AppState::setViewMode(ViewMode mode)
{
    if (assign(viewMode_, mode))
        emit viewModeChanged();
}

void AppState::setShowInspector(bool show)
{
    if (assign(showInspector_, show))
        emit showInspectorChanged();
}

void AppState::setShowSidebar(bool show)
{
    if (assign(showSidebar_, show))
        emit showSidebarChanged();
}

void AppState::setShowCategoryManager(bool show)
{
    if (assign(showCategoryManager_, show))
        emit showCategoryManagerChanged();
}

void AppState::setShowNewBoardSheet(bool show)
{
    if (assign(showNewBoardSheet_, show))
        emit showNewBoardSheetChanged();
}

void AppState::setBriefBoard(const std::optional<Board>& board)
{
    if (assign(briefBoard_, board))
        emit briefBoardChanged();
}

void AppState::setSearchFocusRequest(int request)
{
    if (assign(searchFocusRequest_, request))
        emit searchFocusRequestChanged();
}

void AppState::setViewer(const std::optional<ViewerTarget>& viewer)
{
    if (assign(viewer_, viewer))
        emit viewerChanged();
}

void AppState::setCollapsedCategoryIds(const QSet<QString>& ids)
{
    if (assign(collapsedCategoryIds_, ids))
        emit collapsedCategoryIdsChanged();
}

// ---- selection ----

void AppState::setSelectedIds(const QSet<QString>& ids)
{
    if (selectedIds_.assign(ids))
        emit selectedIdsChanged();
}

void AppState::selectAllLoaded()
{
    if (selectedIds_.assignFirstRows(bookmarks_.size()))
        emit selectedIdsChanged();
}

void AppState::setFocusedId(const std::optional<QString>& id)
{
    if (assign(focusedId_, id))
        emit focusedIdChanged();
}

void AppState::setSelectionAnchorId(const std::optional<QString>& id)
{
    if (assign(selectionAnchorId_, id))
        emit selectionAnchorIdChanged();
}

std::optional<Bookmark> AppState::selectedBookmark() const
{
    if (!focusedId_)
        return std::nullopt;
    const qsizetype row = rowOfBookmark(*focusedId_);
    if (row < 0)
        return std::nullopt;
    return bookmarks_[row];
}

// ---- categories and boards ----

std::optional<Category> AppState::category(const std::optional<QString>& id) const
{
    if (!id)
        return std::nullopt;
    for (const Category& category : categories_) {
        if (category.id == *id)
            return category;
    }
    return std::nullopt;
}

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

void AppState::setBoards(const QList<Board>& boards)
{
    if (assign(boards_, boards))
        emit boardsChanged();
}

void AppState::setBoardCounts(const QHash<QString, int>& counts)
{
    if (assign(boardCounts_, counts))
        emit boardCountsChanged();
}

void AppState::setCuratingBoardIds(const QSet<QString>& ids)
{
    if (assign(curatingBoardIds_, ids))
        emit curatingBoardIdsChanged();
}

// ---- background chains ----

void AppState::setScanProgress(const QString& progress)
{
    if (assign(scanProgress_, progress))
        emit scanProgressChanged();
}

void AppState::setPivotBatch(const std::optional<PivotBatch>& batch)
{
    if (assign(pivotBatch_, batch))
        emit pivotBatchChanged();
}

void AppState::setPivotChainRunning(bool running)
{
    if (assign(pivotChainRunning_, running))
        emit pivotChainRunningChanged();
}

void AppState::setTranscriptBackfillRunning(bool running)
{
    if (assign(transcriptBackfillRunning_, running))
        emit transcriptBackfillRunningChanged();
}

void AppState::setVisionCatchupRunning(bool running)
{
    if (assign(visionCatchupRunning_, running))
        emit visionCatchupRunningChanged();
}

void AppState::setVisionCatchupRemaining(int remaining)
{
    if (assign(visionCatchupRemaining_, remaining))
        emit visionCatchupRemainingChanged();
}

void AppState::setVisionCatchupAttempted(const QSet<QString>& ids)
{
    if (assign(visionCatchupAttempted_, ids))
        emit visionCatchupAttemptedChanged();
}

void AppState::setPipelinePending(int pending)
{
    if (assign(pipelinePending_, pending))
        emit pipelinePendingChanged();
}

// ---- the endpoint ----

void AppState::setServerRunning(bool running)
{
    if (assign(serverRunning_, running))
        emit serverRunningChanged();
}

void AppState::setServerError(const std::optional<QString>& error)
{
    if (assign(serverError_, error))
        emit serverErrorChanged();
}

void AppState::setLastSyncAt(const std::optional<QDateTime>& at)
{
    if (assign(lastSyncAt_, at))
        emit lastSyncAtChanged();
}

}   // namespace tallowpin

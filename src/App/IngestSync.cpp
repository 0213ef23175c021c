// The endpoint, the ingest of a payload (from the endpoint or a file) and the sync request.

#include "App/IngestSync.h"

#include "App/AppState.h"
#include "App/AppStateHelpers.h"
#include "App/ReadOnlyLibrary.h"

#include "Database/DatabaseQueue.h"
#include "Platform/Platform.h"
#include "Sync/SyncPort.h"
#include "Sync/SyncServer.h"

#include <QTimer>

namespace tallowpin {

namespace {

static_assert(AppState::serverPort == SyncPort::standard, "the endpoint has one default port");

QString syncedText(int inserted)
{
    return QStringLiteral("Synced ") + counted(inserted, "bookmark");
}

QString removedText(int removed)
{
    return QStringLiteral("Removed ") + counted(removed, "bookmark");
}

}   // namespace

IngestSync::IngestSync(StateFace face, std::unique_ptr<SyncServer>& server,
                       std::function<QFuture<void>()> reloadServingCounts, std::optional<quint16> port)
    : face_(std::move(face)), state_(face_.state), server_(server),
      reloadServingCounts_(std::move(reloadServingCounts)), endpointPort_(port)
{}

IngestSync::~IngestSync() = default;

const std::shared_ptr<MergeQueue>& IngestSync::mergeQueue()
{
    if (!mergeQueue_ && face_.store) {
        mergeQueue_ = MergeQueue::make(*face_.store, &state_,
                                       [this](const QList<MergeQueue::Stored>& group) { groupStored(group); });
    }
    return mergeQueue_;
}

void IngestSync::groupStored(const QList<MergeQueue::Stored>& group)
{
    for (const MergeQueue::Stored& payload : group) {
        // The new posts are handed to the pipeline before the answer. The pipeline takes them in the
        // order of its calls, so nothing asked of it later misses them.
        if (!payload.enrichIds.isEmpty())
            face_.requestEnrichment(payload.enrichIds, true, false);
        // A store failure stamps, announces and reloads nothing.
        if (!payload.answer)
            continue;
        state_.setLastSyncAt(QDateTime::currentDateTimeUtc());
        if (payload.answer->inserted > 0) {
            if (state_.soundEnabled())
                state_.platform().playSound(state_.soundName());
            state_.showToast(QStringLiteral("checkmark.circle.fill"), syncedText(payload.answer->inserted));
        } else if (payload.answer->removed > 0) {
            state_.showToast(QStringLiteral("trash"), removedText(payload.answer->removed));
        }
        // The answer does not wait for the list: the reloads of a run of payloads are coalesced.
        reloadAfterIngest();
    }
}

quint16 IngestSync::endpointPort() const
{
    if (server_)
        return server_->port();
    if (endpointPort_)
        return *endpointPort_;
    return SyncPort::configured(AppState::serverPort);
}

void IngestSync::startServer()
{
    // Each payload goes to the merge queue from the endpoint's thread, without a turn through the main
    // thread, which may be drawing a frame meanwhile; the endpoint replies with the answer the store
    // gives, so the extension's next payload does not wait for the state to take this one in.
    std::shared_ptr<MergeQueue> queue = mergeQueue();
    auto server =
        std::make_unique<SyncServer>([queue](std::shared_ptr<IngestParts> parts) -> QFuture<SyncServer::IngestOutcome> {
            if (!queue)
                return QtFuture::makeReadyFuture(SyncServer::IngestOutcome(IngestResult{}));
            return queue->add(std::move(parts)).stored;
        });
    // The store's own flag tells the endpoint when the library is read-only, also before the state
    // hears of it.
    if (face_.store)
        server->setLibraryReadOnlyCheck([flag = face_.store->readOnlyFlag()] { return flag->load(); });
    const quint16 port = endpointPort();
    try {
        server->start(port);
    } catch (const SyncServer::StartError& error) {
        state_.setServerRunning(false);
        state_.setServerError(QStringLiteral("Port %1 unavailable: %2").arg(port).arg(error.description()));
        return;
    }
    server_ = std::move(server);
    emit state_.serverChanged();
    state_.setServerRunning(true);
    state_.setServerError(std::nullopt);
}

QFuture<std::optional<IngestResult>> IngestSync::handleIngest(const IngestPayload& payload)
{
    return handleIngest(std::make_shared<IngestParts>(IngestParts::of(payload)));
}

QFuture<std::optional<IngestResult>> IngestSync::handleIngest(std::shared_ptr<IngestParts> parts)
{
    if (!face_.store)
        return QtFuture::makeReadyFuture(std::optional<IngestResult>(IngestResult{}));
    // A read-only library takes nothing: the answer is the store's refusal, without a merge.
    if (ReadOnlyLibrary::isReadOnly(state_))
        return QtFuture::makeReadyFuture(std::optional<IngestResult>());
    return mergeQueue()->add(std::move(parts)).takenIn;
}

void IngestSync::reloadAfterIngest()
{
    switch (ingestReload_) {
    case IngestReload::waiting:   // the reload about to begin serves this payload too
    case IngestReload::pending:
        return;
    case IngestReload::reading:
        ingestReload_ = IngestReload::pending;
        return;
    case IngestReload::idle:
        break;
    }
    // While payloads keep arriving, the list is read again at most once per window.
    const auto now = std::chrono::steady_clock::now();
    const auto due = lastIngestReload_ ? *lastIngestReload_ + state_.timings().ingestReloadWindow : now;
    if (now < due) {
        ingestReload_ = IngestReload::waiting;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        QTimer::singleShot(wait, Qt::PreciseTimer, &state_, [this] { beginIngestReload(); });
        return;
    }
    beginIngestReload();
}

void IngestSync::beginIngestReload()
{
    ingestReload_ = IngestReload::reading;
    lastIngestReload_ = std::chrono::steady_clock::now();
    after(&state_, reloadServingCounts_()).next([this] {
        const bool again = ingestReload_ == IngestReload::pending;
        ingestReload_ = IngestReload::idle;
        if (again)
            reloadAfterIngest();
    });
}

void IngestSync::requestExtensionSync()
{
    if (server_)
        server_->setWantsSync(true);
    state_.showToast(QStringLiteral("arrow.triangle.2.circlepath"),
                     QStringLiteral("Sync requested — fresh bookmarks arrive shortly"));
}

}   // namespace tallowpin

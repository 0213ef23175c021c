#pragma once

#include <QFuture>
#include <QStringList>

#include <functional>
#include <memory>

namespace tallowpin {

class AppState;
class DatabaseQueue;
class EmbeddingService;
class MediaStore;
struct Services;

// What an area of the state reaches beyond the state's public face, handed over by the state when it
// makes the area: references to the state's own members, so the store that start() opens later is
// seen through the same face. The views never hold one; they reach an area through the state
// (`state.posts()`), and the area reaches back through this.
struct StateFace {
    // The fields with their signals and setters: the list, the selection, the toasts.
    AppState& state;
    // The library's store; empty until start().
    const std::shared_ptr<DatabaseQueue>& store;
    // The media folder and the sentence embeddings of the state's operations.
    MediaStore& media;
    EmbeddingService& embeddings;
    // The process's long-lived services.
    const Services& process;
    // Hands posts to the pipeline, announced in AppState::enrichmentQueued; nothing for no ids,
    // without a pipeline or while the library is read-only.
    std::function<QFuture<void>(const QStringList& ids, bool priority, bool revising)> requestEnrichment;
};

}   // namespace tallowpin

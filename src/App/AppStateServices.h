#pragma once

#include "Models/CurationRequest.h"
#include "Platform/Services.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallowpin {

class DatabaseQueue;
class EmbeddingService;
class MediaStore;
class Pipeline;
struct PipelineSteps;
class TranslatorChoice;

// Chooses a board's posts, in board order (normally Moodboard::curateVisual).
using BoardCurator = std::function<QFuture<QStringList>(const CurationRequest&)>;

// Everything the state works with but does not make itself, handed over once at construction. A
// default value is the application's own: the store and the pipeline that start() opens and builds,
// the process's services (a set of the state's own when none is given), the visual curation, the
// standard translation engines, the real enrichment steps, the user's library folder and the port
// from the environment.
struct AppStateServices {
    AppStateServices();
    ~AppStateServices();
    AppStateServices(AppStateServices&&) noexcept;
    AppStateServices& operator=(AppStateServices&&) noexcept;

    // The library folder of the user: ~/.local/share/Tallowpin.
    static QString defaultDataFolder();

    // An opened store, taken as if start() had opened it; start() then opens nothing.
    std::shared_ptr<DatabaseQueue> store;
    // A pipeline, taken as if start() had built it; start() then builds none.
    std::unique_ptr<Pipeline> pipeline;
    // The enrichment steps of the pipeline that start() builds; empty: the real services.
    std::shared_ptr<const PipelineSteps> pipelineSteps;
    // The process's long-lived services, made once at start-up (ProcessServices); nullptr: the state
    // makes a set of its own. Not owned; they outlive the state.
    const Services* process = nullptr;
    // The media folder and the sentence embeddings of the state's own operations; nullptr: the
    // process's. Not owned.
    MediaStore* media = nullptr;
    EmbeddingService* embeddings = nullptr;
    // The curation of new boards; empty: the visual curation.
    BoardCurator curator;
    // The engines for the on-open translation and the pivot; empty: the standard ones, made on first use.
    std::shared_ptr<TranslatorChoice> translators;
    // The folder of the library start() opens.
    QString dataFolder = defaultDataFolder();
    // The port the endpoint asks for; empty: the one in TALLOWPIN_PORT (SyncPort), else the standard one.
    std::optional<quint16> port;
    // The quiet time before the vision catch-up queues its next revisions.
    std::chrono::milliseconds visionCatchupWait{30000};
    // The wall clock that relative dates ("2h", "yesterday") are told from; empty: the system's.
    std::function<QDateTime()> clock;
};

}   // namespace tallowpin

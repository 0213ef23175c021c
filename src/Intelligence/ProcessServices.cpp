#include "Intelligence/ProcessServices.h"

#include "Intelligence/Classifier.h"
#include "Intelligence/EmbeddingService.h"
#include "Intelligence/LocalModelServer.h"
#include "Intelligence/ModelDownloader.h"
#include "Intelligence/TranscriptService.h"
#include "Intelligence/VisionBackend.h"
#include "Media/MediaStore.h"
#include "Media/ThumbnailLoader.h"
#include "Platform/InProcessEngine.h"
#include "Platform/LanguageModel.h"
#include "Platform/LoopbackHttp.h"
#include "Platform/HeapPages.h"

#include <QCoreApplication>

namespace tallowpin {

// Declared in the order of making; members end in reverse.
struct ProcessServices::Owned {
    explicit Owned(const Options& options)
        : language(LanguageModel::fromSettings(&http)), modelServer(&LocalModelServer::Config::fromSettings, &http),
          vision(http, inProcessEngine, modelServer),
          similarity([this](const QString& text) { return embeddings.vector(text).result(); }),
          media(mediaOptions(options)), thumbnails(media), downloader(downloaderOptions(modelServer))
    {}

    ~Owned() { transcripts->stop(); }

    static MediaStore::Options mediaOptions(const Options& options)
    {
        MediaStore::Options media;
        media.basePath = options.mediaFolder;
        return media;
    }

    static ModelDownloader::Options downloaderOptions(LocalModelServer& server)
    {
        ModelDownloader::Options options;
        options.stopServer = [&server] { server.stop(); };
        return options;
    }

    LoopbackHttp http;
    std::shared_ptr<LanguageModel> language;
    UnavailableInProcessEngine inProcessEngine;
    LocalModelServer modelServer;
    VisionBackend vision;
    EmbeddingService embeddings;
    Classifier::SimilarityEmbedding similarity;
    MediaStore media;
    ThumbnailLoader thumbnails;
    ModelDownloader downloader;
    // Its work is told to stop and waited for before anything above goes (background work still
    // holding it then finds it stopped).
    std::shared_ptr<TranscriptService::Runner> transcripts = std::make_shared<TranscriptService::Runner>();
    // Holds the connection to the application's end, which goes with the set.
    QObject quitContext;
};

ProcessServices::ProcessServices() : ProcessServices(Options{}) {}

ProcessServices::ProcessServices(Options options) : owned_(std::make_unique<Owned>(options))
{
    // A setting of the whole process, made with its services before any image is decoded.
    HeapPages::keepLargeBlocksMapped();
    services_.http = &owned_->http;
    services_.language = owned_->language;
    services_.inProcessEngine = &owned_->inProcessEngine;
    services_.modelServer = &owned_->modelServer;
    services_.vision = &owned_->vision;
    services_.embeddings = &owned_->embeddings;
    services_.similarity = &owned_->similarity;
    services_.media = &owned_->media;
    services_.thumbnails = &owned_->thumbnails;
    services_.downloader = &owned_->downloader;
    services_.transcripts = owned_->transcripts;
}

ProcessServices::~ProcessServices() = default;

void ProcessServices::stopServerOnQuit()
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, &owned_->quitContext,
                         [server = &owned_->modelServer] { server->stop(); });
    }
}

void ProcessServices::stopWork()
{
    owned_->transcripts->stop();
}

}   // namespace tallowpin

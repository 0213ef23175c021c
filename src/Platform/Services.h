#pragma once

#include <memory>

namespace tallowpin {

class EmbeddingService;
class InProcessEngine;
class LanguageModel;
class LocalModelServer;
class LoopbackHttp;
class MediaStore;
class ModelDownloader;
class VisionBackend;
namespace Classifier {
class SimilarityEmbedding;
}
class ThumbnailLoader;
namespace TranscriptService {
class Runner;
}

// The long-lived services of the process. Each is made once at start-up (ProcessServices makes the
// application's set, in an order where each finds what it uses, and ends them in reverse) and handed
// down to what uses it, through this struct or a constructor argument; nothing reaches them through
// a global. None is owned here. A test makes a set of its own, or gives a class the one it needs.
struct Services {
    // The JSON-over-HTTP client for the local model servers.
    LoopbackHttp* http = nullptr;
    // The language model the settings name, read anew at every call.
    std::shared_ptr<LanguageModel> language;
    // The vision model inside the process, the embedded llama-server child, and the backend that
    // chooses among them and an external server.
    InProcessEngine* inProcessEngine = nullptr;
    LocalModelServer* modelServer = nullptr;
    VisionBackend* vision = nullptr;
    // The sentence embeddings, and the similarity fallback's vectors over them.
    EmbeddingService* embeddings = nullptr;
    Classifier::SimilarityEmbedding* similarity = nullptr;
    // The library's media folder, and the loader of the images the views show from it (main thread).
    MediaStore* media = nullptr;
    ThumbnailLoader* thumbnails = nullptr;
    // The downloader of the embedded server's model files (main thread).
    ModelDownloader* downloader = nullptr;
    // The pool the video transcripts run on, with this build's speech engine and ffmpeg. Shared, as
    // background work that nobody waits for may still hold it; its work is stopped when the set goes.
    std::shared_ptr<TranscriptService::Runner> transcripts;
};

}   // namespace tallowpin

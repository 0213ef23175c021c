#pragma once

#include <memory>

namespace tallowpin {

class LanguageModel;
class MediaStore;
class ModelDownloader;
class ThumbnailLoader;
class VisionBackend;

// The process's services that the views draw on, and no more: none reaches the store, the pipeline
// or the endpoint. Not owned; they outlive every view.
struct ViewServices {
    // The loader of the images the views show from the media folder (main thread).
    ThumbnailLoader* thumbnails = nullptr;
    // The language model the settings name, read anew at every call (the brief, the settings' probe).
    std::shared_ptr<LanguageModel> language;
    // The media folder (its size in the settings), the embedded server's model downloader and the
    // vision backend's status line.
    MediaStore* media = nullptr;
    ModelDownloader* downloader = nullptr;
    VisionBackend* vision = nullptr;
};

}   // namespace tallowpin

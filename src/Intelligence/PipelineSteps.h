#pragma once

#include "Intelligence/ClassificationStage.h"
#include "Intelligence/Classifier.h"
#include "Intelligence/VisionAnalyzer.h"
#include "Media/VideoFiles.h"
#include "Models/Bookmark.h"
#include "Models/MediaItem.h"
#include "Platform/Services.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tallowpin {

// The services the enrichment of a post uses (Pipeline::Steps), each called on the pipeline worker's
// thread and waited for there. A step left empty is the application's own service, taken from
// `services`.
struct PipelineSteps {
    // The process's services behind every step left empty (the media folder, the sentence
    // embeddings, and the classifier's models: the settings' language model, the vision backend's
    // pick, the similarity vectors). A step whose service is missing does nothing.
    Services services;

    // Downloads the post's media and its author's avatar; the media list with the local paths of the
    // files present (MediaStore::downloadMedia).
    std::function<QList<MediaItem>(const Bookmark& post)> downloadMedia;
    // Text and labels of the media's images and video frames (VisionAnalyzer::analyze). The frames come
    // from `videos`, the local copies of this enrichment's videos.
    std::function<VisionAnalyzer::MediaAnalysis(const QList<MediaItem>& media, const std::optional<QString>& lang,
                                                VideoFiles& videos)>
        analyze;
    // The image's feature print and luminance (FeaturePrintService).
    std::function<std::optional<std::vector<float>>(const QString& imagePath)> featurePrint;
    std::function<std::optional<float>(const QString& imagePath)> luminance;
    // A video's transcript: nothing when it may be asked for again later (TranscriptService). Its audio
    // comes from `videos`, so frames and transcript share one download of the video.
    std::function<std::optional<QString>(const QUrl& video, const std::optional<QString>& lang, VideoFiles& videos)>
        transcribe;
    // How the videos of one enrichment are downloaded: the application's fetch policy, the size cap and
    // the time limit of one download. No other program ever fetches a video.
    VideoFiles::Options videos;
    // Files the post: the values of its final write (ClassificationStage::run over the services below).
    std::function<ClassificationStage::Values(const ClassificationStage::Input& input)> classify;

    // What the classification stage asks. The sentence embedding of the post's learning text (the
    // services' embeddings).
    std::function<std::optional<Vector>(const QString& text)> embed;
    // The category classifier (Classifier::classify with `models`).
    std::function<Classification(const Bookmark& post, const QList<Category>& categories,
                                 const LearningPromptContext& learning)>
        classifier;
    // The models the classifier asks; empty members are the application's own (the language model of
    // the settings, the vision backend's pick, the similarity vectors of the services).
    Classifier::Models models;

    // While the disk is full, how long the pipeline waits between its probe writes.
    std::chrono::milliseconds storageProbeInterval{3000};
};

}   // namespace tallowpin

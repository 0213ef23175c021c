#pragma once

#include "Intelligence/PipelineSteps.h"

#include <memory>

namespace tallowpin::test {

// Enrichment steps that reach nothing outside the machine: media are not downloaded (the list comes
// back as it was), images and frames are not analysed and no transcript is made. Feature prints of
// files already on disk and the classification stage stay the real ones.
inline PipelineSteps offlinePipelineSteps()
{
    PipelineSteps steps;
    steps.downloadMedia = [](const Bookmark& post) { return post.media; };
    steps.analyze = [](const QList<MediaItem>&, const std::optional<QString>&) { return VisionAnalyzer::MediaAnalysis{}; };
    steps.transcribe = [](const QUrl&, const std::optional<QString>&) { return std::optional<QString>(); };
    return steps;
}

inline std::shared_ptr<const PipelineSteps> sharedOfflinePipelineSteps()
{
    return std::make_shared<const PipelineSteps>(offlinePipelineSteps());
}

} // namespace tallowpin::test

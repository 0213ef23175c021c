#pragma once

#include "Intelligence/Pipeline.h"
#include "Intelligence/PipelineSteps.h"
#include "support/TestSupport.h"

#include <memory>

namespace tallowpin::test {

// Enrichment steps that reach nothing outside the machine and leave the filing alone: media are not
// downloaded (the list comes back as it was), images and frames are not analysed, no transcript is made
// and every post keeps its category, tags and summary. Feature prints of files already on disk stay the
// real ones.
inline PipelineSteps offlinePipelineSteps()
{
    PipelineSteps steps;
    steps.downloadMedia = [](const Bookmark& post) { return post.media; };
    steps.analyze = [](const QList<MediaItem>&, const std::optional<QString>&, VideoFiles&) {
        return VisionAnalyzer::MediaAnalysis{};
    };
    steps.transcribe = [](const QUrl&, const std::optional<QString>&, VideoFiles&) { return std::optional<QString>(); };
    steps.classify = [](const ClassificationStage::Input& input) { return ClassificationStage::of(input.post); };
    return steps;
}

inline std::shared_ptr<const PipelineSteps> sharedOfflinePipelineSteps()
{
    return std::make_shared<const PipelineSteps>(offlinePipelineSteps());
}

// Waits (running the event loop) until no worker of the pipeline runs; false when the time ran out.
inline bool waitUntilIdle(Pipeline& pipeline, int timeoutMs = 20000)
{
    return waitUntil(
        [&] {
            QFuture<int> active = pipeline.activeWorkers();
            active.waitForFinished();
            return active.result() == 0;
        },
        timeoutMs);
}

}   // namespace tallowpin::test

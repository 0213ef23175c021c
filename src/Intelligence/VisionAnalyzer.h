#pragma once

#include "Models/MediaItem.h"
#include "Platform/ImageLabeler.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tallowpin {

class FfmpegTool;
class TextRecognizer;
class VideoFiles;

// What can be seen in a post's media: the text its images show and what they show, merged over every
// image of the post. Each item's downloaded file is read as an image (a video's poster included), and
// a video or animated GIF is also looked at through two frames of its video, taken from a local copy
// (VideoFiles: downloaded once under the fetch policy; a video that cannot be had gives no frames). Everything runs
// synchronously on the calling thread (a pipeline worker, never the main thread) and nothing fails:
// what cannot be read contributes nothing.
namespace VisionAnalyzer {

struct MediaAnalysis {
    std::optional<QString> text;   // every image's text, absent when there is none
    QStringList labels;            // at most 10, best score first

    bool operator==(const MediaAnalysis&) const = default;
};

// What one image shows.
struct ImageFindings {
    std::optional<QString> text;
    QList<ImageLabel> labels;   // identifiers with spaces, at most 6, each scored 0.4 or more
};

// Limits of the merge.
constexpr float minLabelConfidence = 0.4f;
constexpr int maxLabelsPerImage = 6;
constexpr int maxLabels = 10;
constexpr int framesPerVideo = 2;
constexpr std::chrono::milliseconds frameLimit{25'000};
// Longest side of an image file handed to the engines.
constexpr int maxImagePixelSize = 2500;

// The engines the analysis uses; a null one takes the system's default (Tesseract, no labels, the
// installed ffmpeg, the videos downloaded for this call alone under the application's fetch policy).
struct Engines {
    TextRecognizer* textRecognizer = nullptr;
    const ImageLabeler* labeler = nullptr;
    const FfmpegTool* ffmpeg = nullptr;
    VideoFiles* videos = nullptr;                                        // the enrichment's local videos
    std::chrono::milliseconds frameLimit = VisionAnalyzer::frameLimit;   // frames of one local video
};

// The analysis of a post's media, in media order. `languageCode` is the post's language when known.
MediaAnalysis analyze(const QList<MediaItem>& media, const std::optional<QString>& languageCode = std::nullopt);
MediaAnalysis analyze(const QList<MediaItem>& media, const std::optional<QString>& languageCode,
                      const Engines& engines);

// One image's findings (a null image has none).
ImageFindings analyzeImage(const QImage& image, const std::optional<QString>& languageCode, const Engines& engines);

// Frames of a local video file at fractions of its duration (0.2, 0.6, 0.85 for several frames, 0.5
// for one); a frame that cannot be produced is skipped, and no duration means no frames.
QList<QImage> sampleFrames(const FfmpegTool& ffmpeg, const QString& localFile, int count,
                           const QDeadlineTimer& deadline);

}   // namespace VisionAnalyzer

}   // namespace tallowpin

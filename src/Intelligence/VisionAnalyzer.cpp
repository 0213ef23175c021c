/*
 * Turns a post's media into one body of text and one short list of labels. Each item's downloaded
 * file is decoded and sent through the text recognizer and the labeler; a video or animated GIF
 * then adds frames sampled from a local copy, which take the same path. One accumulator gathers
 * the findings in media order and ranks the labels once, after the last item. A step that fails
 * adds nothing, and the loop goes on with the next item.
 */
#include "Intelligence/VisionAnalyzer.h"

#include "Media/GuardedImageDecoder.h"
#include "Media/VideoFiles.h"
#include "Platform/FfmpegTool.h"
#include "Platform/TesseractTextRecognizer.h"
#include "Platform/WithTimeout.h"

#include <QHash>

#include <algorithm>

namespace tallowpin::VisionAnalyzer {

namespace {

// Fills only the null engine pointers; `videos` stays as given, because its default belongs to a
// single call of `analyze`. Resolving twice changes nothing, so `analyzeImage` can be called
// directly or with engines that are already resolved.
Engines withDefaults(const Engines& engines)
{
    static TesseractTextRecognizer tesseract;   // its engines are per thread
    static const NullImageLabeler noLabels;
    static const FfmpegTool ffmpeg;
    Engines resolved = engines;
    if (!resolved.textRecognizer)
        resolved.textRecognizer = &tesseract;
    if (!resolved.labeler)
        resolved.labeler = &noLabels;
    if (!resolved.ffmpeg)
        resolved.ffmpeg = &ffmpeg;
    return resolved;
}

bool isVideoLike(const MediaItem& item)
{
    return item.type == QLatin1String("video") || item.type == QLatin1String("animated_gif");
}

// The accumulators of one post: texts in image order, the best score per label in order of discovery.
class Merge {
public:
    void add(const ImageFindings& findings)
    {
        if (findings.text && !findings.text->isEmpty())
            texts_.append(*findings.text);
        for (const ImageLabel& label : findings.labels) {
            // `index_` maps an identifier to its position in `labels_`, so a repeated label raises
            // its score in place. With "cat" at 0.5 and later at 0.8, one entry remains, scored
            // 0.8, at its first position.
            const auto known = index_.constFind(label.identifier);
            if (known == index_.constEnd()) {
                index_.insert(label.identifier, int(labels_.size()));
                labels_.append(label);
            } else {
                ImageLabel& kept = labels_[known.value()];
                kept.confidence = std::max(kept.confidence, label.confidence);
            }
        }
    }

    MediaAnalysis result() const
    {
        QList<ImageLabel> ranked = labels_;
        // The sort must be stable: labels with equal scores keep their order of discovery, which
        // also decides which of them survive the cut to `maxLabels`.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const ImageLabel& a, const ImageLabel& b) { return a.confidence > b.confidence; });
        MediaAnalysis analysis;
        for (qsizetype i = 0; i < std::min<qsizetype>(ranked.size(), maxLabels); ++i)
            analysis.labels.append(ranked.at(i).identifier);
        const QString text = texts_.join(QStringLiteral("\n\n")).trimmed();
        if (!text.isEmpty())
            analysis.text = text;
        return analysis;
    }

private:
    QStringList texts_;
    QList<ImageLabel> labels_;
    QHash<QString, int> index_;
};

}   // namespace

ImageFindings analyzeImage(const QImage& image, const std::optional<QString>& languageCode, const Engines& engines)
{
    ImageFindings findings;
    if (image.isNull())
        return findings;
    const Engines use = withDefaults(engines);
    if (const std::optional<QStringList> lines = use.textRecognizer->recognize(image, languageCode)) {
        const QString text = lines->join(QLatin1Char('\n')).trimmed();
        if (!text.isEmpty())
            findings.text = text;
    }
    for (const ImageLabel& label : use.labeler->labels(image)) {
        // The cap counts accepted labels, taken in the labeler's order: one scored 0.3 is passed
        // over without using up one of the six places.
        if (findings.labels.size() >= maxLabelsPerImage)
            break;
        if (label.confidence >= minLabelConfidence)
            findings.labels.append(
                {QString(label.identifier).replace(QLatin1Char('_'), QLatin1Char(' ')), label.confidence});
    }
    return findings;
}

QList<QImage> sampleFrames(const FfmpegTool& ffmpeg, const QString& localFile, int count,
                           const QDeadlineTimer& deadline)
{
    QList<QImage> frames;
    if (count <= 0 || !FfmpegTool::acceptsFile(localFile))
        return frames;
    const std::optional<double> seconds = ffmpeg.duration(localFile, deadline);
    if (!seconds)
        return frames;
    static constexpr double spread[] = {0.2, 0.6, 0.85};
    // For a 10 s video, a count of 2 takes the frames at 2 s and 6 s, and a count of 1 the frame
    // at 5 s. Counts above 3 still give three frames.
    const QList<double> fractions =
        count > 1 ? QList<double>(std::begin(spread), std::begin(spread) + std::min(count, 3)) : QList<double>{0.5};
    for (const double fraction : fractions) {
        QImage frame = ffmpeg.frame(localFile, *seconds * fraction, deadline);
        if (!frame.isNull())
            frames.append(std::move(frame));
    }
    return frames;
}

MediaAnalysis analyze(const QList<MediaItem>& media, const std::optional<QString>& languageCode)
{
    return analyze(media, languageCode, Engines{});
}

MediaAnalysis analyze(const QList<MediaItem>& media, const std::optional<QString>& languageCode, const Engines& engines)
{
    Engines use = withDefaults(engines);
    // Without the enrichment's own, the videos of this call are downloaded for it alone.
    std::optional<VideoFiles> ownVideos;
    // `use.videos` points into `ownVideos`, which therefore has to live outside the loop and until
    // the last frame is read.
    if (!use.videos)
        use.videos = &ownVideos.emplace();
    Merge merge;
    for (const MediaItem& item : media) {
        if (item.localPath && !item.localPath->isEmpty())
            merge.add(analyzeImage(GuardedImageDecoder::decodeFitting(*item.localPath, maxImagePixelSize), languageCode,
                                   use));
        if (!isVideoLike(item) || !item.video)
            continue;
        const QUrl url(*item.video, QUrl::StrictMode);
        if (!url.isValid() || url.isEmpty())
            continue;
        // A video that cannot be downloaded (refused, failed, above the cap) gives no frames.
        const std::optional<QString> local = use.videos->file(url);
        if (!local)
            continue;
        // The limit starts after the download and covers the duration query and the frames of this
        // one video together. Recognition of the frames runs outside it.
        const auto frames = withTimeout(use.frameLimit, [&](const QDeadlineTimer& deadline) {
            return sampleFrames(*use.ffmpeg, *local, framesPerVideo, deadline);
        });
        if (!frames)
            continue;
        for (const QImage& frame : *frames)
            merge.add(analyzeImage(frame, languageCode, use));
    }
    return merge.result();
}

}   // namespace tallowpin::VisionAnalyzer

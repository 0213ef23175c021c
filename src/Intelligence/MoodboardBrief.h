#pragma once

#include "Models/Bookmark.h"
#include "Platform/GenerationSchema.h"
#include "Platform/LanguageModel.h"

#include <QFuture>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The design brief of a board: a palette of dominant colours from the posts' photos and a Markdown text
// written by the language model from evidence gathered from the posts, or assembled from the palette
// and the image labels when no model answers. Lengths count user-perceived characters.
namespace tallowpin::Moodboard {

// A brief: the palette ("#RRGGBB", largest cluster first; empty when too few pixels could be read)
// and the Markdown.
struct Brief {
    QStringList palette;
    QString markdown;

    bool operator==(const Brief&) const = default;
};

// What the language model writes about a board. Every field is the model's plain text, cut to
// maxVerdictFieldCharacters.
struct BriefVerdict {
    QString styleKeywords;
    QString typography;
    QString layout;
    QString mood;
    QString generationPrompt;

    bool operator==(const BriefVerdict&) const = default;

    // "BriefVerdict" with the five text fields in this order, each with its description.
    static const GenerationSchema& generationSchema();
    // The verdict in a reply object; nothing when the object does not fit the schema.
    static std::optional<BriefVerdict> fromContent(const QJsonObject& content);
};

// Red, green and blue in 0...1.
using Pixel = std::array<float, 3>;

inline constexpr int paletteColors = 6;
inline constexpr int paletteImageLimit = 10;
inline constexpr int paletteThumbnailSide = 24;
inline constexpr int kMeansIterations = 12;
inline constexpr int maxBriefLabels = 12;
inline constexpr int maxEvidenceTexts = 5;
inline constexpr int maxEvidenceCharacters = 120;
inline constexpr int maxBoardNameInPrompt = 200;
inline constexpr int maxVerdictFieldCharacters = 2000;
inline constexpr double briefTemperature = 0.3;
inline constexpr int briefAttempts = 2;

// The local paths of the members' downloaded photos, in member and media order (videos and animated
// clips are left out).
QStringList photoPaths(const QList<Bookmark>& members);

// The palette of the first paletteImageLimit images: each decoded to at most 24 × 24 pixels, unreadable
// files skipped; `k` colours, or none when fewer than `k` pixels were read.
QStringList palette(const QStringList& paths, int k);
// The pixels of an image in row order, read as premultiplied 8-bit RGBA with the alpha dropped.
std::vector<Pixel> rgbPixels(const QImage& image);
// k-means over the pixels: k centres started at evenly spaced pixels, 12 rounds, ordered by cluster
// size (ties in centre order); none when there are fewer than `k` pixels.
QStringList paletteOfPixels(const std::vector<Pixel>& pixels, int k);
// "#RRGGBB": each channel clamped to 0...1, times 255, truncated.
QString hexText(const Pixel& colour);

// The members' image labels by how often they occur, most first (ties in the order first seen), at most
// maxBriefLabels; labels are compared exactly.
QStringList topLabels(const QList<Bookmark>& members);
// The evidence paragraphs for the model: labels, palette, recognised text and captions, each only when
// it has something to say.
QStringList evidence(const QList<Bookmark>& members, const QStringList& palette);
// "Moodboard name: <name>" and the evidence, as the model reads them.
QString briefPrompt(const QString& boardName, const QStringList& evidence);
// The instruction text of the brief's model request.
const QString& briefInstructions();

// The Markdown with the model's verdict, and the one assembled without it.
QString verdictMarkdown(const QString& boardName, const QStringList& palette, const BriefVerdict& verdict);
QString assembledMarkdown(const QString& boardName, const QStringList& palette, const QStringList& labels);

// The brief of a board, on the calling thread, which waits for the model (never the main thread).
// `model` null: no model, the brief is assembled without one. Never fails.
Brief generateBriefSync(const QString& boardName, const QList<Bookmark>& members,
                        const std::shared_ptr<LanguageModel>& model = {});
// The same on the shared thread pool.
QFuture<Brief> generateBrief(QString boardName, QList<Bookmark> members, std::shared_ptr<LanguageModel> model = {});

}   // namespace tallowpin::Moodboard

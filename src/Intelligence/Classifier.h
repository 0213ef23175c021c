#pragma once

#include "Intelligence/Classification.h"
#include "Intelligence/ClassifierVerdicts.h"
#include "Models/Bookmark.h"
#include "Models/Category.h"
#include "Platform/LanguageModel.h"
#include "Platform/VisionPick.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The category classifier: stateless functions that file one post into the user's category tree.
// Lengths in its texts count user-perceived characters.
namespace tallowpin::Classifier {

// ---- Prompts (ClassifierPrompts.cpp) -------------------------------------------------------------

// The lines that describe the post to the model, each a block of its own in a prompt: author, text,
// quoted text, text in its images and speech of its video (both only for posts of at most 59
// characters), object labels, links and what media it holds. Possibly none.
QStringList bodyLines(const Bookmark& post);

// The first stage's request: the top-level categories (`roots`, in tree order), the user's past filings
// mapped to their top-level names, the author note, the literal mentions and the body lines, as blocks
// joined by an empty line.
QString stage1Prompt(const Bookmark& post, const QList<Category>& roots, const QList<Category>& categories,
                     const LearningPromptContext& learning);

// The second stage's request inside `root`: its options indented by depth (the root's own line carries
// `rootOptionSuffix`), the past filings and literal mentions within its subtree (`subtree`: the root's id
// first), and the body lines.
QString stage2Prompt(const Bookmark& post, const Category& root, const QStringList& subtree,
                     const QList<Category>& categories, const LearningPromptContext& learning);

// What follows the root's name in its stage-two option line.
inline constexpr const char16_t* rootOptionSuffix = u" (nothing more specific fits)";

// The name of the first category with `id`; nothing when none has it.
std::optional<QString> name(const QString& id, const QList<Category>& categories);
// The first category with `id`; nothing when none has it.
std::optional<Category> withId(const QString& id, const QList<Category>& categories);

// ---- Answer matching and the similarity fallback (ClassifierMatching.cpp) -------------------------

// Lower-cased, ">" read as "/", pieces trimmed and empty ones dropped: "Design > UI" gives "design/ui".
QString canonical(const QString& text);

// The category a free-text answer names, trying in turn: the exact name (case and surrounding space
// forgiven), the last piece of a path ("Design > UI", "Design/UI"), then a name containing the answer
// or contained in it; the first category in list order wins within each try. A blank answer names none.
std::optional<Category> matchByName(const QString& answer, const QList<Category>& list);

// The category a second-stage answer names among `subtree` (ids, the root's first): the answer is cut
// before a "(" (so an echo of the root's option line names the root) and matched among the subtree's
// categories only; the root when nothing matches.
Category matchStage2(const QString& answer, const Category& root, const QStringList& subtree,
                     const QList<Category>& categories);

// A top-level category as the similarity fallback embeds it: its name, and when it has children ": "
// and their names joined by ", " in display order.
QString rootDescription(const Category& root, const QList<Category>& categories);

// Where the similarity fallback gets sentence vectors. `embed` gives a text's unit vector, waiting for
// it, or nothing. The vectors of the root descriptions are kept for the category list last asked about
// (a description is embedded again only when it changes or had no vector), so a call embeds only the
// post. Thread-safe.
class SimilarityEmbedding {
public:
    using Vector = std::vector<float>;
    using Embed = std::function<std::optional<Vector>(const QString& text)>;

    // The application's waits for each vector of its embedding service (Services::similarity): call it
    // only from a worker thread, never from the main thread or the embedding service's own executor.
    explicit SimilarityEmbedding(Embed embed);

    std::optional<Vector> vector(const QString& text) const;
    // One entry per description, in order; kept between calls for the same descriptions.
    std::vector<std::optional<Vector>> descriptionVectors(const QStringList& descriptions);

private:
    Embed embed_;
    QMutex mutex_;
    QHash<QString, Vector> cache_;
};

inline constexpr double knnOfflineSimilarity = 0.8;
inline constexpr double knnOfflineConfidence = 0.55;
inline constexpr float semanticThreshold = 0.45f;
inline constexpr float semanticConfidenceCap = 0.5f;
inline constexpr double noneConfidence = 0.15;

// The last resort when no model answered; never fails. A nearest-neighbour hint of at least 0.8 naming
// an existing category files there ("knn-offline", 0.55, "learned"); else the top-level category (other
// than "other") whose description is most similar to the post's learning text, when that similarity is
// at least 0.45 ("semantic", the similarity capped at 0.5); else the category "other" when it exists
// ("none", 0.15). Blocks while it embeds: run it on a worker thread.
Classification classifyBySimilarity(const Bookmark& post, const QList<Category>& categories,
                                    const LearningPromptContext& learning, SimilarityEmbedding& embedding);

// ---- The models the classifier asks ---------------------------------------------------------------

// Asks a vision-language model which of `options` fits the post described by `prompt` (and the image at
// `imagePath`, when given); nothing when no model answered.
using VisionPicker = std::function<std::optional<VisionPick>(const QStringList& options, const QString& prompt,
                                                             const std::optional<QString>& imagePath)>;

// The models one classification uses. The pipeline fills every member left empty with the process's
// own (Services); a member still empty asks nothing.
struct Models {
    std::shared_ptr<LanguageModel> language;    // null: no language model (unavailable)
    VisionPicker visionPick;                    // empty: no vision model
    SimilarityEmbedding* embedding = nullptr;   // null: no sentence vectors
    // The time the language-model requests of one post may take, all attempts together.
    std::chrono::milliseconds modelBudget{120000};
};

// A category chosen by a model, with the model's confidence in 0...1.
struct ModelChoice {
    Category category;
    double confidence = 0.0;

    bool operator==(const ModelChoice&) const = default;
};

// ---- Classification with the language model (ClassifierModel.cpp) --------------------------------

// The instruction text of every language-model request of the classifier.
const QString& instructions();

inline constexpr double temperature = 0.1;
inline constexpr int maxTags = 5;
inline constexpr int maxTagCharacters = 40;
// Model output is shown and indexed: the summary is cut to this many user-perceived characters.
inline constexpr int maxSummaryCharacters = 300;
inline constexpr double knnArbiterSimilarity = 0.75;
inline constexpr double authorWeakConfidence = 0.6;

// Files one post; never fails. In order, the first path that yields a result wins: the language model
// (when available), the vision model alone ("vision-full"), the author's weak habit ("author-weak",
// 0.6, when the fallback names an existing category), the similarity fallback. Blocks while the models
// work: call it from a worker thread.
Classification classify(const Bookmark& post, const QList<Category>& categories, const LearningPromptContext& learning,
                        const Models& models = {});

// The language-model path: up to three attempts, on the post as it is, without its recognised text,
// then without labels, links and quoted post too. Nothing when there are no top-level categories,
// when all three attempts fail, or as soon as the model turns out to be unavailable (the other versions
// of the post cannot mend a server that is down). A request that times out is tried again with the
// next, shorter version. All requests share the post's `modelBudget`: each stage-1 request may take an
// even share of what is left for the attempts still to come, stage 2 what is left of the budget. How
// the post ended (timed out or not) is reported to the model, which takes itself for unavailable after
// a few timed-out posts in a row.
std::optional<Classification> classifyWithModel(const Bookmark& post, const QList<Category>& categories,
                                                const LearningPromptContext& learning, const Models& models = {});

// One attempt: stage 1 picks the top-level category, tags and summary; the vision model may check it,
// with the nearest-neighbour hint as arbiter; stage 2 picks the most specific category inside it.
// Fails exactly when the stage-1 request fails; a failed stage 2 keeps the stage-1 category.
LanguageModelResult<Classification> runStages(const Bookmark& post, const QList<Category>& roots,
                                              const QList<Category>& categories, const LearningPromptContext& learning,
                                              const Models& models = {},
                                              std::optional<LanguageModelDeadline::TimePoint> stage1Deadline = {});

// Stage 1's tags text cleaned: split at ",", pieces trimmed and lower-cased, the empty ones and those
// over 40 user-perceived characters dropped, the first five kept.
QStringList cleanedTags(const QString& tags);
// `value` within 0...1.
double clamped(double value);
// A model's summary as stored: trimmed, cut to 300 user-perceived characters; nothing when empty.
std::optional<QString> summaryText(const QString& raw);

// ---- Classification with the vision model (ClassifierVision.cpp) ---------------------------------

// The shared opening of the top-level vision prompts, with the rules for the roots the tree has.
QString framedPrompt(const QList<Category>& roots);

// The image sent with a post: the first downloaded photo, else the first downloaded media file.
std::optional<QString> imagePath(const Bookmark& post);

// Which top-level category the vision model sees; nothing when vision is off, the post has no image or
// the answer names no root.
std::optional<ModelChoice> visionRootPick(const Bookmark& post, const QList<Category>& roots,
                                          const Models& models = {});

// Which category inside `root` (its subtree ids, the root's first) the vision model sees, asked with
// text alone when the post has no image; the root when the answer names nothing more specific.
std::optional<ModelChoice> visionRefine(const Bookmark& post, const Category& root, const QStringList& subtree,
                                        const QList<Category>& categories, const Models& models = {});

// A whole classification by the vision model alone ("vision-full"): the root, then inside it.
std::optional<Classification> classifyWithVisionBackend(const Bookmark& post, const QList<Category>& categories,
                                                        const Models& models = {});

}   // namespace tallowpin::Classifier

#pragma once

#include "Intelligence/Classification.h"
#include "Intelligence/LearningSignals.h"
#include "Models/Bookmark.h"
#include "Models/Category.h"
#include "Models/ManualExample.h"
#include "Models/Vector.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tallowpin {

class DatabaseQueue;

// The step of an enrichment that files the post: whether the machine files it at all and, if so, the
// category, confidence, source, decision code, tags and summary that the enrichment's final write
// stores.
namespace ClassificationStage {

// The six values of a post's filing that the final write stores, and the sentence vector the stage
// made for the post, which the final write stores in the same statement (none when the stored one
// served, or none could be made).
struct Values {
    std::optional<QString> categoryId;
    std::optional<double> aiConfidence;
    std::optional<QString> categorySource;
    std::optional<QString> decidedBy;
    QStringList tags;
    std::optional<QString> summary;
    std::optional<Vector> embedding;

    bool operator==(const Values&) const = default;
};

// The post's current values.
Values of(const Bookmark& post);

// What the stage works from. It runs on a pipeline worker's thread and may block.
struct Input {
    DatabaseQueue& db;
    // The enrichment's copy of the post, with the text, labels and transcript of the earlier steps.
    const Bookmark& post;
    // The post was queued for revision (the mark is already consumed).
    bool revising = false;
    // The classification switch as it is when the step is reached.
    bool classifyEnabled = true;
    // The number of ids waiting in the pipeline's queue at the moment of the call.
    std::function<int()> waiting;
};

// What the stage asks beyond the store, each waited for on the calling thread.
struct Services {
    // The sentence embedding of a text; nothing when none can be made.
    std::function<std::optional<Vector>(const QString& text)> embed;
    // The category classifier (Classifier::classify).
    std::function<Classification(const Bookmark& post, const QList<Category>& categories,
                                 const LearningPromptContext& learning)>
        classify;
};

// Manual filings read for the vote, and recent ones shown as examples when there is no vote.
inline constexpr int exemplarLimit = 400;
inline constexpr int recentExampleLimit = 6;
// The author prior's filing.
inline constexpr double authorConfidence = 0.9;
// Below this the classifier's category is not taken.
inline constexpr double minimumConfidence = 0.5;
// From this many waiting ids on, the classifier leaves out its vision-language steps.
inline constexpr int visionBacklogLimit = 50;

// Whether the machine files the post: the switch is on and the post has no category, or it is being
// revised and was not filed by hand.
bool gateOpens(const Input& input);

// The stage: with the gate closed or no categories, the post's current values; otherwise the author
// prior's filing, or the classifier's answer applied to the post (a low confidence files nothing, and a
// revision never removes a filing). Every store read that fails counts as empty. A sentence vector made
// here goes with the values, to be stored by the final write.
Values run(const Input& input, const Services& services);

// The learning context handed to the classifier, from what the stage read; `recent` is asked for only
// when there is no vote.
LearningPromptContext learningContext(const Bookmark& post, const QList<Category>& categories,
                                      const QHash<QString, int>& affinity,
                                      const std::optional<Learning::KNNResult>& vote, const QSet<QString>& lexical,
                                      const std::function<std::vector<ManualExample>()>& recent, int waiting);

// The classifier's answer turned into the values of the final write.
Values applied(const Bookmark& post, bool revising, const Classification& result);

}   // namespace ClassificationStage

}   // namespace tallowpin

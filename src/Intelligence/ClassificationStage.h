#pragma once

#include "Models/Bookmark.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tallowpin {

class DatabaseQueue;

// The step of an enrichment that files the post: whether the machine files it at all and, if so, the
// category, confidence, source, decision code, tags and summary that the enrichment's final write
// stores.
namespace ClassificationStage {

// The six values of a post's filing that the final write stores.
struct Values {
    std::optional<QString> categoryId;
    std::optional<double> aiConfidence;
    std::optional<QString> categorySource;
    std::optional<QString> decidedBy;
    QStringList tags;
    std::optional<QString> summary;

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

// Stand-in until the post is classified here: every post keeps its current values.
Values keepCurrent(const Input& input);

} // namespace ClassificationStage

} // namespace tallowpin

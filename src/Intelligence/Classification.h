#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tallowpin {

// The result of classifying one post. The pipeline writes its fields into the post's row.
struct Classification {
    std::optional<QString> categoryId;   // absent when no category was chosen
    double confidence = 0.0;             // 0...1, how sure the deciding step was
    QStringList tags;                    // lower-case, each 1 to 40 characters, at most 5; only from the language model
    std::optional<QString> summary;      // one sentence, never empty
    QString source;                      // "ai" or "learned"
    QString decidedBy;                   // decision code, e.g. "fm", "knn-offline", "semantic", "none"

    bool operator==(const Classification&) const = default;
};

// What the user taught by filing posts by hand, handed by the pipeline to the classifier for one post.
struct LearningPromptContext {
    // A past manual filing shown to the language model.
    struct Example {
        QString text;
        QString categoryId;

        bool operator==(const Example&) const = default;
    };

    // The user filed `count` posts of the author `handle` under `categoryId`.
    struct AuthorHint {
        QString handle;
        QString categoryId;
        int count = 0;

        bool operator==(const AuthorHint&) const = default;
    };

    QList<Example> examples;
    std::optional<AuthorHint> authorHint;
    std::optional<QString> fallbackCategoryId;   // filed with "author-weak" when no model answers
    QStringList lexicalHintIds;                  // categories whose names occur literally in the post
    std::optional<QString> knnTopCategoryId;     // the vote's winner, only when it had a clear margin
    double knnTopSimilarity = 0.0;               // meaningful only with knnTopCategoryId
    bool deferVisionRefine = false;              // the second stage does not ask the vision backend
    bool deferVisionRoot = false;                // the vision check of the first stage is skipped

    bool operator==(const LearningPromptContext&) const = default;
};

}   // namespace tallowpin

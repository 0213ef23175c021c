#pragma once

#include "Platform/GenerationSchema.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The two structured answers the classifier asks of the language model.
namespace tallowpin::Classifier {

// The first stage's answer: which top-level category, with raw tags and a summary.
struct ModelVerdict {
    QString category;
    double confidence = 0.0;   // not trusted to lie in 0...1
    QString tags;              // comma separated, not yet cleaned
    QString summary;

    bool operator==(const ModelVerdict&) const = default;

    // "ModelVerdict" with category, confidence, tags and summary, in this order.
    static const GenerationSchema& generationSchema();
    // The verdict in a reply object; nothing when the object does not fit the schema.
    static std::optional<ModelVerdict> fromContent(const QJsonObject& content);
    QJsonObject content() const;
};

// The second stage's answer: which option inside the chosen top-level category.
struct SubVerdict {
    QString category;
    double confidence = 0.0;

    bool operator==(const SubVerdict&) const = default;

    // "SubVerdict" with category and confidence.
    static const GenerationSchema& generationSchema();
    static std::optional<SubVerdict> fromContent(const QJsonObject& content);
    QJsonObject content() const;
};

}   // namespace tallowpin::Classifier

#pragma once

#include <QByteArray>

#include <optional>

#include "Platform/VisionPick.h"

namespace tallowpin {

// The JSON object a vision-language model answers with: {"description": text, "category": text,
// "confidence": number}. Only "category" is required; other keys are ignored.
struct VisionVerdict {
    std::optional<QString> description;
    QString category;
    std::optional<double> confidence;

    bool operator==(const VisionVerdict&) const = default;

    // Strict reading: the bytes must be exactly one JSON object (white space around it aside) with a
    // text "category"; a present "description" must be a text and a present "confidence" a number (a
    // null counts as absent). Anything else gives nothing.
    static std::optional<VisionVerdict> decode(const QByteArray& json);

    // The confidence to report: 0.7 when the model gave none, clamped into 0...1.
    static double clampedConfidence(std::optional<double> confidence);

    // The pick with `category` as its category, the clamped confidence and the description.
    VisionPick pick(const QString& pickedCategory) const;
};

}   // namespace tallowpin

#pragma once

#include <QString>

#include <optional>

namespace tallowpin {

// The answer of any vision-language backend to "which of these categories fits this post".
struct VisionPick {
    QString category;                     // the category name the model chose
    double confidence = 0.7;              // 0...1; 0.7 when the model gave none
    std::optional<QString> description;   // the model's one-sentence description of the post

    bool operator==(const VisionPick&) const = default;
};

}   // namespace tallowpin

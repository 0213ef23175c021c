#pragma once

#include "Models/Vector.h"

#include <QString>

#include <optional>

namespace tallowpin {

// A post's image feature print and the mean luminance of its image, when known.
struct FeaturePrintCandidate {
    QString id;
    Vector vector;
    std::optional<float> luma;

    bool operator==(const FeaturePrintCandidate&) const = default;
};

}   // namespace tallowpin

#pragma once

#include "Models/Vector.h"

#include <QString>

namespace tallowpin {

// A post with its sentence embedding: an image post that may go onto a board.
struct EmbeddingCandidate {
    QString id;
    Vector vector;

    bool operator==(const EmbeddingCandidate&) const = default;
};

}   // namespace tallowpin

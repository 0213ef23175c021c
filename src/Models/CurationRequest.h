#pragma once

#include "Models/EmbeddingCandidate.h"
#include "Models/Vector.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace tallowpin {

// What a board's curation works from: the library's candidates within the curation scope.
struct CurationRequest {
    QString prompt;
    // Image posts with their sentence embeddings, newest capture first.
    std::vector<EmbeddingCandidate> candidates;
    // Feature prints and mean luminances (0...1) by post id.
    QHash<QString, Vector> prints;
    QHash<QString, float> lumas;
    QStringList ftsPhraseIds;
    QStringList ftsSeedIds;
    int count = 0;
    // The prompt's words that the two full-text searches were given.
    QStringList terms;
};

}   // namespace tallowpin

#pragma once

#include "Models/LinguisticContent.h"
#include "Models/PivotCandidate.h"

#include <QString>

#include <optional>
#include <vector>

namespace tallowpin {

// How the pivot-translation chain picks its next batch from the posts that still need an English
// pivot text: only posts whose text holds at least two letters take part, and the batch is the
// largest group of one source language, so a batch never mixes languages.
namespace PivotBatchChoice {

// Rows read from the store for one choice, newest capture first.
constexpr int candidateLimit = 500;

// The posts of one language picked for translation, in the order read.
struct Group {
    QString language;
    std::vector<PivotCandidate> rows;

    bool operator==(const Group&) const = default;
};

// Whether `text` holds at least two letters or combining marks (the count of LinguisticContent).
using LinguisticContent::hasEnoughLetters;

// `text` without the network's short links at its end (each with the white space before it), trimmed.
// A link in the middle of the text stays.
QString stripLinks(const QString& text);

// The rows with enough letters, grouped by language; the largest group, or nothing when no row is
// left. Among equally large groups the one whose first row was read first is taken.
std::optional<Group> choose(const std::vector<PivotCandidate>& rows);

}   // namespace PivotBatchChoice

}   // namespace tallowpin

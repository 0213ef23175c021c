#pragma once

#include <QStringList>

namespace tallowpin {

// The outcome of merging one batch of incoming posts into the library.
struct UpsertResult {
    QStringList insertedIds;   // incoming posts that were new rows, in batch order
    int updatedCount = 0;      // incoming posts merged into a row that already existed
    QStringList enrichIds;     // posts that need enrichment: the new ones and those that gained media

    bool operator==(const UpsertResult&) const = default;
};

}   // namespace tallowpin

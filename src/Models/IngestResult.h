#pragma once

namespace tallowpin {

// The outcome of one ingest: how many posts were inserted, merged into stored ones, and how many
// removal ids were applied.
struct IngestResult {
    int inserted = 0;
    int updated = 0;
    int removed = 0;

    bool operator==(const IngestResult&) const = default;
};

}   // namespace tallowpin

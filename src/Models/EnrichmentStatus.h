#pragma once

#include <QString>

#include <optional>

namespace tallowpin {

// Analysis state of a post; stored as "pending", "processing", "done" or "failed".
enum class EnrichmentStatus { pending, processing, done, failed };

QString toString(EnrichmentStatus status);
// Nothing for any other text.
std::optional<EnrichmentStatus> enrichmentStatusFromString(const QString& text);

}   // namespace tallowpin

/*
 * Converts the analysis state of a post to its stored text and back. Each direction spells the
 * texts itself, so a new state needs an entry in both to survive a round trip.
 */
#include "Models/EnrichmentStatus.h"

namespace tallowpin {

QString toString(EnrichmentStatus status)
{
    switch (status) {
    case EnrichmentStatus::pending:
        return QStringLiteral("pending");
    case EnrichmentStatus::processing:
        return QStringLiteral("processing");
    case EnrichmentStatus::done:
        return QStringLiteral("done");
    case EnrichmentStatus::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("pending");
}

std::optional<EnrichmentStatus> enrichmentStatusFromString(const QString& text)
{
    // The comparison is exact, so "Pending" or a padded text gives nothing.
    if (text == QLatin1String("pending"))
        return EnrichmentStatus::pending;
    if (text == QLatin1String("processing"))
        return EnrichmentStatus::processing;
    if (text == QLatin1String("done"))
        return EnrichmentStatus::done;
    if (text == QLatin1String("failed"))
        return EnrichmentStatus::failed;
    return std::nullopt;
}

}   // namespace tallowpin

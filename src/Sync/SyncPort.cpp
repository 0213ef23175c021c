/*
 * Turns text into a checked port number and chooses between the one from the environment and the
 * caller's fallback.
 */
#include "Sync/SyncPort.h"

#include <QtGlobal>

namespace tallowpin::SyncPort {

std::optional<quint16> parse(const QString& text)
{
    // At most five digits, so toInt() cannot overflow: "65536" gets that far and fails the range
    // check, while "00080" gives 80.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return std::nullopt;
    }
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

std::optional<quint16> fromEnvironment()
{
    if (!qEnvironmentVariableIsSet(overrideVariable))
        return std::nullopt;
    const std::optional<quint16> port = parse(qEnvironmentVariable(overrideVariable));
    if (!port)
        qWarning("Tallowpin ignores %s: not a port number", overrideVariable);
    return port;
}

quint16 configured(quint16 fallback)
{
    return fromEnvironment().value_or(fallback);
}

}   // namespace tallowpin::SyncPort

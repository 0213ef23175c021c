/*
 * Turns entries of the settings table into typed values, one reader call per getter; only the port
 * is range-checked here, so other values reach callers unvalidated.
 */
#include "Intelligence/VisionSettings.h"

#include "Platform/SettingsKeys.h"

namespace tallowpin::VisionSettings {

bool visionEnabled()
{
    return SettingsKeys::readBoolean(SettingsKeys::visionEnabled);
}

QString backendPreference()
{
    return SettingsKeys::readTextOr(SettingsKeys::visionBackendPref);
}

bool mlxWarmed()
{
    return SettingsKeys::readBoolean(SettingsKeys::mlxWarmed);
}

QString visionModel()
{
    return SettingsKeys::readTextOr(SettingsKeys::visionModel);
}

QUrl externalBase()
{
    // StrictMode leaves malformed text as an invalid QUrl instead of repairing it, and no default
    // replaces it.
    return QUrl(SettingsKeys::readTextOr(SettingsKeys::visionExternalBase), QUrl::StrictMode);
}

quint16 llamaServerPort()
{
    const qint64 port = SettingsKeys::readInteger(SettingsKeys::llamaServerPort);
    // Tested before narrowing, since the cast wraps: 65537 would become port 1.
    if (port < 1 || port > 65535)
        return static_cast<quint16>(std::get<long long>(SettingsKeys::llamaServerPort.fallback));
    return static_cast<quint16>(port);
}

QString llamaServerPath()
{
    return SettingsKeys::readText(SettingsKeys::llamaServerPath).value_or(QString());
}

}   // namespace tallowpin::VisionSettings

#include "Intelligence/VisionSettings.h"

#include "Platform/SettingsStore.h"

namespace tallowpin::VisionSettings {

bool visionEnabled()
{
    return SettingsStore::booleanReading(QStringLiteral("visionEnabled"));
}

QString backendPreference()
{
    return SettingsStore::text(QStringLiteral("visionBackendPref")).value_or(QStringLiteral("auto"));
}

bool mlxWarmed()
{
    return SettingsStore::booleanReading(QStringLiteral("mlxWarmed"));
}

QString visionModel()
{
    return SettingsStore::text(QStringLiteral("visionModel")).value_or(QString::fromLatin1(defaultVisionModel));
}

QUrl externalBase()
{
    const QString text = SettingsStore::text(QStringLiteral("visionExternalBase"))
                             .value_or(QString::fromLatin1(defaultExternalBase));
    return QUrl(text, QUrl::StrictMode);
}

quint16 llamaServerPort()
{
    if (!SettingsStore::contains(QStringLiteral("llamaServerPort")))
        return defaultLlamaServerPort;
    const qint64 port = SettingsStore::integerReading(QStringLiteral("llamaServerPort"));
    if (port < 1 || port > 65535)
        return defaultLlamaServerPort;
    return static_cast<quint16>(port);
}

QString llamaServerPath()
{
    return SettingsStore::text(QStringLiteral("llamaServerPath")).value_or(QString());
}

} // namespace tallowpin::VisionSettings

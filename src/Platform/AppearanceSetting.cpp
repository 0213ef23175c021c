#include "Platform/AppearanceSetting.h"

namespace tallowpin::AppearanceSettings {

QString rawValue(AppearanceSetting setting)
{
    switch (setting) {
    case AppearanceSetting::system:
        return QStringLiteral("system");
    case AppearanceSetting::light:
        return QStringLiteral("light");
    case AppearanceSetting::dark:
        return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

std::optional<AppearanceSetting> fromRawValue(const QString& raw)
{
    for (AppearanceSetting setting : allCases) {
        if (rawValue(setting) == raw)
            return setting;
    }
    return std::nullopt;
}

} // namespace tallowpin::AppearanceSettings

/*
 * Converts the appearance preference to its text and back. Parsing searches allAppearanceSettings
 * through toString(), so a new case must be added to both.
 */
#include "Platform/AppearanceSetting.h"

namespace tallowpin {

QString toString(AppearanceSetting setting)
{
    switch (setting) {
    case AppearanceSetting::system:
        return QStringLiteral("system");
    case AppearanceSetting::light:
        return QStringLiteral("light");
    case AppearanceSetting::dark:
        return QStringLiteral("dark");
    }
    // Reached only by a value outside the enum's cases.
    return QStringLiteral("system");
}

std::optional<AppearanceSetting> appearanceSettingFromString(const QString& text)
{
    for (AppearanceSetting setting : allAppearanceSettings) {
        if (toString(setting) == text)
            return setting;
    }
    return std::nullopt;
}

}   // namespace tallowpin

#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tallowpin {

// The "appearance" preference: follow the desktop, or force the light or the dark palette.
// Stored and identified by its text: "system", "light" or "dark".
enum class AppearanceSetting { system, light, dark };

inline constexpr std::array<AppearanceSetting, 3> allAppearanceSettings{
    AppearanceSetting::system, AppearanceSetting::light, AppearanceSetting::dark};

QString toString(AppearanceSetting setting);
// The case whose text is `text` exactly; nothing for any other text.
std::optional<AppearanceSetting> appearanceSettingFromString(const QString& text);

}   // namespace tallowpin

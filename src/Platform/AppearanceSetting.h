#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tallowpin {

// The "appearance" preference: follow the desktop, or force the light or the dark palette.
// Stored as its raw text; identified by it.
enum class AppearanceSetting { system, light, dark };

namespace AppearanceSettings {

// Every case, in the order the settings offer them.
inline constexpr std::array<AppearanceSetting, 3> allCases{AppearanceSetting::system, AppearanceSetting::light,
                                                           AppearanceSetting::dark};

QString rawValue(AppearanceSetting setting);
// The case whose raw text is `raw` exactly; nothing for any other text.
std::optional<AppearanceSetting> fromRawValue(const QString& raw);

} // namespace AppearanceSettings

} // namespace tallowpin

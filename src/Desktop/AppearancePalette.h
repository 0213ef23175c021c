#pragma once

#include "Platform/AppearanceSetting.h"

#include <QPalette>

namespace tallowpin {

// The palettes behind the "appearance" preference. The application draws with the Fusion style;
// light and dark are palettes of our own for it, and "system" keeps whatever palette the desktop gives.
class AppearancePalette {
public:
    // Fusion's own light palette.
    static QPalette light();
    // A dark palette with the same roles filled in, for active, inactive and disabled widgets.
    static QPalette dark();
    // The palette for a setting; `desktop` is the palette the desktop provides.
    static QPalette forSetting(AppearanceSetting setting, const QPalette& desktop);
    // Whether a palette draws light text on a dark window.
    static bool isDark(const QPalette& palette);
};

}   // namespace tallowpin

#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tallowpin {

// How the library list is drawn: a masonry gallery or a list of cards. Texts "gallery" and "list".
enum class ViewMode { gallery, list };

inline constexpr std::array<ViewMode, 2> allViewModes{ViewMode::gallery, ViewMode::list};

QString toString(ViewMode mode);
// Nothing for any other text.
std::optional<ViewMode> viewModeFromString(const QString& text);

}   // namespace tallowpin

#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tallowpin {

// The content tabs of the library header; stored and passed around as their text.
enum class ContentTab { all, photos, videos, text, links };

inline constexpr std::array<ContentTab, 5> allContentTabs{ContentTab::all, ContentTab::photos, ContentTab::videos,
                                                          ContentTab::text, ContentTab::links};

QString toString(ContentTab tab);
// Nothing for any other text.
std::optional<ContentTab> contentTabFromString(const QString& text);

}   // namespace tallowpin

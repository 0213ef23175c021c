#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tallowpin {

// Order of the library list; stored and passed around as its text.
enum class SortOrder {
    recent,      // newest first
    oldest,      // oldest first
    popular,     // most likes first
    relevance,   // best full-text rank first; needs a text search
};

inline constexpr std::array<SortOrder, 4> allSortOrders{SortOrder::recent, SortOrder::oldest, SortOrder::popular,
                                                        SortOrder::relevance};

QString toString(SortOrder order);
// Nothing for any other text.
std::optional<SortOrder> sortOrderFromString(const QString& text);

}   // namespace tallowpin

/*
 * Converts sort orders to text and back. Parsing compares with toString(), so each spelling exists
 * once.
 */
#include "Models/SortOrder.h"

namespace tallowpin {

QString toString(SortOrder order)
{
    switch (order) {
    case SortOrder::recent:
        return QStringLiteral("recent");
    case SortOrder::oldest:
        return QStringLiteral("oldest");
    case SortOrder::popular:
        return QStringLiteral("popular");
    case SortOrder::relevance:
        return QStringLiteral("relevance");
    }
    return QStringLiteral("recent");
}

std::optional<SortOrder> sortOrderFromString(const QString& text)
{
    // The match is exact: "Recent" finds nothing.
    for (SortOrder order : allSortOrders)
        if (text == toString(order))
            return order;
    return std::nullopt;
}

}   // namespace tallowpin

/*
 * Converts content tabs to their text and back; reading compares the text with toString of each
 * entry in allContentTabs, so both directions share one spelling.
 */
#include "Models/ContentTab.h"

namespace tallowpin {

QString toString(ContentTab tab)
{
    switch (tab) {
    case ContentTab::all:
        return QStringLiteral("all");
    case ContentTab::photos:
        return QStringLiteral("photos");
    case ContentTab::videos:
        return QStringLiteral("videos");
    case ContentTab::text:
        return QStringLiteral("text");
    case ContentTab::links:
        return QStringLiteral("links");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("all");
}

std::optional<ContentTab> contentTabFromString(const QString& text)
{
    for (ContentTab tab : allContentTabs)
        if (text == toString(tab))
            return tab;
    return std::nullopt;
}

}   // namespace tallowpin

/*
 * Turns view modes into texts and back; parsing compares with toString(), so the two directions
 * cannot drift apart.
 */
#include "App/ViewMode.h"

namespace tallowpin {

QString toString(ViewMode mode)
{
    return mode == ViewMode::list ? QStringLiteral("list") : QStringLiteral("gallery");
}

std::optional<ViewMode> viewModeFromString(const QString& text)
{
    for (ViewMode mode : allViewModes) {
        if (toString(mode) == text)
            return mode;
    }
    return std::nullopt;
}

}   // namespace tallowpin

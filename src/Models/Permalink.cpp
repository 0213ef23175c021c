/*
 * Appends the post id, as given, to the fixed status path.
 */
#include "Models/Permalink.h"

namespace tallowpin::Permalink {

QString forPost(const QString& id)
{
    return QLatin1StringView(webAddress) + QLatin1StringView("/i/status/") + id;
}

}   // namespace tallowpin::Permalink

/*
 * Divides by the unit and rounds to one decimal: 1999 gives "2.0K", not "1.9K".
 */
#include "Views/Components/CompactFormat.h"

namespace tallowpin {

QString compactFormatted(qint64 n)
{
    if (n < 1000)
        return QString::number(n);
    if (n < 1000000)
        return QString::asprintf("%.1fK", double(n) / 1000.0);
    return QString::asprintf("%.1fM", double(n) / 1000000.0);
}

}   // namespace tallowpin

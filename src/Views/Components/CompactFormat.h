#pragma once

#include <QString>

namespace tallowpin {

// A count for display: below 1000 the plain number (negative ones too), then one decimal with "K"
// up to 999,999 ("1.0K", "1000.0K") and "M" from a million on ("123.5M").
QString compactFormatted(qint64 n);

}   // namespace tallowpin

#pragma once

#include <QString>

namespace tallowpin {

// One topic tag of the library and the number of times it is used.
struct TagCount {
    QString tag;
    qint64 count = 0;

    bool operator==(const TagCount&) const = default;
};

}   // namespace tallowpin

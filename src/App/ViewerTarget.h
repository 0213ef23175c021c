#pragma once

#include <QString>

namespace tallowpin {

// One media item in the full-window viewer: a post and the position in its media list, from 0.
struct ViewerTarget {
    QString bookmarkId;
    int mediaIndex = 0;

    bool operator==(const ViewerTarget&) const = default;
};

}   // namespace tallowpin

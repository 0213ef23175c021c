#pragma once

#include <QImage>
#include <QSize>

namespace tallowpin {

// A downscaled image for the gallery: decoded at twice the asked size, shown at `pointSize`
// (the pixel size halved with integer division).
struct Thumbnail {
    QImage image;
    QSize pointSize;

    bool operator==(const Thumbnail&) const = default;
};

}   // namespace tallowpin

#pragma once

#include <QImage>
#include <QSize>

#include <optional>

class QIODevice;

namespace tallowpin {

// Reads a PNG straight to a smaller size, a row at a time: each decoded row is averaged into the
// scaled image (the area each scaled pixel covers, as a smooth downscale does) and dropped, so the
// full-size image is never built. It serves the kinds Qt's reader builds whole before scaling
// (palette, grey, 16-bit, fewer than 8 bits); Qt scales 8-bit colour as it reads already. Only
// non-interlaced files qualify (an interlaced one needs every pass before any row is complete):
// nothing for those, for a size that is not smaller, and for anything libpng cannot read, so that the
// caller can fall back to a whole decode.
class BandedPngReader {
public:
    // True when `head` (the first bytes of a file) is a PNG of those kinds whose rows are stored in order.
    static bool qualifies(const QByteArray& head);

    // The image scaled to `target`, read from the device's current position. With transparency the
    // result is ARGB32_Premultiplied, else RGB32; the file's ICC profile becomes its colour space.
    static std::optional<QImage> read(QIODevice& device, QSize target);
};

}   // namespace tallowpin

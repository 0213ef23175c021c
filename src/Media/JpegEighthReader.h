#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace tallowpin {

// Reads a progressive JPEG at an eighth of its size from the first coefficient of each 8 x 8 block
// alone, which is what libjpeg computes at that scale too. libjpeg keeps every coefficient of a
// progressive file in memory until its last scan (an 8000 x 8000 photo: about 180 MiB); this reader
// keeps one number a block and skips the scans that refine the rest.
//
// It takes 8-bit files with one (grey) or three (YCbCr) components and nothing else: for any other
// file, or one it cannot follow, it gives nothing and the caller decodes the usual way.
class JpegEighthReader {
public:
    // Files whose coefficients would take more than this are worth reading this way.
    static constexpr qint64 sparedCoefficientBytes = 96ll * 1024 * 1024;
    // True when a progressive file of this size is worth reading this way: libjpeg's own read is
    // exact, and takes little memory below it.
    static bool spares(QSize size);

    // True when `head` starts a progressive JPEG.
    static bool isProgressive(const QByteArray& head);

    // The image at ceil(width / 8) x ceil(height / 8): Grayscale8 for one component, RGB32 for three.
    static std::optional<QImage> read(const QByteArray& file);
};

}   // namespace tallowpin

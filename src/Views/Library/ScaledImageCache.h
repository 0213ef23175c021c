#pragma once

#include <QCache>
#include <QImage>
#include <QSizeF>

namespace tallowpin {

// Thumbnails already scaled to the device pixels they are drawn at, so a repaint while scrolling
// copies pixels instead of filtering a large image again. Bounded by the bytes it holds; main thread.
class ScaledImageCache {
public:
    explicit ScaledImageCache(qsizetype maxBytes = 48ll * 1024 * 1024);

    enum Corners { noCorners = 0, topCorners = 1, allCorners = 3 };

    // `image` scaled to fill `size` points at `devicePixelRatio` (cropped to the centre), carrying that
    // ratio, with the chosen corners rounded by `radius` points (transparent outside, antialiased),
    // ready to be drawn at a pixel-aligned point; null for a null image or an empty size. `quick`
    // scales without filtering (for frames that follow each other fast, such as a live resize).
    QImage filled(const QImage& image, QSizeF size, qreal devicePixelRatio, double radius = 0,
                  Corners corners = noCorners, bool quick = false);

    void clear() { images_.clear(); }
    qsizetype bytes() const { return qsizetype(images_.totalCost()) * 1024; }

    // `image` scaled without filtering to cover `pixels` and cropped to its centre, each pixel taking
    // the source pixel under its centre, in one pass; null for a format whose pixels are not
    // premultiplied 32-bit colours already (the general scaling serves those).
    static QImage nearestCovering(const QImage& image, QSize pixels);

private:
    QCache<QString, QImage> images_;   // cost in KiB
};

} // namespace tallowpin

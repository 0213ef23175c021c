#include "Views/Library/ScaledImageCache.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace tallowpin {
namespace {

// Every pixel a colour of its own, so a sample tells where it came from.
QImage numbered(QSize size, QImage::Format format)
{
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
    return image;
}

// Quick images take the source pixel under each pixel's centre of the image scaled to cover the
// box and cropped to its centre, whatever the ratio of the two; other formats take the general way.
TEST(ScaledImageCacheTests, QuickImagesSampleThePixelUnderEachCentre)
{
    struct Case {
        QSize source, box;
        QImage::Format format;
    };
    const Case cases[] = {
        {{400, 100}, {120, 90}, QImage::Format_RGB32},                   // wide: cropped at the sides
        {{100, 400}, {120, 90}, QImage::Format_RGB32},                   // tall: cropped top and bottom
        {{640, 480}, {339, 254}, QImage::Format_ARGB32_Premultiplied},
        {{10, 10}, {64, 48}, QImage::Format_RGB32},                      // enlarged
        {{700, 525}, {700, 525}, QImage::Format_RGB32},                  // the same size
    };
    for (const Case& c : cases) {
        const QImage source = numbered(c.source, c.format);
        const QImage quick = ScaledImageCache::nearestCovering(source, c.box);
        ASSERT_EQ(quick.size(), c.box) << c.source.width() << "x" << c.source.height();
        EXPECT_EQ(quick.format(), QImage::Format_ARGB32_Premultiplied);
        const QSize covering = c.source.scaled(c.box, Qt::KeepAspectRatioByExpanding);
        const double left = (covering.width() - c.box.width()) / 2;
        const double top = (covering.height() - c.box.height()) / 2;
        int wrong = 0;
        for (int y = 0; y < c.box.height(); ++y) {
            for (int x = 0; x < c.box.width(); ++x) {
                const int sx = int(std::floor((left + x + 0.5) * c.source.width() / covering.width()));
                const int sy = int(std::floor((top + y + 0.5) * c.source.height() / covering.height()));
                wrong += quick.pixel(x, y) != source.pixel(sx, sy) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << c.source.width() << "x" << c.source.height();
        // The cache hands out the same picture for quick frames.
        ScaledImageCache cache;
        EXPECT_EQ(cache.filled(source, QSizeF(c.box), 1.0, 0, ScaledImageCache::noCorners, true), quick);
    }
    // A format whose pixels are not premultiplied colours is scaled the general way.
    const QImage grey = numbered({200, 150}, QImage::Format_Grayscale8);
    EXPECT_TRUE(ScaledImageCache::nearestCovering(grey, {100, 75}).isNull());
    ScaledImageCache cache;
    EXPECT_EQ(cache.filled(grey, QSizeF(100, 75), 1.0, 0, ScaledImageCache::noCorners, true).size(), QSize(100, 75));
}

} // namespace
} // namespace tallowpin

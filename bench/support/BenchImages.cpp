/*
 * Fills an image pixel by pixel with three colour gradients plus noise from a fixed seed, so equal
 * sizes give identical images.
 */
#include "support/BenchImages.h"

#include <QRandomGenerator>

namespace tallowpin::bench {

QImage photoLikeImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24));
            // The mask wraps values past 255: 254 plus noise 23 becomes 21.
            line[x] = qRgb((x * 255 / width + noise) & 0xFF, (y * 255 / height + noise) & 0xFF,
                           ((x + y) * 255 / (width + height) + noise) & 0xFF);
        }
    }
    return image;
}

}   // namespace tallowpin::bench

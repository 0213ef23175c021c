#include "Views/Library/ScaledImageCache.h"

#include <cmath>

namespace tallowpin {

ScaledImageCache::ScaledImageCache(qsizetype maxBytes) : images_(qsizetype(maxBytes / 1024)) {}

QImage ScaledImageCache::filled(const QImage& image, QSizeF size, qreal devicePixelRatio)
{
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio)));
    if (image.isNull() || pixels.isEmpty())
        return QImage();
    const QString key = QString::number(image.cacheKey()) + QLatin1Char('@') + QString::number(pixels.width()) +
                        QLatin1Char('x') + QString::number(pixels.height());
    if (const QImage* hit = images_.object(key))
        return *hit;
    QImage scaled = image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (scaled.size() != pixels)
        scaled = scaled.copy((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2,
                             pixels.width(), pixels.height());
    scaled.setDevicePixelRatio(1);
    scaled = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qsizetype cost = std::max<qsizetype>(1, scaled.sizeInBytes() / 1024);
    images_.insert(key, new QImage(scaled), cost);
    return scaled;
}

} // namespace tallowpin

#include "Views/Library/ScaledImageCache.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallowpin {

QImage ScaledImageCache::nearestCovering(const QImage& image, QSize pixels)
{
    // Pixels of these formats are premultiplied colours already (RGB32 is opaque ARGB32), so each
    // one can be copied as it is; other formats take the general way.
    const QImage::Format format = image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return QImage();
    // The image scaled to cover the box (as Qt::KeepAspectRatioByExpanding sizes it), then its centre.
    const QSize covering = image.size().scaled(pixels, Qt::KeepAspectRatioByExpanding);
    if (covering.isEmpty() || covering.width() < pixels.width() || covering.height() < pixels.height())
        return QImage();
    const qint64 left = (covering.width() - pixels.width()) / 2;
    const qint64 top = (covering.height() - pixels.height()) / 2;
    const qint64 sourceWidth = image.width(), sourceHeight = image.height();
    // Each pixel takes the source pixel under its centre.
    std::vector<int> columns(std::size_t(pixels.width()));
    for (int x = 0; x < pixels.width(); ++x)
        columns[std::size_t(x)] = int(std::min(sourceWidth - 1, ((left + x) * 2 + 1) * sourceWidth / (2 * covering.width())));
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        const qint64 sy = std::min(sourceHeight - 1, ((top + y) * 2 + 1) * sourceHeight / (2 * covering.height()));
        const auto* from = reinterpret_cast<const QRgb*>(image.constScanLine(int(sy)));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            to[x] = from[columns[std::size_t(x)]];
    }
    return out;
}

ScaledImageCache::ScaledImageCache(qsizetype maxBytes) : images_(qsizetype(maxBytes / 1024)) {}

QImage ScaledImageCache::filled(const QImage& image, QSizeF size, qreal devicePixelRatio, double radius,
                                Corners corners, bool quick)
{
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio)));
    if (image.isNull() || pixels.isEmpty())
        return QImage();
    const QString key = QString::number(image.cacheKey()) + QLatin1Char('@') + QString::number(pixels.width()) +
                        QLatin1Char('x') + QString::number(pixels.height()) + QLatin1Char('r') +
                        QString::number(radius * devicePixelRatio, 'f', 1) + QLatin1Char('c') + QString::number(int(corners))
                        + (quick ? QStringLiteral("q") : QString());
    if (const QImage* hit = images_.object(key))
        return *hit;
    QImage scaled = quick ? nearestCovering(image, pixels) : QImage();
    if (scaled.isNull()) {
        scaled = image.scaled(pixels, Qt::KeepAspectRatioByExpanding,
                              quick ? Qt::FastTransformation : Qt::SmoothTransformation);
        if (scaled.size() != pixels)
            scaled = scaled.copy((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2,
                                 pixels.width(), pixels.height());
        scaled = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    scaled.setDevicePixelRatio(1);   // the mask below is in device pixels
    if (corners != noCorners && radius > 0) {
        // Clear what lies outside the rounded shape: the inverse of the shape, in device pixels.
        const double r = radius * devicePixelRatio;
        const QRectF box(0, 0, pixels.width(), pixels.height());
        // With the top corners only, the shape reaches below the box, so its lower corners fall outside.
        QPainterPath shape;
        shape.addRoundedRect(corners == allCorners ? box : box.adjusted(0, 0, 0, 2 * r), r, r);
        QPainterPath outside;
        outside.addRect(box);
        outside = outside.subtracted(shape);
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.fillPath(outside, Qt::black);
    }
    scaled.setDevicePixelRatio(devicePixelRatio);
    const qsizetype cost = std::max<qsizetype>(1, scaled.sizeInBytes() / 1024);
    images_.insert(key, new QImage(scaled), cost);
    return scaled;
}

} // namespace tallowpin

#include "Views/Library/ScaledImageCache.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tallowpin {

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
    QImage scaled = image.scaled(pixels, Qt::KeepAspectRatioByExpanding,
                                 quick ? Qt::FastTransformation : Qt::SmoothTransformation);
    if (scaled.size() != pixels)
        scaled = scaled.copy((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2,
                             pixels.width(), pixels.height());
    scaled = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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

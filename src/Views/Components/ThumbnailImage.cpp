/*
 * Holds the source of an image and paints whatever image the base class has at the moment. A new
 * source is stored first and then reload() is called, since currentRequest builds its answer from
 * the stored fields.
 */
#include "Views/Components/ThumbnailImage.h"

#include "Media/ThumbnailLoader.h"
#include "Views/Components/Painting.h"

#include <QPainter>

namespace tallowpin {

ThumbnailImage::ThumbnailImage(ThumbnailLoader& loader, QWidget* parent) : LoadedImageView(loader, parent) {}

ThumbnailLoader::Request ThumbnailImage::currentRequest() const
{
    // A remote image never replaces one already shown.
    return {localPath_, remoteURL_, maxPixel_, image().isNull()};
}

void ThumbnailImage::setSource(const QString& localPath, const QString& remoteURL, double maxPixel)
{
    // Setting the same source again does not start another load.
    if (localPath == localPath_ && remoteURL == remoteURL_ && maxPixel == maxPixel_)
        return;
    localPath_ = localPath;
    remoteURL_ = remoteURL;
    maxPixel_ = maxPixel;
    reload();
}

void ThumbnailImage::setAspectMode(Qt::AspectRatioMode mode)
{
    mode_ = mode;
    update();
}

QSize ThumbnailImage::sizeHint() const
{
    // Until a largest side is set, the hint is a square of 120. Fractions are dropped, so 96.5
    // gives 96.
    return QSize(int(maxPixel_ > 0 ? maxPixel_ : 120), int(maxPixel_ > 0 ? maxPixel_ : 120));
}

void ThumbnailImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint::paintThumbnail(painter, rect(), image(), mode_);
}

}   // namespace tallowpin

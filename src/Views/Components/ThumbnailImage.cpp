#include "Views/Components/ThumbnailImage.h"

#include "Views/Components/Painting.h"
#include "Views/Components/ThumbnailLoader.h"

#include <QPainter>

namespace tallowpin {

ThumbnailImage::ThumbnailImage(QWidget* parent) : ThumbnailImage(ThumbnailLoader::shared(), parent) {}

ThumbnailImage::ThumbnailImage(ThumbnailLoader& loader, QWidget* parent) : PaintedWidget(parent), loader_(loader)
{
    connect(&loader_, &ThumbnailLoader::loaded, this, [this](const QString& loadedKey) {
        if (loadedKey == key())
            request();
    });
}

QString ThumbnailImage::key() const
{
    return ThumbnailLoader::key(localPath_, remoteURL_);
}

void ThumbnailImage::setSource(const QString& localPath, const QString& remoteURL, double maxPixel)
{
    if (localPath == localPath_ && remoteURL == remoteURL_ && maxPixel == maxPixel_)
        return;
    localPath_ = localPath;
    remoteURL_ = remoteURL;
    maxPixel_ = maxPixel;
    if (isVisible())
        request();
}

void ThumbnailImage::setAspectMode(Qt::AspectRatioMode mode)
{
    mode_ = mode;
    update();
}

void ThumbnailImage::request()
{
    ThumbnailLoader::Request r{localPath_, remoteURL_, maxPixel_, image_.isNull()};
    const QImage found = loader_.image(r);
    if (!found.isNull()) {
        image_ = found;
        update();
    }
}

QSize ThumbnailImage::sizeHint() const
{
    return QSize(int(maxPixel_ > 0 ? maxPixel_ : 120), int(maxPixel_ > 0 ? maxPixel_ : 120));
}

void ThumbnailImage::showEvent(QShowEvent* event)
{
    PaintedWidget::showEvent(event);
    request();
}

void ThumbnailImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint::paintThumbnail(painter, rect(), image_, mode_);
}

} // namespace tallowpin

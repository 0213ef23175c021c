#pragma once

#include "Views/Components/LoadedImageView.h"

namespace tallowpin {

// A post's image filling the widget: the local file's thumbnail, else the remote image, else the
// placeholder (Paint::paintThumbnail). Loading goes through a ThumbnailLoader while the widget is
// shown; the image on screen stays until the one for a new source is ready, and a remote image
// never replaces one already shown.
class ThumbnailImage : public LoadedImageView {
    Q_OBJECT
public:
    ThumbnailImage(ThumbnailLoader& loader, QWidget* parent = nullptr);

    // An empty path or address means none. `maxPixel`: the largest side it is shown at, in points.
    void setSource(const QString& localPath, const QString& remoteURL, double maxPixel);
    // Stretch (the default), fit, or fill and clip.
    void setAspectMode(Qt::AspectRatioMode mode);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    ThumbnailLoader::Request currentRequest() const override;

private:
    QString localPath_;
    QString remoteURL_;
    double maxPixel_ = 0;
    Qt::AspectRatioMode mode_ = Qt::IgnoreAspectRatio;
};

}   // namespace tallowpin

#pragma once

#include "Views/Components/PaintedWidget.h"

#include <QImage>
#include <QMetaObject>

namespace tallowpin {

class ThumbnailLoader;

// A post's image filling the widget: the local file's thumbnail, else the remote image, else the
// placeholder (Paint::paintThumbnail). Loading goes through a ThumbnailLoader while the widget is
// shown; the image on screen stays until the one for a new source is ready, and a remote image
// never replaces one already shown.
class ThumbnailImage : public PaintedWidget {
    Q_OBJECT
public:
    explicit ThumbnailImage(QWidget* parent = nullptr);
    ThumbnailImage(ThumbnailLoader& loader, QWidget* parent = nullptr);

    // An empty path or address means none. `maxPixel`: the largest side it is shown at, in points.
    void setSource(const QString& localPath, const QString& remoteURL, double maxPixel);
    // Stretch (the default), fit, or fill and clip.
    void setAspectMode(Qt::AspectRatioMode mode);

    const QImage& image() const { return image_; }
    QString key() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void request();

    ThumbnailLoader& loader_;
    QString localPath_;
    QString remoteURL_;
    double maxPixel_ = 0;
    Qt::AspectRatioMode mode_ = Qt::IgnoreAspectRatio;
    QImage image_;
};

} // namespace tallowpin

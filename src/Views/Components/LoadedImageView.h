#pragma once

#include "Media/ThumbnailLoader.h"
#include "Views/Components/PaintedWidget.h"

#include <QImage>

namespace tallowpin {

// Base of the widgets that show an image from a ThumbnailLoader: they ask for it while shown and
// again whenever the loader reports their key; the image on screen stays until a new one is ready.
class LoadedImageView : public PaintedWidget {
    Q_OBJECT
public:
    explicit LoadedImageView(ThumbnailLoader& loader, QWidget* parent = nullptr);

    const QImage& image() const { return image_; }
    QString key() const { return ThumbnailLoader::key(currentRequest()); }

signals:
    // A new image is on screen.
    void imageChanged();

protected:
    // What the widget wants to show now.
    virtual ThumbnailLoader::Request currentRequest() const = 0;
    // Asks the loader (when shown); takes the image when it is ready.
    void reload();
    void clearImage() { image_ = QImage(); }
    void showEvent(QShowEvent* event) override;

    ThumbnailLoader& loader_;

private:
    QImage image_;
};

}   // namespace tallowpin

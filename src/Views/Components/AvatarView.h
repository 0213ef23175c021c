#pragma once

#include "Models/Author.h"
#include "Views/Components/PaintedWidget.h"

#include <QImage>

namespace tallowpin {

class ThumbnailLoader;

// An author's round picture of `size` points: the cached avatar file or the larger remote
// rendition, read through a ThumbnailLoader off the main thread, with the upper-cased initial
// shown meanwhile (and when there is no picture) (Paint::paintAvatar).
class AvatarView : public PaintedWidget {
    Q_OBJECT
public:
    explicit AvatarView(QWidget* parent = nullptr);
    AvatarView(ThumbnailLoader& loader, QWidget* parent = nullptr);

    void setAuthor(const Author& author, double size);
    const QImage& image() const { return image_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void request();

    ThumbnailLoader& loader_;
    Author author_;
    double size_ = 32;
    QString key_;
    QImage image_;
};

} // namespace tallowpin

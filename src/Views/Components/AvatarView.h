#pragma once

#include "Models/Author.h"
#include "Views/Components/LoadedImageView.h"

namespace tallowpin {

// An author's round picture of `size` points: the cached avatar file or the larger remote
// rendition, read through a ThumbnailLoader off the main thread, with the upper-cased initial
// shown meanwhile (and when there is no picture) (Paint::paintAvatar).
class AvatarView : public LoadedImageView {
    Q_OBJECT
public:
    AvatarView(ThumbnailLoader& loader, QWidget* parent = nullptr);

    void setAuthor(const Author& author, double size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    ThumbnailLoader::Request currentRequest() const override;

private:
    Author author_;
    double size_ = 32;
};

}   // namespace tallowpin

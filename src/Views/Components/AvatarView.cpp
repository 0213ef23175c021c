/*
 * Shows one author's picture in a fixed square: setAuthor stores the author and size, drops the
 * old image and starts a reload, and painting passes on whatever image is there.
 */
#include "Views/Components/AvatarView.h"

#include "Media/ThumbnailLoader.h"
#include "Views/Components/Painting.h"

#include <QPainter>

#include <cmath>

namespace tallowpin {

AvatarView::AvatarView(ThumbnailLoader& loader, QWidget* parent) : LoadedImageView(loader, parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ThumbnailLoader::Request AvatarView::currentRequest() const
{
    return loader_.avatarRequest(author_, size_);
}

void AvatarView::setAuthor(const Author& author, double size)
{
    if (author == author_ && size == size_)
        return;
    // Taken before size_ is overwritten; the geometry needs an update only when the side changes.
    const bool sameSize = size == size_;
    author_ = author;
    size_ = size;
    clearImage();   // another author's picture never stands in
    if (!sameSize)
        updateGeometry();
    // currentRequest() reads author_ and size_, so both must be stored by now.
    reload();
    update();
}

QSize AvatarView::sizeHint() const
{
    // Rounded up so that a fractional size still fits: 32.5 gives 33.
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

void AvatarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint::paintAvatar(painter, QRectF(0, 0, size_, size_), image(), Paint::avatarName(author_));
}

}   // namespace tallowpin

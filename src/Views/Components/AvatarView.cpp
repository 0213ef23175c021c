#include "Views/Components/AvatarView.h"

#include "Views/Components/Painting.h"
#include "Views/Components/ThumbnailLoader.h"

#include <QPainter>

#include <cmath>

namespace tallowpin {

AvatarView::AvatarView(QWidget* parent) : AvatarView(ThumbnailLoader::shared(), parent) {}

AvatarView::AvatarView(ThumbnailLoader& loader, QWidget* parent) : PaintedWidget(parent), loader_(loader)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&loader_, &ThumbnailLoader::loaded, this, [this](const QString& loadedKey) {
        if (loadedKey == key_)
            request();
    });
}

void AvatarView::setAuthor(const Author& author, double size)
{
    if (author == author_ && size == size_)
        return;
    const bool sameSize = size == size_;
    author_ = author;
    size_ = size;
    const ThumbnailLoader::Request r = loader_.avatarRequest(author_, size_);
    key_ = ThumbnailLoader::key(r);
    image_ = QImage();   // another author's picture never stands in
    if (!sameSize)
        updateGeometry();
    if (isVisible())
        request();
    update();
}

void AvatarView::request()
{
    const ThumbnailLoader::Request r = loader_.avatarRequest(author_, size_);
    if (r.localPath.isEmpty() && r.remoteURL.isEmpty())
        return;
    const QImage found = loader_.image(r);
    if (!found.isNull()) {
        image_ = found;
        update();
    }
}

QSize AvatarView::sizeHint() const
{
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

void AvatarView::showEvent(QShowEvent* event)
{
    PaintedWidget::showEvent(event);
    request();
}

void AvatarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint::paintAvatar(painter, QRectF(0, 0, size_, size_), image_, author_.name);
}

} // namespace tallowpin

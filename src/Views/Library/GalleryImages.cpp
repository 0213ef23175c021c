#include "Views/Library/GalleryImages.h"

#include "Views/Library/BookmarkCardDelegate.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/CardGeometry.h"
#include "Views/Library/GalleryView.h"

#include <algorithm>

namespace tallowpin {

namespace {

constexpr int widthSettleMs = 200;

}   // namespace

GalleryImages::GalleryImages(GalleryView& view)
    : view_(view), model_(*view.bookmarkModel()), delegate_(*view.cardDelegate())
{
    delegate_.setMediaPreparedHandler([this] { takeScaledImages(); });
    widthSettled_.setSingleShot(true);
    widthSettled_.setInterval(widthSettleMs);
    widthChanged_.setSingleShot(true);
    widthChanged_.setInterval(widthSettleMs);
    connect(&widthSettled_, &QTimer::timeout, this, [this] {
        delegate_.setQuickImages(false);
        // The width has stayed: the cards' images are asked for at this width (and the gallery
        // measures the cards just below the screen too).
        widthMoving_ = false;
        const double cardWidth = view_.cardWidth();
        if (imageWidths_[0] != cardWidth)
            imageWidths_ = {cardWidth, imageWidths_[0]};
        emit settled();
    });
}

GalleryImages::~GalleryImages()
{
    delegate_.setMediaPreparedHandler(nullptr);
}

void GalleryImages::forgetRows()
{
    awaitingScaled_.clear();
}

void GalleryImages::paintBegins(bool wholeViewport)
{
    // While the width moves (a width that followed another), the images of this frame's size are not
    // worth keeping. A single new width keeps them: a scroll that starts right after it would
    // otherwise scale every card on the screen again in the frame the width settles.
    delegate_.setWidthMoving(widthMoving_ && widthChanged_.isActive());
    // A paint of the whole viewport draws every card on the screen: what cards off it drew is gone
    // (and forgetting is always safe: a card not known is repainted when an image arrives).
    if (wholeViewport || drawnImages_.size() > 4096)
        drawnImages_.clear();
}

GalleryImages::CardImages GalleryImages::paintedImages(int row, bool whole)
{
    CardImages images;
    images.thumbnail = cardImage(row);
    images.avatar = model_.avatar(row, CardGeometry::avatarSize);
    // A card painted only in part keeps what it showed elsewhere: it is known to show these
    // images only when they are the ones it drew before.
    const DrawnImages drawn{images.thumbnail.cacheKey(), images.avatar.cacheKey()};
    if (whole)
        drawnImages_.insert(row, drawn);
    else if (const auto before = drawnImages_.constFind(row); before != drawnImages_.cend() && *before != drawn)
        drawnImages_.erase(before);
    return images;
}

void GalleryImages::imageArrived(int row)
{
    if (!showsOtherImages(row))
        return;
    if (scalesImageFirst(row))
        awaitingScaled_.push_back(row);
    else
        emit cardChanged(row);
}

bool GalleryImages::showsOtherImages(int row) const
{
    const auto drawn = drawnImages_.constFind(row);
    return drawn == drawnImages_.cend()
        || *drawn
        != DrawnImages{cardImage(row, false).cacheKey(),
                       model_.decodedAvatar(row, CardGeometry::avatarSize).cacheKey()};
}

bool GalleryImages::scalesImageFirst(int row) const
{
    // In a fast scroll an image that arrives for a card on the screen is scaled to its quick copy on
    // another thread, as the ones ahead are (requestAhead()), and the card is repainted once it
    // is back instead of scaling it in the paint. While the width changes the sizes are gone by the
    // next frame: those frames scale their images themselves.
    if (!delegate_.quickImages() || widthChanged_.isActive() || widthMoving_)
        return false;
    const Bookmark& post = model_.bookmark(row);
    return !post.media.isEmpty()
        && delegate_.scaleMediaAhead(post, cardImage(row, false), view_.cardWidth(),
                                     view_.viewport()->devicePixelRatioF());
}

void GalleryImages::takeScaledImages()
{
    if (awaitingScaled_.empty())
        return;
    const qreal ratio = view_.viewport()->devicePixelRatioF();
    const double cardWidth = view_.cardWidth();
    const auto back = [&](int row) {
        if (row >= model_.rowCount())
            return true;
        if (delegate_.mediaOnItsWay(model_.bookmark(row), cardImage(row, false), cardWidth, ratio))
            return false;
        if (showsOtherImages(row))
            emit cardChanged(row);
        return true;
    };
    awaitingScaled_.erase(std::remove_if(awaitingScaled_.begin(), awaitingScaled_.end(), back), awaitingScaled_.end());
}

void GalleryImages::widthChanges()
{
    widthChanged_.start();
    followQuickly();
    widthMoving_ = delegate_.quickImages();
}

void GalleryImages::setSettleInterval(std::chrono::milliseconds interval)
{
    widthSettled_.setInterval(interval);
    widthChanged_.setInterval(interval);
}

void GalleryImages::widthStartsMoving()
{
    // As if a new width had just been taken: the next one follows it.
    widthSettled_.start();
}

void GalleryImages::followQuickly()
{
    // Only a change that follows another soon after is drawn with quick images: a single new width
    // (the window shown, a side column toggled without motion) or a single wheel step shows them
    // filtered.
    if (widthSettled_.isActive())
        delegate_.setQuickImages(true);
    widthSettled_.start();
}

void GalleryImages::requestAhead(int dy)
{
    // The images of the cards the scroll is heading to start loading two screens before they show:
    // a fast scroll crosses a screen in three frames, less than decoding a screen of images takes.
    // In a fast scroll, those already decoded there and on the screen get their quick images on other
    // threads, so a card coming in draws its image without scaling it here. While the width changes,
    // the sizes would be gone before the cards show: those frames scale their images themselves.
    const double top = view_.verticalOffset();
    const double height = view_.viewport()->height();
    const double from = dy < 0 ? top : top - 2 * height;
    const double to = dy < 0 ? top + 3 * height : top + height;
    const qreal ratio = view_.viewport()->devicePixelRatioF();
    const double cardWidth = view_.cardWidth();
    const bool prepare = delegate_.quickImages() && !widthChanged_.isActive();
    // Nearest first across the columns (the threads take the requests in that order): by the top
    // going down, by the bottom going up.
    ahead_.clear();
    view_.forEachRowIn(from, to, [&](int row) {
        if (!model_.bookmark(row).media.isEmpty())
            ahead_.push_back(
                {dy < 0 ? view_.cardTop(row) : -(view_.cardTop(row) + view_.placedRect(row).height()), row});
    });
    std::sort(ahead_.begin(), ahead_.end());
    for (const auto& [distance, row] : ahead_) {
        const Bookmark& post = model_.bookmark(row);
        const QImage thumbnail = model_.thumbnail(row, CardGeometry::thumbnailPoints(post, cardWidth));
        if (!thumbnail.isNull() && prepare)
            delegate_.prepareMedia(post, thumbnail, cardWidth, ratio);
    }
}

QImage GalleryImages::cardImage(int row, bool load) const
{
    const Bookmark& post = model_.bookmark(row);
    // The image is decoded at the size the card shows it, not larger. The sizes a moving width
    // passes through are gone by the next frame, and each would arrive only after its frame, to
    // draw the card once more: they are not asked for while the card has an image at hand.
    const double points = CardGeometry::thumbnailPoints(post, view_.cardWidth());
    QImage image = widthMoving_ || !load ? model_.decodedThumbnail(row, points) : model_.thumbnail(row, points);
    // Until the image of its size is there, a card shows the one of the width that stayed last (or
    // of the one before).
    for (const double width : imageWidths_) {
        if (!image.isNull())
            return image;
        const double before = CardGeometry::thumbnailPoints(post, width);
        if (before > 0 && before != points)
            image = model_.decodedThumbnail(row, before);
    }
    if (image.isNull() && widthMoving_ && load)
        image = model_.thumbnail(row, points);
    return image;
}

}   // namespace tallowpin

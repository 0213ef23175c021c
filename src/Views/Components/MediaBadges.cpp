/*
 * Shows a bookmark's badges by handing both measuring and drawing to Paint, so the size hint
 * matches what is painted.
 */
#include "Views/Components/MediaBadges.h"

#include "Views/Components/Painting.h"

#include <QPainter>

#include <cmath>

namespace tallowpin {

MediaBadges::MediaBadges(const Bookmark& bookmark, QWidget* parent) : PaintedWidget(parent), bookmark_(bookmark)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MediaBadges::setBookmark(const Bookmark& bookmark)
{
    bookmark_ = bookmark;
    // The fixed size policy follows sizeHint(), so the layout must ask for it again.
    updateGeometry();
    update();
}

QSize MediaBadges::sizeHint() const
{
    return pixelSize(Paint::mediaBadgesSize(bookmark_));
}

void MediaBadges::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint::paintMediaBadges(painter, QPointF(0, 0), bookmark_);
}

}   // namespace tallowpin

#pragma once

#include "Models/Bookmark.h"
#include "Views/Components/PaintedWidget.h"

namespace tallowpin {

// The badges over a card's media: "1/N" for several items, "Video" for a video or GIF
// (Paint::paintMediaBadges). Empty, and of no size, for a post with neither.
class MediaBadges : public PaintedWidget {
    Q_OBJECT
public:
    explicit MediaBadges(const Bookmark& bookmark = {}, QWidget* parent = nullptr);

    void setBookmark(const Bookmark& bookmark);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bookmark bookmark_;
};

}   // namespace tallowpin

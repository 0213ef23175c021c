/*
 * Lets Paint both measure and draw the chip from the same tag, so the widget's size matches what
 * it draws.
 */
#include "Views/Components/TagChip.h"

#include "Views/Components/Painting.h"

#include <QPainter>

#include <cmath>

namespace tallowpin {

TagChip::TagChip(const QString& tag, QWidget* parent) : PaintedWidget(parent), tag_(tag)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TagChip::setTag(const QString& tag)
{
    if (tag == tag_)
        return;
    tag_ = tag;
    // The size hint is computed from the tag, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize TagChip::sizeHint() const
{
    return pixelSize(Paint::tagChipSize(tag_));
}

void TagChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint::paintTagChip(painter, QPointF(0, 0), tag_);
}

} // namespace tallowpin

/*
 * Draws a category's capsule with the shared painter and takes its size from the matching
 * measuring function, both fed the same category and compact flag.
 */
#include "Views/Components/CategoryChip.h"

#include "Views/Components/Painting.h"

#include <QPainter>

#include <cmath>

namespace tallowpin {

CategoryChip::CategoryChip(const Category& category, bool compact, QWidget* parent)
    : PaintedWidget(parent), category_(category), compact_(compact)
{
    // Under a fixed policy layouts hold the chip at sizeHint(), so a setter that alters the
    // content must also call updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CategoryChip::setCategory(const Category& category)
{
    if (category == category_)
        return;
    category_ = category;
    updateGeometry();
    update();
}

void CategoryChip::setCompact(bool compact)
{
    if (compact == compact_)
        return;
    compact_ = compact;
    updateGeometry();
    update();
}

QSize CategoryChip::sizeHint() const
{
    return pixelSize(Paint::categoryChipSize(category_, compact_));
}

void CategoryChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint::paintCategoryChip(painter, QPointF(0, 0), category_, compact_, width());
}

} // namespace tallowpin

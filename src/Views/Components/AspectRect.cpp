/*
 * Both functions start from the full width, take the height from the ratio and fall back to the
 * full height when that misses their goal.
 */
#include "Views/Components/AspectRect.h"

namespace tallowpin::AspectRect {

QRectF fitted(const QRectF& area, double ratio)
{
    // Written as a negated test so that a NaN ratio is turned away too.
    if (area.isEmpty() || !(ratio > 0))
        return {};
    QSizeF size(area.width(), area.width() / ratio);
    // A 200 by 100 area at ratio 1 first gives 200 by 200, too tall, and so ends as 100 by 100.
    if (size.height() > area.height())
        size = QSizeF(area.height() * ratio, area.height());
    QRectF rect(QPointF(), size);
    rect.moveCenter(area.center());
    return rect;
}

QRectF covering(const QRectF& area, double ratio)
{
    if (area.isEmpty() || !(ratio > 0))
        return {};
    QSizeF size(area.width(), area.width() / ratio);
    if (size.height() < area.height())
        size = QSizeF(area.height() * ratio, area.height());
    QRectF rect(QPointF(), size);
    rect.moveCenter(area.center());
    return rect;
}

}   // namespace tallowpin::AspectRect

#pragma once

#include <QRectF>

// Rectangles of a width-over-height ratio placed in an area: a picture fitted into its frame or
// covering it.
namespace tallowpin::AspectRect {

// The largest rectangle of that ratio inside `area`, centred.
QRectF fitted(const QRectF& area, double ratio);
// The smallest rectangle of that ratio that covers `area`, centred (it may reach beyond it).
QRectF covering(const QRectF& area, double ratio);

}   // namespace tallowpin::AspectRect

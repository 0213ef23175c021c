/*
 * Sets items from left to right and wraps them into rows. flowPositions() holds the whole
 * algorithm on plain sizes; heightForWidth(), sizeHint() and setGeometry() feed it from
 * itemSizes(), so the height reported for a width matches the rows later laid out in it. The
 * layout owns its items until takeAt() hands them out, and adding or taking one invalidates the
 * cached layout.
 */
#include "Views/Components/FlowLayout.h"

#include <QWidget>

#include <cmath>

namespace tallowpin {

// Sizes 40x20, 50x30 and 30x20 at width 100 and spacing 10: the first two sit at x 0 and 50 and
// just fit, the third wraps to (0, 40), and the size is 100x60.
FlowPlacement flowPositions(const QList<QSizeF>& sizes, std::optional<double> width, double spacing)
{
    FlowPlacement placement;
    placement.positions.reserve(sizes.size());
    const double available = width.value_or(std::numeric_limits<double>::infinity());
    double x = 0, y = 0, rowHeight = 0;
    for (const QSizeF& size : sizes) {
        // The test x > 0 lets an item wider than the whole row stay in an empty row instead of
        // leaving a blank one above it.
        if (x + size.width() > available && x > 0) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        placement.positions.append(QPointF(x, y));
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    // Without a width, x is the end of the single row and still includes the spacing after the
    // last item; sizeHint() takes it off.
    placement.size = QSizeF(width ? *width : x, y + rowHeight);
    return placement;
}

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

QList<QSizeF> FlowLayout::itemSizes() const
{
    QList<QSizeF> sizes;
    sizes.reserve(items_.size());
    // Empty items, such as hidden widgets, get a zero size rather than being skipped, so that
    // indexes keep matching items_ in setGeometry().
    for (QLayoutItem* item : items_)
        sizes.append(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const double inner = std::max(0, width - m.left() - m.right());
    return int(std::ceil(flowPositions(itemSizes(), inner, spacing_).size.height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QSizeF one = flowPositions(itemSizes(), std::nullopt, spacing_).size;
    const double width = items_.isEmpty() ? 0 : one.width() - spacing_;   // no trailing gap for a hint
    return QSize(int(std::ceil(width)) + m.left() + m.right(), int(std::ceil(one.height())) + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // The largest single item decides, since at the narrowest each row holds just one.
    QSize size;
    for (QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    // The base class records the rectangle that geometry() reports.
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QSizeF> sizes = itemSizes();
    const FlowPlacement placement = flowPositions(sizes, double(inner.width()), spacing_);
    for (int i = 0; i < items_.size(); ++i) {
        const QPointF at = placement.positions[i];
        // Positions count from the corner inside the margins, so that corner is added to each.
        items_[i]->setGeometry(QRect(QPoint(inner.x() + int(std::lround(at.x())), inner.y() + int(std::lround(at.y()))),
                                     sizes[i].toSize()));
    }
}

}   // namespace tallowpin

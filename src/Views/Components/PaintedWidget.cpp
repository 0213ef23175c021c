/*
 * Gives painted widgets their shared palette handling and size rounding.
 */
#include "Views/Components/PaintedWidget.h"

#include <QEvent>

#include <cmath>

namespace tallowpin {

QSize PaintedWidget::pixelSize(const QSizeF& size)
{
    // Rounding up avoids clipping: 20.2 by 10 becomes 21 by 10.
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void PaintedWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

}   // namespace tallowpin

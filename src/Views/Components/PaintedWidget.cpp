#include "Views/Components/PaintedWidget.h"

#include <QEvent>

namespace tallowpin {

void PaintedWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace tallowpin

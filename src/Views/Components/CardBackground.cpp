/*
 * Hands the widget's whole rectangle and a selected flag to the shared card painter; a change of
 * the flag schedules a repaint.
 */
#include "Views/Components/CardBackground.h"

#include "Views/Components/Painting.h"

#include <QPainter>

namespace tallowpin {

CardBackground::CardBackground(QWidget* parent) : PaintedWidget(parent) {}

void CardBackground::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

void CardBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint::paintCardBackground(painter, rect(), selected_);
}

}   // namespace tallowpin

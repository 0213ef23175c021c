#pragma once

#include <QFont>
#include <QString>

namespace tallowpin {

// The interface font at a size in points, where one point is one logical pixel (as at 96 dpi), so
// 12.5 points draw 12.5 logical pixels high on every screen. The family is DejaVu Sans, whose
// digits all have one width, so counts line up.
QFont uiFont(double points, QFont::Weight weight = QFont::Normal);

// The family uiFont uses.
QString uiFontFamily();

// Makes uiFont(13) the application's default font; called once at start-up.
void installApplicationFont();

}   // namespace tallowpin

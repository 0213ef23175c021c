#include "Views/UiFont.h"

#include <QGuiApplication>

namespace tallowpin {

QString uiFontFamily()
{
    return QStringLiteral("DejaVu Sans");
}

QFont uiFont(double points, QFont::Weight weight)
{
    QFont font(uiFontFamily());
    // Qt draws a point as dpi / 72 pixels; at the reference 96 dpi a logical pixel is 0.75 points.
    font.setPointSizeF(points * 0.75);
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void installApplicationFont()
{
    QGuiApplication::setFont(uiFont(13));
}

} // namespace tallowpin

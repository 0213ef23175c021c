#include "Views/UiFont.h"

#include <QGuiApplication>

namespace tallowpin {

QString uiFontFamily()
{
    return QStringLiteral("DejaVu Sans");
}

namespace {

// The family for Chinese, Japanese and Korean text.
QString cjkFontFamily()
{
    return QStringLiteral("Noto Sans CJK JP");
}

}   // namespace

QFont uiFont(double points, QFont::Weight weight)
{
    QFont font(uiFontFamily());
    // Text in Chinese, Japanese or Korean comes from Noto Sans CJK at the same weight, its regular face
    // for regular text, rather than from whatever face the system's fallback offers first.
    font.setFamilies({uiFontFamily(), cjkFontFamily()});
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

}   // namespace tallowpin

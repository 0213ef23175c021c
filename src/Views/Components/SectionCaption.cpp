/*
 * Turns a caption's Look into the font, text and opacity handed to ThemedLabel once, at
 * construction.
 */
#include "Views/Components/SectionCaption.h"

#include "Views/UiFont.h"

namespace tallowpin {

SectionCaption::Look SectionCaption::Look::sheet()
{
    Look look;
    look.points = 9.5;
    look.upperCase = false;
    return look;
}

SectionCaption::Look SectionCaption::Look::details()
{
    return Look{};
}

SectionCaption::Look SectionCaption::Look::sidebar()
{
    Look look;
    look.tracking = 0.7;
    return look;
}

QFont SectionCaption::font(const Look& look)
{
    QFont font = uiFont(look.points, QFont::DemiBold);
    // Absolute spacing adds a fixed amount after each letter, rather than a percentage of its
    // width.
    font.setLetterSpacing(QFont::AbsoluteSpacing, look.tracking);
    return font;
}

// Static, so the shown form can be had without a caption.
QString SectionCaption::shownText(const QString& text, const Look& look)
{
    return look.upperCase ? text.toUpper() : text;
}

SectionCaption::SectionCaption(const QString& text, const Look& look, QWidget* parent)
    : ThemedLabel(shownText(text, look), font(look), Theme::textSecondary(), look.opacity, parent)
{}

}   // namespace tallowpin

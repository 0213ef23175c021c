/*
 * Supplies the palette for an appearance setting and tells dark palettes from light ones. The
 * light one is asked of the Fusion style, the dark one is filled in colour by colour, and the
 * system setting hands back the palette the caller passed in. Nothing is kept between calls: each
 * builds its result anew.
 */
#include "Desktop/AppearancePalette.h"

#include <QColor>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace tallowpin {

QPalette AppearancePalette::light()
{
    // The factory gives the style to its caller, so it is deleted on return; the palette is
    // returned by value and outlives it.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    if (fusion)
        return fusion->standardPalette();
    // Fusion is built into Qt, so this is only a guard.
    QPalette palette(QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    return palette;
}

QPalette AppearancePalette::dark()
{
    const QColor window(0x2d, 0x2d, 0x30);
    const QColor base(0x1f, 0x1f, 0x22);
    const QColor alternateBase(0x29, 0x29, 0x2c);
    const QColor button(0x37, 0x37, 0x3b);
    const QColor text(0xe8, 0xe8, 0xea);
    const QColor disabledText(0x7c, 0x7c, 0x82);
    const QColor highlight(0x2f, 0x6f, 0xd6);

    QPalette palette;
    // Colours are held per group, so each role is set three times.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, disabled ? disabledText : text);
        // A disabled field takes the window's colour and so blends into it, while an enabled one
        // is darker than the window.
        palette.setColor(group, QPalette::Base, disabled ? window : base);
        palette.setColor(group, QPalette::AlternateBase, alternateBase);
        palette.setColor(group, QPalette::ToolTipBase, QColor(0x3c, 0x3c, 0x41));
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::PlaceholderText, QColor(0x8c, 0x8c, 0x93));
        palette.setColor(group, QPalette::Text, disabled ? disabledText : text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, disabled ? disabledText : text);
        palette.setColor(group, QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
        palette.setColor(group, QPalette::Light, QColor(0x4a, 0x4a, 0x50));
        palette.setColor(group, QPalette::Midlight, QColor(0x3e, 0x3e, 0x44));
        palette.setColor(group, QPalette::Mid, QColor(0x26, 0x26, 0x29));
        palette.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x1a));
        palette.setColor(group, QPalette::Shadow, QColor(0x05, 0x05, 0x06));
        palette.setColor(group, QPalette::Highlight, disabled ? QColor(0x4a, 0x4a, 0x50) : highlight);
        palette.setColor(group, QPalette::HighlightedText, disabled ? disabledText : QColor(Qt::white));
        palette.setColor(group, QPalette::Link, QColor(0x6e, 0xa8, 0xfe));
        palette.setColor(group, QPalette::LinkVisited, QColor(0xb3, 0x9d, 0xdb));
    }
    return palette;
}

QPalette AppearancePalette::forSetting(AppearanceSetting setting, const QPalette& desktop)
{
    switch (setting) {
    case AppearanceSetting::light:
        return light();
    case AppearanceSetting::dark:
        return dark();
    case AppearanceSetting::system:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumeration.
        break;
    }
    return desktop;
}

bool AppearancePalette::isDark(const QPalette& palette)
{
    // Only the relation of the two counts, not a fixed threshold. For dark() the window's
    // lightness is about 0.18 and the text's about 0.91, so the answer is true; equal values count
    // as light.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF()
        < palette.color(QPalette::Active, QPalette::WindowText).lightnessF();
}

}   // namespace tallowpin

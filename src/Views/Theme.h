#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace tallowpin {

// A colour with one value for the light and one for the dark appearance. It is resolved each time
// it is drawn, against the palette being drawn with, so widgets already on screen follow a switch
// of appearance without being rebuilt (they only repaint).
struct DynamicColor {
    QColor light;
    QColor dark;

    QColor resolve(bool dark) const { return dark ? this->dark : light; }
    QColor resolve(const QPalette& palette) const;
    // Against the application's palette.
    QColor resolve() const;
};

// The palette every window shares. Each colour is built once and resolved at paint time.
namespace Theme {

const DynamicColor& background();     // window, sidebar, header and gallery
const DynamicColor& card();           // cards, panels and sheets
const DynamicColor& cardSecondary();  // placeholders, avatar initials, inner panels and fields
const DynamicColor& border();         // hairlines, borders and dividers
const DynamicColor& textPrimary();
const DynamicColor& textSecondary();  // secondary text, icons and captions
const DynamicColor& accent();         // selection and emphasis; the same in both appearances
const DynamicColor& pillSelected();   // the selected capsule of a pill picker
const DynamicColor& pillTrack();      // the pill picker's track, tag chips, subtle fills
const DynamicColor& hover();          // a row under the pointer
const DynamicColor& buttonFill();     // prominent buttons
const DynamicColor& buttonText();     // labels of prominent buttons
const DynamicColor& sidebarSelected();

// Whether the application draws with a dark palette now.
bool isDark();

// Fixed colours, the same in both appearances.
inline constexpr QRgb unfiledGrey = 0x9CA3AF;      // unfiled posts and unreadable colours
inline constexpr QRgb boardPurple = 0x8B5CF6;
inline constexpr QRgb runningGreen = 0x10B981;
inline constexpr QRgb stoppedRed = 0xEF4444;
inline constexpr QRgb deleteRed = 0xF87171;

} // namespace Theme

// A colour stored as text ("#4F46E5"): white space trimmed, every "#" removed, then a hexadecimal
// number read from the start ("0x" allowed, stopping at the first non-digit; more than 16 digits
// saturate). Bits 16-23 are red, 8-15 green, 0-7 blue; higher bits are ignored. Text without
// leading digits gives the neutral grey 0x9CA3AF. Never fails; opacity is always 1.
QColor hexColor(const QString& text);

// A colour at the given opacity (multiplied into its own).
QColor withOpacity(const QColor& color, double opacity);

} // namespace tallowpin

#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QPainter;
class QWidget;

namespace tallowpin {

// A colour with one value for the light and one for the dark appearance. It is resolved each time
// it is drawn, against the palette of the widget that paints, so widgets already on screen follow a
// switch of appearance without being rebuilt (they only repaint), and a part of a window that keeps
// a dark palette of its own (the media viewer) draws every shared component dark.
struct DynamicColor {
    QColor light;
    QColor dark;

    QColor resolve(bool dark) const { return dark ? this->dark : light; }
    QColor resolve(const QPalette& palette) const;
    // Against the widget's palette; against the application's without a widget.
    QColor resolve(const QWidget* widget) const;
    // Against the palette of the widget the painter draws on; the application's when it draws
    // on an image or a pixmap.
    QColor resolve(const QPainter& painter) const;
    // Against the application's palette, for what is drawn outside any widget.
    QColor resolve() const;
};

// The palette every window shares. Each colour is built once and resolved at paint time.
namespace Theme {

const DynamicColor& background();      // window, sidebar, header and gallery
const DynamicColor& card();            // cards, panels and sheets
const DynamicColor& cardSecondary();   // placeholders, avatar initials, inner panels and fields
const DynamicColor& border();          // hairlines, borders and dividers
const DynamicColor& textPrimary();
const DynamicColor& textSecondary();   // secondary text, icons and captions
const DynamicColor& accent();          // selection and emphasis; the same in both appearances
const DynamicColor& pillSelected();    // the selected capsule of a pill picker
const DynamicColor& pillTrack();       // the pill picker's track, tag chips, subtle fills
const DynamicColor& hover();           // a row under the pointer
const DynamicColor& buttonFill();      // prominent buttons
const DynamicColor& buttonText();      // labels of prominent buttons
const DynamicColor& sidebarSelected();
// The edge of a control (a check box, a switch, a text field, a pop-up, a chip that can be pressed):
// at least 3:1 against every surface of its appearance, where border() is only a hairline.
const DynamicColor& controlEdge();

// Whether the application draws with a dark palette now.
bool isDark();
// Whether the widget draws with a dark palette (its own, or the one it inherits).
bool isDark(const QWidget* widget);
// Whether the widget the painter draws on does; the application's palette for images and pixmaps.
bool isDark(const QPainter& painter);

// Fixed colours, the same in both appearances.
inline constexpr QRgb unfiledGrey = 0x9CA3AF;   // unfiled posts and unreadable colours
inline constexpr QRgb boardPurple = 0x8B5CF6;
inline constexpr QRgb runningGreen = 0x10B981;
inline constexpr QRgb stoppedRed = 0xEF4444;
inline constexpr QRgb deleteRed = 0xF87171;

}   // namespace Theme

// A colour stored as text ("#4F46E5"): white space trimmed, every "#" removed, then a hexadecimal
// number read from the start ("0x" allowed, stopping at the first non-digit; more than 16 digits
// saturate). Bits 16-23 are red, 8-15 green, 0-7 blue; higher bits are ignored. Text without
// leading digits gives the neutral grey 0x9CA3AF. Never fails; opacity is always 1.
QColor hexColor(const QString& text);

// A colour at the given opacity (multiplied into its own).
QColor withOpacity(const QColor& color, double opacity);

// `over` drawn on the opaque `under`.
QColor composedOver(const QColor& over, const QColor& under);

// The contrast ratio of two opaque colours by their relative luminance, from 1 (the same) to 21
// (black on white): (lighter + 0.05) / (darker + 0.05).
double contrastRatio(const QColor& a, const QColor& b);

// `ink` (a category's colour, say) made dark or light enough to read at `ratio` on `surface`: its hue
// kept and its lightness moved away from the surface's, only as far as needed. Opaque.
QColor legibleInk(const QColor& ink, const QColor& surface, double ratio = 4.5);

}   // namespace tallowpin

/*
 * Holds the colours of the interface and the arithmetic that derives others from them. A themed
 * colour is a pair, and the resolve() overloads differ only in where they learn whether the
 * appearance is dark: a palette, a widget, a painter or the application. The free functions below
 * parse hexadecimal colours, blend them and measure contrast. chipInk() joins these steps: it
 * tints a panel with the chip's colour, then shifts the ink until it reads on the result.
 */
#include "Views/Theme.h"
#include "Views/ThemeInk.h"

#include "Desktop/AppearancePalette.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tallowpin {

namespace {

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

QColor grey(double white, double opacity)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(opacity));
}

const QColor white = rgb(1, 1, 1);

}   // namespace

QColor DynamicColor::resolve(const QPalette& palette) const
{
    return resolve(AppearancePalette::isDark(palette));
}

QColor DynamicColor::resolve(const QWidget* widget) const
{
    return resolve(Theme::isDark(widget));
}

QColor DynamicColor::resolve() const
{
    return resolve(Theme::isDark());
}

QColor DynamicColor::resolve(const QPainter& painter) const
{
    return resolve(Theme::isDark(painter));
}

namespace Theme {

// Function-local statics: built once on first use, thread-safe.
const DynamicColor& background()
{
    // The light appearance's colour comes first, the dark one's second, here and in the pairs
    // below.
    static const DynamicColor c{rgb(0.968, 0.968, 0.960), rgb(0.105, 0.105, 0.110)};
    return c;
}
const DynamicColor& card()
{
    static const DynamicColor c{white, rgb(0.160, 0.160, 0.170)};
    return c;
}
const DynamicColor& cardSecondary()
{
    static const DynamicColor c{rgb(0.955, 0.955, 0.948), rgb(0.200, 0.200, 0.210)};
    return c;
}
const DynamicColor& border()
{
    // Black at 7% or white at 9% instead of a fixed grey: the edge takes its tone from whatever
    // surface it is drawn over.
    static const DynamicColor c{grey(0, 0.07), grey(1, 0.09)};
    return c;
}
const DynamicColor& textPrimary()
{
    static const DynamicColor c{rgb(0.100, 0.100, 0.110), rgb(0.930, 0.930, 0.940)};
    return c;
}
const DynamicColor& textSecondary()
{
    static const DynamicColor c{rgb(0.360, 0.390, 0.440), rgb(0.620, 0.640, 0.680)};
    return c;
}
const DynamicColor& accent()
{
    static const DynamicColor c{hexColor(QStringLiteral("#4F46E5")), hexColor(QStringLiteral("#4F46E5"))};
    return c;
}
const DynamicColor& accentText()
{
    // In dark the text uses a lighter tint than accent(), which keeps one value for both
    // appearances.
    static const DynamicColor c{hexColor(QStringLiteral("#4F46E5")), hexColor(QStringLiteral("#9EA0F8"))};
    return c;
}
const DynamicColor& destructiveText()
{
    static const DynamicColor c{hexColor(QStringLiteral("#C81E1E")), hexColor(QStringLiteral("#FFB4B4"))};
    return c;
}
const DynamicColor& pillSelected()
{
    static const DynamicColor c{white, rgb(0.280, 0.280, 0.300)};
    return c;
}
const DynamicColor& pillTrack()
{
    static const DynamicColor c{grey(0, 0.05), grey(1, 0.06)};
    return c;
}
const DynamicColor& hover()
{
    static const DynamicColor c{grey(0, 0.04), grey(1, 0.05)};
    return c;
}
const DynamicColor& buttonFill()
{
    static const DynamicColor c{rgb(0.070, 0.070, 0.080), rgb(0.950, 0.950, 0.960)};
    return c;
}
const DynamicColor& buttonText()
{
    static const DynamicColor c{white, rgb(0.080, 0.080, 0.090)};
    return c;
}
const DynamicColor& sidebarSelected()
{
    static const DynamicColor c{grey(0, 0.065), grey(1, 0.08)};
    return c;
}

const DynamicColor& controlEdge()
{
    static const DynamicColor c{rgb(0.520, 0.535, 0.565), rgb(0.530, 0.545, 0.575)};
    return c;
}

QColor chipFill(const QColor& colour)
{
    return withOpacity(colour, 0.12);
}

QColor chipInk(const QColor& colour, bool dark)
{
    // The surfaces chips sit on; the ink must hold on the one nearest to it in lightness (the inner
    // panels in light, the same in dark, where they are the lightest).
    const QColor surface = composedOver(chipFill(colour), cardSecondary().resolve(dark));
    // The contrast is measured against the blended, opaque surface, as the fill alone is
    // translucent. The 4.6 lies just above the 4.5:1 that WCAG AA asks of normal text.
    return legibleInk(colour, surface, 4.6);
}

bool isDark()
{
    return AppearancePalette::isDark(QGuiApplication::palette());
}

bool isDark(const QWidget* widget)
{
    // Without a widget the application's palette decides.
    return widget != nullptr ? AppearancePalette::isDark(widget->palette()) : isDark();
}

bool isDark(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    // The device type must be checked before the cast, because a painter may also draw on a pixmap
    // or an image; those have no widget palette and follow the application.
    if (device != nullptr && device->devType() == QInternal::Widget)
        return isDark(static_cast<const QWidget*>(device));
    return isDark();
}

}   // namespace Theme

// Reads the leading hexadecimal digits as one number and takes its low 24 bits as red, green and
// blue: "#4F46E5" gives 79, 70, 229. Reading stops at the first other character, so "12G4" is
// 0x12, and digits above the sixth from the right have no effect on the colour unless the number
// overflows.
QColor hexColor(const QString& text)
{
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('#'));
    int at = 0;
    if (digits.size() > 2 && digits[0] == QLatin1Char('0')
        && (digits[1] == QLatin1Char('x') || digits[1] == QLatin1Char('X'))) {
        // "0x" counts as a prefix only when a hexadecimal digit follows; else the "0" is the number.
        const QChar next = digits[2];
        const bool hex = next.isDigit() || (next.toLower() >= QLatin1Char('a') && next.toLower() <= QLatin1Char('f'));
        if (hex)
            at = 2;
    }
    quint64 value = 0;
    bool found = false;
    bool saturated = false;
    for (; at < digits.size(); ++at) {
        const ushort c = digits[at].unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        found = true;
        // Another shift would push bits out of the top of the 64-bit value. From here the number
        // counts as too large: it stops growing, and the colour ends up white.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            saturated = true;
        if (!saturated)
            value = (value << 4) | quint64(digit);
    }
    // Text without a single digit falls back to the grey, whereas "0" is a real number and gives
    // black.
    if (!found)
        value = Theme::unfiledGrey;
    else if (saturated)
        value = std::numeric_limits<quint64>::max();
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QColor composedOver(const QColor& over, const QColor& under)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

namespace {

double luminance(const QColor& c)
{
    // Undoes the sRGB transfer curve first, because the weights for red, green and blue apply to
    // linear light.
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

}   // namespace

// The order of the arguments does not matter. The result runs from 1 for equal luminance to 1.05 /
// 0.05 = 21 for black on white.
double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns the ink unchanged, apart from being flattened onto the surface, when it already reaches
// the ratio. Otherwise it moves towards the end with more room: at luminance 0.18 black reaches
// 0.23 / 0.05 = 4.6 and white 1.05 / 0.23, about 4.57, so the two are nearly level there.
QColor legibleInk(const QColor& ink, const QColor& surface, double ratio)
{
    QColor opaque = composedOver(ink, surface);
    if (contrastRatio(opaque, surface) >= ratio)
        return opaque;
    // Towards black on a light surface, towards white on a dark one, in small steps of lightness.
    const bool darken = luminance(surface) > 0.18;
    float h, s, l, a;
    opaque.getHslF(&h, &s, &l, &a);
    // Hue and saturation stay, only lightness moves. If no step reaches the ratio, the loop stops
    // at or next to black or white, and that colour is returned though it falls short.
    for (int step = 0; step < 100; ++step) {
        l = darken ? std::max(0.0f, l - 0.01f) : std::min(1.0f, l + 0.01f);
        opaque = QColor::fromHslF(h, s, l);
        if (contrastRatio(opaque, surface) >= ratio || l <= 0.0f || l >= 1.0f)
            break;
    }
    return opaque;
}

QColor withOpacity(const QColor& color, double opacity)
{
    QColor c = color;
    // Scales the opacity the colour already has: 0.5 at 0.12 becomes 0.06.
    c.setAlphaF(float(color.alphaF() * opacity));
    return c;
}

}   // namespace tallowpin

#include "Views/Theme.h"

#include "Desktop/AppearancePalette.h"

#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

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

} // namespace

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
    static const DynamicColor c{rgb(0.420, 0.450, 0.500), rgb(0.620, 0.640, 0.680)};
    return c;
}
const DynamicColor& accent()
{
    static const DynamicColor c{hexColor(QStringLiteral("#4F46E5")), hexColor(QStringLiteral("#4F46E5"))};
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

bool isDark()
{
    return AppearancePalette::isDark(QGuiApplication::palette());
}

bool isDark(const QWidget* widget)
{
    return widget != nullptr ? AppearancePalette::isDark(widget->palette()) : isDark();
}

bool isDark(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    if (device != nullptr && device->devType() == QInternal::Widget)
        return isDark(static_cast<const QWidget*>(device));
    return isDark();
}

} // namespace Theme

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
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            saturated = true;
        if (!saturated)
            value = (value << 4) | quint64(digit);
    }
    if (!found)
        value = Theme::unfiledGrey;
    else if (saturated)
        value = std::numeric_limits<quint64>::max();
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QColor withOpacity(const QColor& color, double opacity)
{
    QColor c = color;
    c.setAlphaF(float(color.alphaF() * opacity));
    return c;
}

} // namespace tallowpin

#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tallowpin {

// Symbol names (stored with categories, named by toasts and views) drawn with the Material Icons
// font, through its ligature names. The font is built into the program's resources; an unknown
// symbol draws one neutral glyph.
class IconMap {
public:
    // The ligature that draws `symbol`; the neutral one for an unknown name.
    static QString ligature(const QString& symbol);
    static bool isKnown(const QString& symbol);
    static QString neutralLigature();
    // Every symbol name the map knows, in no particular order.
    static QStringList knownSymbols();

    // The icon font's family, loaded on first use (thread: main).
    static QString fontFamily();
    // The icon font for a symbol drawn beside text of `points` points.
    static QFont font(double points);
    // The side of the square a symbol of `points` points takes.
    static double glyphSide(double points);

    // Draws the symbol centred in `rect` in `color`.
    static void paintIcon(QPainter& painter, const QRectF& rect, const QString& symbol, double points,
                          const QColor& color);
    // The symbol as an icon for menus and buttons, `pixels` logical pixels square; an invalid colour
    // draws in the palette's text colour.
    static QIcon icon(const QString& symbol, const QColor& color = QColor(), int pixels = 16);
};

}   // namespace tallowpin

#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace tallowpin::TextCache {

// Draws one line of plain text with its top-left corner at `topLeft`, laying it out only the first
// time that text is drawn in that font (the short texts of chips, badges and icons repeat on every
// card). `fontKey` names the font: the same key must always mean the same font. Main thread only.
void draw(QPainter& painter, QPointF topLeft, quint64 fontKey, const QFont& font, const QString& text,
          const QColor& color);
// The size of that line.
QSizeF size(quint64 fontKey, const QFont& font, const QString& text);
// `text` as one line of at most `maxWidth` in that font: the text itself when it fits (or the width
// is unbounded), else cut with "…" at the end. Each cut is made once per text, font and width (the
// names of a screen of cards repeat on every frame).
QString elided(quint64 fontKey, const QFont& font, const QString& text, double maxWidth);

}   // namespace tallowpin::TextCache

#include "Views/TextCache.h"

#include <QCache>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <cmath>

namespace tallowpin::TextCache {

namespace {

// Lines kept at most; past that the one drawn longest ago goes first, one at a time (a scroll past
// many posts' names would otherwise drop every kept line at once, and lay them all out again).
constexpr int maxEntries = 4096;

struct Key {
    quint64 font;
    QString text;
    bool operator==(const Key&) const = default;
};

size_t qHash(const Key& key, size_t seed = 0)
{
    return ::qHash(key.text, seed) ^ ::qHash(key.font, seed);
}

QStaticText& entry(quint64 fontKey, const QFont& font, const QString& text)
{
    static QCache<Key, QStaticText> cache(maxEntries);
    static const bool registered = [] {
        qAddPostRoutine([] { cache.clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    Key key{fontKey, text};
    if (QStaticText* found = cache.object(key))
        return *found;
    auto* made = new QStaticText(text);
    made->setTextFormat(Qt::PlainText);
    made->setPerformanceHint(QStaticText::AggressiveCaching);
    made->prepare(QTransform(), font);
    // The line stays valid until the next insert: callers use it at once.
    cache.insert(std::move(key), made);
    return *made;
}

struct CutKey {
    quint64 font;
    qint64 width;   // 1/64 of a pixel
    QString text;
    bool operator==(const CutKey&) const = default;
};

size_t qHash(const CutKey& key, size_t seed = 0)
{
    return ::qHash(key.text, seed) ^ ::qHash(key.font, seed) ^ ::qHash(key.width, seed);
}

}   // namespace

QString elided(quint64 fontKey, const QFont& font, const QString& text, double maxWidth)
{
    if (!std::isfinite(maxWidth) || size(fontKey, font, text).width() <= maxWidth)
        return text;
    static QCache<CutKey, QString> cuts(maxEntries);
    static const bool registered = [] {
        qAddPostRoutine([] { cuts.clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    CutKey key{fontKey, qint64(std::llround(std::max(0.0, maxWidth) * 64)), text};
    if (const QString* found = cuts.object(key))
        return *found;
    const QString cut = QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, maxWidth));
    cuts.insert(std::move(key), new QString(cut));
    return cut;
}

void draw(QPainter& painter, QPointF topLeft, quint64 fontKey, const QFont& font, const QString& text,
          const QColor& color)
{
    QStaticText& line = entry(fontKey, font, text);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawStaticText(topLeft, line);
}

QSizeF size(quint64 fontKey, const QFont& font, const QString& text)
{
    return entry(fontKey, font, text).size();
}

}   // namespace tallowpin::TextCache

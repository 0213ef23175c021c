#include "Views/TextCache.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <cmath>

namespace tallowpin::TextCache {

namespace {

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
    static QHash<Key, QStaticText> cache;
    static const bool registered = [] {
        qAddPostRoutine([] { cache.clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    Key key{fontKey, text};
    auto found = cache.find(key);
    if (found != cache.end())
        return *found;
    if (cache.size() >= maxEntries)
        cache.clear();   // names of many posts went by; start again
    QStaticText made(text);
    made.setTextFormat(Qt::PlainText);
    made.setPerformanceHint(QStaticText::AggressiveCaching);
    made.prepare(QTransform(), font);
    return *cache.insert(std::move(key), std::move(made));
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

} // namespace

QString elided(quint64 fontKey, const QFont& font, const QString& text, double maxWidth)
{
    if (!std::isfinite(maxWidth) || size(fontKey, font, text).width() <= maxWidth)
        return text;
    static QHash<CutKey, QString> cuts;
    static const bool registered = [] {
        qAddPostRoutine([] { cuts.clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    CutKey key{fontKey, qint64(std::llround(std::max(0.0, maxWidth) * 64)), text};
    if (const auto found = cuts.constFind(key); found != cuts.cend())
        return *found;
    if (cuts.size() >= maxEntries)
        cuts.clear();
    const QString cut = QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, maxWidth));
    cuts.insert(std::move(key), cut);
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

} // namespace tallowpin::TextCache

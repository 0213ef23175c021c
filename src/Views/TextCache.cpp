#include "Views/TextCache.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QStaticText>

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

} // namespace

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

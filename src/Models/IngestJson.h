#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// Strict readers of the ingest format. A key that is absent or null leaves its field empty; a key present
// with another JSON type fails the whole value, and so does a null element inside a list.
namespace tallowpin::IngestJson {

inline bool isAbsent(const QJsonValue& v)
{
    return v.isUndefined() || v.isNull();
}

inline bool readString(const QJsonObject& o, QLatin1StringView key, std::optional<QString>& out)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// A JSON number that is a whole value representable as a 64-bit integer (12 and 12.0, not 12.5 or 1e30).
inline std::optional<qint64> integerOf(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const qint64 value = v.toInteger(0);
    if (value == 0 && v.toDouble() != 0.0)
        return std::nullopt;
    return value;
}

inline bool readInteger(const QJsonObject& o, QLatin1StringView key, std::optional<qint64>& out)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return true;
    out = integerOf(v);
    return out.has_value();
}

inline bool readBool(const QJsonObject& o, QLatin1StringView key, std::optional<bool>& out)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return true;
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

// A nested record read by `T::fromJson`.
template <typename T>
bool readRecord(const QJsonObject& o, QLatin1StringView key, std::optional<T>& out)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return true;
    out = T::fromJson(v);
    return out.has_value();
}

// A list whose elements are read by `element`, which fails on a value of the wrong type (null included).
template <typename T, typename Read>
std::optional<QList<T>> listOf(const QJsonValue& v, Read element)
{
    if (!v.isArray())
        return std::nullopt;
    const QJsonArray array = v.toArray();
    QList<T> items;
    items.reserve(array.size());
    for (const QJsonValue& e : array) {
        std::optional<T> item = element(e);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

template <typename T>
bool readRecordList(const QJsonObject& o, QLatin1StringView key, std::optional<QList<T>>& out)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return true;
    out = listOf<T>(v, [](const QJsonValue& e) { return T::fromJson(e); });
    return out.has_value();
}

inline bool readStringList(const QJsonObject& o, QLatin1StringView key, std::optional<QList<QString>>& out)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return true;
    out = listOf<QString>(v, [](const QJsonValue& e) -> std::optional<QString> {
        if (!e.isString())
            return std::nullopt;
        return e.toString();
    });
    return out.has_value();
}

inline void writeString(QJsonObject& o, QLatin1StringView key, const std::optional<QString>& value)
{
    if (value)
        o.insert(key, *value);
}

inline void writeInteger(QJsonObject& o, QLatin1StringView key, const std::optional<qint64>& value)
{
    if (value)
        o.insert(key, QJsonValue(*value));
}

template <typename T>
void writeRecordList(QJsonObject& o, QLatin1StringView key, const std::optional<QList<T>>& items)
{
    if (!items)
        return;
    QJsonArray array;
    for (const T& item : *items)
        array.append(item.toJson());
    o.insert(key, array);
}

} // namespace tallowpin::IngestJson

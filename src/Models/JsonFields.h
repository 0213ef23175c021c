#pragma once

#include "Models/OptionalText.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <concepts>
#include <optional>

// Small helpers for the strict JSON forms of the records: a present key of the wrong type fails the
// whole value; an absent key (or null) leaves an optional field absent.
namespace tallowpin::JsonFields {

// Reads a required text; false when missing or not a string.
inline bool requireString(const QJsonObject& o, const char* key, QString& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// Reads an optional text; false only when present with another type.
template <typename Text>
    requires std::same_as<Text, std::optional<QString>> || std::same_as<Text, OptionalText>
inline bool optionalString(const QJsonObject& o, const char* key, Text& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// Reads an optional integer; false when present and not an integral number.
inline bool optionalInt(const QJsonObject& o, const char* key, std::optional<qint64>& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // Outside this range the conversion below is undefined; such a value is no integer we can keep.
    if (!(d >= -9007199254740992.0 && d <= 9007199254740992.0) || d != std::trunc(d))
        return false;
    out = qint64(d);
    return true;
}

inline void putOptional(QJsonObject& o, const char* key, const std::optional<QString>& value)
{
    if (value)
        o.insert(QLatin1String(key), *value);
}

inline void putOptional(QJsonObject& o, const char* key, const std::optional<qint64>& value)
{
    if (value)
        o.insert(QLatin1String(key), double(*value));
}

}   // namespace tallowpin::JsonFields

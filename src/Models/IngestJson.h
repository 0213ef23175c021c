#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Writers of the ingest format: a field that is empty is left out, never written as null.
namespace tallowpin::IngestJson {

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

}   // namespace tallowpin::IngestJson

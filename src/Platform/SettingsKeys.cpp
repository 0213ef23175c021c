/*
 * Reads and writes a setting through its key, so the conversion and the default come from the key
 * and not from the caller. Each read asks SettingsStore anew, and nothing is kept here. Writing
 * does not check the value's type against the key's reading, so the caller has to pick the
 * matching overload.
 */
#include "Platform/SettingsKeys.h"

#include "Platform/SettingsStore.h"

#include <QVariant>

namespace tallowpin::SettingsKeys {

namespace {

template <typename T>
T defaultOf(const Key& key, T otherwise)
{
    if (const T* value = std::get_if<T>(&key.fallback))
        return *value;
    return otherwise;
}

std::optional<QString> defaultText(const Key& key)
{
    if (const std::string_view* value = std::get_if<std::string_view>(&key.fallback))
        return QString::fromUtf8(value->data(), qsizetype(value->size()));
    return std::nullopt;
}

}   // namespace

bool readBoolean(const Key& key)
{
    const QString name = key.qName();
    if (key.reading == Reading::booleanAccessor)
        return SettingsStore::booleanReading(name);
    // A stored text "true" is not a boolean, so the key's default wins over it.
    return SettingsStore::boolean(name).value_or(defaultOf<bool>(key, false));
}

std::optional<QString> readText(const Key& key)
{
    if (std::optional<QString> stored = SettingsStore::stringReading(key.qName()))
        return stored;
    return defaultText(key);
}

QString readTextOr(const Key& key)
{
    return readText(key).value_or(QString());
}

qint64 readInteger(const Key& key)
{
    const QString name = key.qName();
    if (key.reading == Reading::integerObject) {
        const QVariant value = SettingsStore::object(name);
        // A stored 8080.5 or "8080" fails this test, so a key whose default is 11544 then gives
        // 11544.
        if (value.metaType().id() == QMetaType::LongLong)
            return value.toLongLong();
        return defaultOf<long long>(key, 0);
    }
    // The key's default plays no part here: a missing value gives 0.
    return SettingsStore::integerReading(name);
}

void write(const Key& key, bool value)
{
    SettingsStore::setBoolean(key.qName(), value);
}

void write(const Key& key, const QString& value)
{
    SettingsStore::setText(key.qName(), value);
}

void write(const Key& key, qint64 value)
{
    SettingsStore::setInteger(key.qName(), value);
}

void remove(const Key& key)
{
    SettingsStore::remove(key.qName());
}

}   // namespace tallowpin::SettingsKeys

#include "Platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QMetaType>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowpin {

namespace {

// Whole numbers up to 2^53 survive the round trip through a JSON double exactly.
constexpr double largestExactInteger = 9007199254740992.0;
// Names tried for a settings file set aside ("….unreadable", "….unreadable.2", …).
constexpr int maxSetAsideNames = 1000;

QVariant variantFromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QVariant(value.toBool());
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= largestExactInteger)
            return QVariant(static_cast<qlonglong>(number));
        return QVariant(number);
    }
    case QJsonValue::String:
        return QVariant(value.toString());
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : value.toArray())
            list.append(variantFromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), variantFromJson(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

std::optional<QJsonValue> jsonFromVariant(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QJsonValue(static_cast<double>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        if (!std::isfinite(value.toDouble()))
            return std::nullopt;   // JSON has no infinities
        return QJsonValue(value.toDouble());
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::QByteArray:
        return QJsonValue(QString::fromUtf8(value.toByteArray()));
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QString& element : value.toStringList())
            array.append(element);
        return QJsonValue(array);
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            if (auto json = jsonFromVariant(element))
                array.append(*json);
        }
        return QJsonValue(array);
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (auto json = jsonFromVariant(it.value()))
                object.insert(it.key(), *json);
        }
        return QJsonValue(object);
    }
    default:
        break;
    }
    // Anything else is kept as its text when it has one; a value with no JSON form is not written.
    if (value.canConvert<QString>())
        return QJsonValue(value.toString());
    return std::nullopt;
}

// The settings in the bytes of the file: an empty object for an empty file, nothing when the bytes
// are not one JSON object.
std::optional<QJsonObject> parseSettings(const QByteArray& bytes)
{
    if (bytes.trimmed().isEmpty())
        return QJsonObject();   // a new, empty file
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool readJsonSettings(QIODevice& device, QSettings::SettingsMap& map)
{
    const std::optional<QJsonObject> parsed = parseSettings(device.readAll());
    if (!parsed)
        return false;
    const QJsonObject& object = *parsed;
    for (auto it = object.begin(); it != object.end(); ++it) {
        QVariant value = variantFromJson(it.value());
        if (value.isValid())
            map.insert(it.key(), value);
    }
    return true;
}

bool writeJsonSettings(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (auto json = jsonFromVariant(it.value()))
            object.insert(it.key(), *json);
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(bytes) == bytes.size();
}

std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    if (ok)
        return number;
    return std::nullopt;
}

}   // namespace

QSettings::Format SettingsStore::format()
{
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("json"), readJsonSettings, writeJsonSettings, Qt::CaseSensitive);
    return registered;
}

std::unique_ptr<QSettings> SettingsStore::open()
{
    return std::make_unique<QSettings>(format(), QSettings::UserScope, QString::fromLatin1(organizationName),
                                       QString::fromLatin1(applicationName));
}

namespace {

// The folder useDirectory() named last; empty for the user's configuration folder.
std::mutex directoryMutex;
QString chosenDirectory;

}   // namespace

void SettingsStore::useDirectory(const QString& directory)
{
    const std::lock_guard lock(directoryMutex);
    chosenDirectory = directory;
    QSettings::setPath(format(), QSettings::UserScope, directory);
}

QString SettingsStore::filePath()
{
    // Worked out as QSettings does rather than asked of one: a QSettings reads its file as it is made,
    // and the file may be one that must not be read.
    QString directory;
    {
        const std::lock_guard lock(directoryMutex);
        directory = chosenDirectory;
    }
    if (directory.isEmpty())
        directory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return directory + QLatin1Char('/') + QLatin1String(organizationName) + QLatin1Char('/')
        + QLatin1String(applicationName) + QStringLiteral(".json");
}

namespace {

enum class FileReading { missing, readable, unreadable };

// Whether the settings file can be read as settings. It is opened without waiting (a named pipe with
// no writer, say, would hold the open for ever) and checked once open: only a regular file of at most
// maxFileBytes, holding one JSON object, is readable. A symbolic link is followed.
FileReading readSettingsFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? FileReading::missing
                               : FileReading::readable;   // none to read: QSettings finds none either
    struct stat info {};
    bool readable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= SettingsStore::maxFileBytes;
    if (readable) {
        // The size may have changed since: reading stops one byte past the bound.
        QFile file;
        QByteArray bytes;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            bytes = file.read(SettingsStore::maxFileBytes + 1);
        readable = file.error() == QFileDevice::NoError && bytes.size() <= SettingsStore::maxFileBytes
            && parseSettings(bytes).has_value();
    }
    ::close(fd);
    return readable ? FileReading::readable : FileReading::unreadable;
}

}   // namespace

std::optional<SettingsStore::UnreadableFile> SettingsStore::setAsideUnreadableFile()
{
    const QString path = filePath();
    if (readSettingsFile(path) != FileReading::unreadable)
        return std::nullopt;
    UnreadableFile found{path, std::nullopt};
    for (int n = 1; n <= maxSetAsideNames; ++n) {
        const QString aside =
            path + QStringLiteral(".unreadable") + (n == 1 ? QString() : QStringLiteral(".%1").arg(n));
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
            continue;
        // A rename keeps the bytes as they are (a link is moved, not what it names); the next write
        // makes a new file of defaults.
        if (QFile::rename(path, aside))
            found.movedTo = aside;
        break;
    }
    if (!found.movedTo) {
        // Left where it is, the file would be read by every access (and a pipe or a device never
        // ends): this run keeps its settings in a folder of its own instead.
        static QTemporaryDir apart(QDir::tempPath() + QStringLiteral("/tallowpin-settings-XXXXXX"));
        if (apart.isValid())
            useDirectory(apart.path());
    }
    return found;
}

QVariant SettingsStore::object(const QString& key)
{
    return open()->value(key);
}

bool SettingsStore::contains(const QString& key)
{
    return open()->contains(key);
}

std::optional<bool> SettingsStore::boolean(const QString& key)
{
    const QVariant value = object(key);
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

std::optional<QString> SettingsStore::text(const QString& key)
{
    const QVariant value = object(key);
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

std::optional<QString> SettingsStore::stringReading(const QString& key)
{
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return std::nullopt;
    }
}

bool SettingsStore::booleanReading(const QString& key)
{
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return true;
        if (auto number = wholeNumber(text))
            return *number != 0;
        return false;
    }
    default:
        return false;
    }
}

qint64 SettingsStore::integerReading(const QString& key)
{
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return 0;
        return static_cast<qint64>(number);
    }
    case QMetaType::QString:
        return wholeNumber(value.toString()).value_or(0);
    default:
        return 0;
    }
}

void SettingsStore::setBoolean(const QString& key, bool value)
{
    open()->setValue(key, value);
}

void SettingsStore::setText(const QString& key, const QString& value)
{
    open()->setValue(key, value);
}

void SettingsStore::setInteger(const QString& key, qint64 value)
{
    open()->setValue(key, static_cast<qlonglong>(value));
}

void SettingsStore::remove(const QString& key)
{
    open()->remove(key);
}

void SettingsStore::sync()
{
    open()->sync();
}

}   // namespace tallowpin

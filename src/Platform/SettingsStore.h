#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

namespace tallowpin {

// The user's preferences: plain keys in one JSON file ("Tallowpin/Tallowpin.json" in the user's
// configuration folder), read through QSettings in a format of our own. Unlike the native format of
// Linux, which keeps every value as text, the JSON file keeps booleans, numbers and texts apart, so a
// stored true can be told from a stored "true".
//
// Values are read at every access and each reader brings its own default; nothing registers defaults.
// Every function here runs on any thread (QSettings shares one cache per file, guarded by Qt).
class SettingsStore {
public:
    static constexpr const char* organizationName = "Tallowpin";
    static constexpr const char* applicationName = "Tallowpin";

    // The registered JSON format (registered on first use).
    static QSettings::Format format();

    // A QSettings over the preferences file.
    static std::unique_ptr<QSettings> open();

    // Points every later access at a file inside `directory`, in place of the user's configuration
    // folder (a library kept elsewhere, a temporary folder). The folder is the process's: every reader
    // of a setting, on any thread, goes there from now on.
    static void useDirectory(const QString& directory);
    // The path of the preferences file.
    static QString filePath();
    // A preferences file that is not one JSON object cannot be read, and the next write would put
    // only the values written since over it; neither can anything but a regular file (a named pipe, a
    // device, a folder, also behind a symbolic link), nor one above maxFileBytes. Such a file is
    // renamed aside before anything reads it: "Tallowpin.json.unreadable", or "….unreadable.2", ".3" …
    // when that name is taken. The file is opened without waiting and checked once open, so this
    // never blocks. Nothing when the file was readable or missing; else where it was and where it went
    // (nothing when it could not be moved: the settings of this run are then kept in a temporary
    // folder of their own, apart from it). Call it at start-up, before the first read of a setting.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    struct UnreadableFile {
        QString path;
        std::optional<QString> movedTo;
    };
    static std::optional<UnreadableFile> setAsideUnreadableFile();

    // The stored object, or an invalid QVariant when the key is absent. Numbers come back as qlonglong
    // when they are whole, double otherwise; texts as QString; booleans as bool.
    static QVariant object(const QString& key);
    static bool contains(const QString& key);

    // The stored value when it is a boolean; nothing for an absent key or any other type.
    static std::optional<bool> boolean(const QString& key);
    // The stored value when it is a text; nothing for an absent key or any other type.
    static std::optional<QString> text(const QString& key);
    // The store's string reading of a key: a text as stored, a number as its text (a whole number
    // without a fraction), a boolean as "1" or "0"; nothing when absent or of any other kind.
    static std::optional<QString> stringReading(const QString& key);
    // The store's boolean reading of a key: a boolean as stored, a number when not zero, a text when it
    // says "true" or "yes" (any case) or is a whole number other than zero; false otherwise and when absent.
    static bool booleanReading(const QString& key);
    // The store's integer reading of a key: a whole number as stored, a fractional number truncated, a
    // boolean as 0 or 1, a text that is a whole number; 0 otherwise and when absent.
    static qint64 integerReading(const QString& key);

    static void setBoolean(const QString& key, bool value);
    static void setText(const QString& key, const QString& value);
    static void setInteger(const QString& key, qint64 value);
    static void remove(const QString& key);
    // Writes pending changes to the file now.
    static void sync();
};

}   // namespace tallowpin

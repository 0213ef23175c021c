/*
 * Turns a sound's name into the path of a file by rendering the sound and comparing the bytes with
 * what is on disk, writing only when they differ. Paths that passed are remembered by name, so
 * later calls neither render nor touch the disk.
 */
#include "Platform/SoundLibrary.h"

#include "Platform/SoundSynthesizer.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace tallowpin {

QString SoundLibrary::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Tallowpin/sounds");
}

SoundLibrary::SoundLibrary(QString folder) : folder_(std::move(folder)) {}

std::optional<QString> SoundLibrary::fileFor(const QString& name)
{
    if (const auto it = ready_.constFind(name); it != ready_.constEnd())
        return *it;

    // Only names with a recipe get this far, so the name is a safe file name.
    const std::optional<QByteArray> wav = SoundSynthesizer::wav(name);
    if (!wav)
        return std::nullopt;

    const QString path = QDir(folder_).filePath(name + QStringLiteral(".wav"));
    QFile existing(path);
    const bool current =
        existing.open(QIODevice::ReadOnly) && existing.size() == wav->size() && existing.readAll() == *wav;
    existing.close();
    if (!current) {
        if (!QDir().mkpath(folder_)) {
            qWarning("Tallowpin could not create the sound folder %s", qUtf8Printable(folder_));
            return std::nullopt;
        }
        // QSaveFile writes to a temporary file and renames it at commit, so a failed write leaves
        // the earlier file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*wav) != wav->size() || !file.commit()) {
            qWarning("Tallowpin could not write the sound file %s", qUtf8Printable(path));
            return std::nullopt;
        }
    }
    // Only successes are remembered, so a call that failed is tried in full next time.
    ready_.insert(name, path);
    return path;
}

}   // namespace tallowpin

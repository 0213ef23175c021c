/*
 * Builds a generated library file the first time a size is asked for and hands out writable
 * copies, so a benchmark can change its copy while the template stays as built.
 */
#include "support/LibraryFiles.h"

#include "Database/Database.h"
#include "support/LibraryGenerator.h"

#include <QDir>
#include <QFile>

namespace tallowpin::bench {

LibraryFiles::LibraryFiles(QString workFolder) : workFolder_(std::move(workFolder)) {}

QString LibraryFiles::templateOf(int size)
{
    const QString keep = qEnvironmentVariable("TALLOWPIN_BENCH_LIBRARIES");
    const QString name = QStringLiteral("store-library-%1.sqlite").arg(size);
    const QString path = QDir(keep.isEmpty() ? workFolder_ : keep).filePath(name);
    if (!QFile::exists(path)) {
        Database db(path);
        LibraryGenerator(1).fill(db, size);
    }   // closing checkpoints the log into the file
    return path;
}

QString LibraryFiles::copyOf(int size)
{
    const QString path = QDir(workFolder_).filePath(QStringLiteral("work-%1.sqlite").arg(++copies_));
    copyTo(size, path);
    return path;
}

void LibraryFiles::copyTo(int size, const QString& path)
{
    // QFile::copy refuses to overwrite, and a log left from an earlier database must not be paired
    // with the new file.
    remove(path);
    QFile::copy(templateOf(size), path);
    // The copy takes over the template's permissions, which may be read-only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

void LibraryFiles::remove(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

}   // namespace tallowpin::bench

#pragma once

#include "Models/Bookmark.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The library export file: every stored post in the ingest format, so that the file can be imported
// again.
namespace tallowpin::LibraryExport {

// The name the save panel proposes.
QString defaultFileName();

// The posts (in the order given) as one UTF-8 JSON document: pretty-printed, the keys of every object
// in ascending order, no removals.
QByteArray encode(const QList<Bookmark>& bookmarks);

// Replaces whatever is at `path` with `bytes` in one step: afterwards the file holds either all of
// the new bytes or, when this returns false, exactly what it held before.
bool writeAtomically(const QString& path, const QByteArray& bytes);

}   // namespace tallowpin::LibraryExport

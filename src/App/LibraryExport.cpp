#include "App/LibraryExport.h"

#include "Models/ExportBuilder.h"

#include <QJsonDocument>
#include <QSaveFile>

namespace tallowpin::LibraryExport {

QString defaultFileName()
{
    return QStringLiteral("tallowpin-library.json");
}

QByteArray encode(const QList<Bookmark>& bookmarks)
{
    // A JSON object keeps its keys sorted, so the document lists them in ascending order at every level.
    return QJsonDocument(ExportBuilder::payload(bookmarks).toJson()).toJson(QJsonDocument::Indented);
}

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

}   // namespace tallowpin::LibraryExport

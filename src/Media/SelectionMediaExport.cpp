/*
 * Turns the media lists of posts into files in one folder, working strictly one item after
 * another. For each item, run builds a name from the post and the item's index, then settles it by
 * the first case that applies: refused target, file already there, video download, local copy,
 * plain download. The name helpers are pure functions of their arguments; the only state is the
 * Outcome that run fills and summary words.
 */
#include "Media/SelectionMediaExport.h"

#include "Media/MediaStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace tallowpin {

namespace {

// What reading the text as a URL gives; nothing when it does not read as one.
std::optional<QUrl> readURL(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Links are followed, so a link to a file counts, while a folder or a dangling link does not.
bool isExistingFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

}   // namespace

bool SelectionMediaExport::isVideo(const MediaItem& item)
{
    return (item.type == QLatin1String("video") || item.type == QLatin1String("animated_gif"))
        && item.video.has_value();
}

QString SelectionMediaExport::extension(const MediaItem& item)
{
    if (isVideo(item))
        return QStringLiteral("mp4");
    const std::optional<QUrl> url = readURL(item.url);
    if (!url)
        return QStringLiteral("jpg");
    // Split as written, so that an encoded "/" stays inside its component; decoded afterwards.
    QString path = url->path(QUrl::FullyEncoded);
    // Trailing slashes go first, so "/a/b.png/" still gives "b.png" as its last component.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString last = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // Both ".png" (dot at 0) and "photo." (dot at the end) count as having no extension.
    if (dot <= 0 || dot == last.size() - 1)
        return QStringLiteral("jpg");
    // Decoding can bring back a "/", as "%2F" does; fileName passes the result through
    // plainFileName, which replaces it.
    return QUrl::fromPercentEncoding(last.mid(dot + 1).toUtf8());
}

QString SelectionMediaExport::plainFileName(QString name)
{
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            c = QLatin1Char('_');
    }
    // Only the first character changes, so "..a" becomes "_.a"; an empty name skips the write to
    // name[0].
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name;
}

QString SelectionMediaExport::fileName(const Bookmark& bookmark, int index)
{
    const QString handle = bookmark.author.handle.isEmpty() ? QStringLiteral("post") : bookmark.author.handle;
    // value() gives a default-made item for an index out of range, where at() would require a
    // valid one.
    const MediaItem item = bookmark.media.value(index);
    return plainFileName(handle + QLatin1Char('-') + bookmark.id + QLatin1Char('-') + QString::number(index)
                         + QLatin1Char('.') + extension(item));
}

SelectionMediaExport::Outcome SelectionMediaExport::run(MediaStore& store, const QList<Bookmark>& posts,
                                                        const QString& folder)
{
    Outcome outcome;
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    auto count = [&outcome](bool ok) { ++(ok ? outcome.saved : outcome.failed); };

    for (const Bookmark& post : posts) {
        for (int index = 0; index < post.media.size(); ++index) {
            const MediaItem& item = post.media.at(index);
            const QString name = fileName(post, index);
            const QString target = root + QLatin1Char('/') + name;
            // Checked before anything touches the target, since the copy below does not go through
            // the store's own check.
            if (!MediaStore::liesInside(root, target)) {
                count(false);
                continue;
            }
            if (isExistingFile(target)) {
                count(true);
                continue;
            }
            if (isVideo(item) && readURL(*item.video)) {
                // result() blocks until the download ends, so the next item starts only then.
                count(store.downloadInto(*item.video, root, name).result());
                continue;
            }
            if (item.localPath && isExistingFile(*item.localPath)) {
                // QFile::copy never overwrites: it returns false when something, such as a folder,
                // already has the target's name.
                count(QFile::copy(*item.localPath, target));
                continue;
            }
            const QString address =
                item.type == QLatin1String("photo") ? item.url + QStringLiteral("?name=large") : item.url;
            if (!readURL(address))
                continue;
            count(store.downloadInto(address, root, name).result());
        }
    }
    return outcome;
}

QString SelectionMediaExport::summary(const Outcome& outcome)
{
    QString text = QStringLiteral("Saved ") + QString::number(outcome.saved) + QStringLiteral(" files");
    if (outcome.failed > 0)
        text += QStringLiteral(" \u00b7 ") + QString::number(outcome.failed) + QStringLiteral(" failed");
    return text;
}

}   // namespace tallowpin

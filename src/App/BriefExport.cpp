/*
 * Writes a board out as a folder of numbered photo copies plus a "brief.md". run() asks for the
 * folder, plan() works out names and paths, and write() settles the real board folder, places the
 * photos and renders the Markdown. The rendering has to follow the copying, because place() may
 * give a photo another name than the planned one. The board id kept on the folder lets a later
 * export of the same board find it again.
 */
#include "App/BriefExport.h"

#include "App/AppState.h"
#include "App/LibraryExport.h"
#include "Intelligence/Moodboard.h"
#include "Models/Graphemes.h"
#include "Platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/xattr.h>

namespace tallowpin::BriefExport {

namespace {

// A longer handle is cut to this length, whereas an extension over its own limit is replaced as a
// whole by "jpg".
constexpr int maxHandleCharacters = 64;
constexpr int maxExtensionCharacters = 8;
constexpr int maxCaptionCharacters = 160;
// Fresh names tried for one photo before it is given up.
constexpr int maxNameAttempts = 100;

// The ranges are spelled out because QChar's own letter and digit tests also accept characters
// outside ASCII.
bool isAsciiWordCharacter(QChar c, bool underscore)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
        || (underscore && c == u'_');
}

// QFileInfo::exists() follows a link and is false for a dangling one, so the link test is what
// makes such a name count as taken.
bool occupied(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The sizes are compared first, so files of different length are never opened. The contents then
// go through in pieces of 65536 bytes, which keeps large photos out of memory.
bool sameBytes(const QString& a, const QString& b)
{
    const QFileInfo infoB(b);
    if (!infoB.isFile() || QFileInfo(a).size() != infoB.size())
        return false;
    QFile fileA(a);
    QFile fileB(b);
    if (!fileA.open(QIODevice::ReadOnly) || !fileB.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 1 << 16;
    while (!fileA.atEnd()) {
        if (fileA.read(chunk) != fileB.read(chunk))
            return false;
    }
    // The second file must end here too; it may have grown since its size was read.
    return fileB.atEnd();
}

// The name the photo has in the images folder after this: the meant one or a fresh one; empty when
// it could not be placed.
QString place(const PlannedImage& image, const QDir& images)
{
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        // For one photo the names run "01-alice.jpg", "01-alice-2.jpg", "01-alice-3.jpg" and so
        // on.
        const QString name = image.fileName(attempt);
        const QString target = images.filePath(name);
        if (occupied(target)) {
            // Equal bytes count as the photo being here already, so exporting a board again does
            // not pile up numbered copies.
            if (sameBytes(image.source, target))
                return name;
            continue;
        }
        // QFile::copy refuses to overwrite, so a file that appeared after the check above is kept;
        // the copy then fails, the name is occupied and the loop tries the next one.
        if (QFile::copy(image.source, target))
            return name;
        if (!occupied(target))
            return QString();   // the copy itself failed, and nothing of it is left
    }
    return QString();
}

// The folder `name` right inside `parent`, made when missing; an existing link is not followed.
bool ensureFolder(const QString& parent, const QString& name)
{
    const QFileInfo info(QDir(parent).filePath(name));
    // This has to come before exists(), which follows links and would take a link to a folder for
    // a folder.
    if (info.isSymLink())
        return false;
    if (info.exists())
        return info.isDir();
    // mkdir() makes a single level and fails when the parent is missing, so the outer folder has
    // to be made first.
    return QDir(parent).mkdir(name);
}

// Which board's export made a folder: the board id kept in an extended attribute of the folder,
// which stays out of the folder's listing and travels with it when it is moved.
constexpr const char* boardAttribute = "user.tallowpin.board";
// A longer stored value does not fit the buffer and makes the read fail, so the folder then counts
// as unmarked.
constexpr qsizetype maxBoardIdBytes = 512;

std::optional<QByteArray> boardMark(const QString& folder)
{
    QByteArray value(maxBoardIdBytes, Qt::Uninitialized);
    // The return value is the stored length, or negative when there is no such attribute or it
    // cannot be read. The buffer starts uninitialised, so it is cut to that length before use.
    const ssize_t size = ::lgetxattr(QFile::encodeName(folder).constData(), boardAttribute, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.truncate(size);
    return value;
}

void markBoard(const QString& folder, const QString& boardId)
{
    // The bytes are stored without a closing null, so boardMark() gives back exactly what the
    // comparison in boardFolderName() needs.
    const QByteArray id = boardId.toUtf8();
    // Where the file system keeps no attributes the folder stays unmarked (see boardFolderName).
    ::lsetxattr(QFile::encodeName(folder).constData(), boardAttribute, id.constData(), size_t(id.size()), 0);
}

// The name of the board's folder inside `chosen`: the meant name, or the name with " 2", " 3" … when
// the folder of that name holds an export of another board. An unmarked folder holding a "brief.md"
// may hold one too (made where no mark could be kept), so it is passed over as well; anything else in
// the way (a file, a link) keeps the meant name and fails as before.
QString boardFolderName(const QString& chosen, const QString& meant, const QString& boardId)
{
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        // With "Cats" marked by another board and "Cats 2" not there yet, attempt 1 is passed over
        // and attempt 2 returns "Cats 2".
        const QString name = attempt == 1 ? meant : meant + QLatin1Char(' ') + QString::number(attempt);
        const QString path = QDir(chosen).filePath(name);
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return name;
        if (info.isSymLink() || !info.isDir()) {
            // ensureFolder() refuses the meant name when a file or link holds it, which ends the
            // export; a numbered name in that state is just skipped.
            if (attempt == 1)
                return name;
            continue;
        }
        // A mark decides alone, without a look at "brief.md": the same id reuses the folder,
        // another id moves on to the next name.
        if (const std::optional<QByteArray> mark = boardMark(path)) {
            if (*mark == boardId.toUtf8())
                return name;
            continue;
        }
        if (QFileInfo(QDir(path).filePath(QStringLiteral("brief.md"))).isFile())
            continue;
        // An unmarked folder without a "brief.md" is taken over, whatever else it holds, and
        // write() then marks it.
        return name;
    }
    return meant;
}

// Canonical paths have their links resolved, so this compares where the folders really are. A
// missing path resolves to an empty text and fails. Only a direct child passes: inside "/a",
// "/a/b" does and "/a/b/c" does not.
bool isRightInside(const QString& folder, const QString& parent)
{
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    const QString resolvedParent = QFileInfo(parent).canonicalFilePath();
    return !resolved.isEmpty() && !resolvedParent.isEmpty() && QFileInfo(resolved).absolutePath() == resolvedParent
        && QFileInfo(resolved).isDir();
}

}   // namespace

QString PlannedImage::fileName(int attempt) const
{
    if (attempt <= 1)
        return fileName();
    return stem + QLatin1Char('-') + QString::number(attempt) + QLatin1Char('.') + extension;
}

// Other characters are dropped, not replaced, and the limit counts the kept ones: "a.b-c" becomes
// "abc".
QString handleForFileName(const QString& handle)
{
    QString kept;
    for (const QChar c : handle) {
        if (kept.size() >= maxHandleCharacters)
            break;
        if (isAsciiWordCharacter(c, true))
            kept.append(c);
    }
    return kept.isEmpty() ? QStringLiteral("post") : kept;
}

QString extensionForFileName(const QString& path)
{
    // suffix() is what follows the last dot: "x.tar.gz" gives "gz", and a name without a dot gives
    // nothing and ends up as "jpg".
    const QString suffix = QFileInfo(path).suffix();
    const bool usable = !suffix.isEmpty() && suffix.size() <= maxExtensionCharacters
        && std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return isAsciiWordCharacter(c, false); });
    return usable ? suffix : QStringLiteral("jpg");
}

Plan plan(const QString& chosenFolder, const QString& boardName, const QList<Bookmark>& members,
          const FileExists& exists)
{
    Plan plan;
    plan.chosenFolder = QDir::cleanPath(chosenFolder);
    plan.boardFolder = QDir(plan.chosenFolder).filePath(Moodboard::briefFolderName(boardName));
    plan.imagesFolder = QDir(plan.boardFolder).filePath(QStringLiteral("images"));
    // One counter runs across all members: a post with two photos followed by a post with one
    // gives 01, 02 and 03.
    int number = 0;
    for (qsizetype m = 0; m < members.size(); ++m) {
        const Bookmark& member = members[m];
        for (const MediaItem& item : member.media) {
            if (item.type != QLatin1String("photo") || !item.localPath || !exists(*item.localPath))
                continue;
            ++number;
            PlannedImage image;
            image.member = int(m);
            image.source = *item.localPath;
            // The number is padded to two digits but not limited to them: photo 7 of alice gets
            // "07-alice", photo 123 gets "123-alice". It also keeps two photos of one handle
            // apart.
            image.stem =
                QStringLiteral("%1-").arg(number, 2, 10, QLatin1Char('0')) + handleForFileName(member.author.handle);
            image.extension = extensionForFileName(*item.localPath);
            plan.images.append(image);
        }
    }
    return plan;
}

QString markdown(const Board& board, const std::optional<Moodboard::Brief>& brief, const QList<Bookmark>& members,
                 const Plan& plan, const QStringList& placedNames)
{
    QString text = brief ? brief->markdown : QStringLiteral("# Moodboard: ") + board.name + QStringLiteral("\n");
    if (board.prompt && !board.prompt->isEmpty())
        text += QStringLiteral("\n**Curation prompt:** ") + *board.prompt + QStringLiteral("\n");
    text += QStringLiteral("\n## References\n\n");

    // The images are one flat list, so their names are first gathered per member. Both lists are
    // paired by index; an image without an entry in `placedNames` or with a member out of range is
    // left out.
    QList<QStringList> names(members.size());
    for (qsizetype i = 0; i < plan.images.size() && i < placedNames.size(); ++i) {
        const int member = plan.images[i].member;
        if (!placedNames[i].isEmpty() && member >= 0 && member < members.size())
            names[member].append(QStringLiteral("images/") + placedNames[i]);
    }
    for (qsizetype m = 0; m < members.size(); ++m) {
        if (names[m].isEmpty())
            continue;
        const Bookmark& member = members[m];
        const QString clean = member.cleanText();
        // Line breaks become spaces, because a break inside the caption would end its list item.
        const QString caption = clean.isEmpty()
            ? QStringLiteral("—")
            : Graphemes::prefix(clean, maxCaptionCharacters).replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += QStringLiteral("### ") + names[m].join(QStringLiteral(", ")) + QLatin1Char('\n');
        text += QStringLiteral("- Author: @") + member.author.handle + QLatin1Char('\n');
        text += QStringLiteral("- Caption: ") + caption + QLatin1Char('\n');
        if (!member.tags.isEmpty())
            text += QStringLiteral("- Tags: ") + member.tags.join(QStringLiteral(", ")) + QLatin1Char('\n');
        if (member.summary && !member.summary->isEmpty())
            text += QStringLiteral("- AI summary: ") + *member.summary + QLatin1Char('\n');
        text += QStringLiteral("- Source: ") + member.url + QStringLiteral("\n\n");
    }
    return text;
}

Outcome write(const Plan& meant, const Board& board, const std::optional<Moodboard::Brief>& brief,
              const QList<Bookmark>& members)
{
    Outcome outcome;
    if (!QDir().mkpath(meant.chosenFolder))
        return outcome;
    Plan plan = meant;
    // The planned folder name is only a wish; the answer depends on what is on disk, so both
    // folder paths are rebuilt from it.
    const QString boardName = boardFolderName(plan.chosenFolder, QFileInfo(meant.boardFolder).fileName(), board.id);
    plan.boardFolder = QDir(plan.chosenFolder).filePath(boardName);
    plan.imagesFolder = QDir(plan.boardFolder).filePath(QStringLiteral("images"));
    // Each folder is made and then checked for its real place, the outer one before the inner. A
    // failure returns with `ok` false and no board folder set.
    if (!ensureFolder(plan.chosenFolder, boardName) || !isRightInside(plan.boardFolder, plan.chosenFolder)
        || !ensureFolder(plan.boardFolder, QStringLiteral("images"))
        || !isRightInside(plan.imagesFolder, plan.boardFolder))
        return outcome;
    // Marking comes before the copying, so that an export broken off later still leaves a folder
    // that can be told to be this board's.
    markBoard(plan.boardFolder, board.id);
    outcome.boardFolder = plan.boardFolder;

    const QDir images(plan.imagesFolder);
    QStringList placed;
    placed.reserve(plan.images.size());
    for (const PlannedImage& image : plan.images) {
        // An empty name is appended as well, since markdown() pairs this list with the planned
        // images by index.
        placed.append(place(image, images));
        if (!placed.back().isEmpty())
            ++outcome.imageCount;
    }
    const QByteArray bytes = markdown(board, brief, members, plan, placed).toUtf8();
    // Photos that could not be placed lower the count but do not fail the export; from here on,
    // success rests on "brief.md" alone.
    outcome.ok = LibraryExport::writeAtomically(QDir(plan.boardFolder).filePath(QStringLiteral("brief.md")), bytes);
    return outcome;
}

void run(AppState& state, const Board& board, const std::optional<Moodboard::Brief>& brief,
         const QList<Bookmark>& members)
{
    ChooseFolderRequest request;
    request.message = QStringLiteral("Choose where to create the brief folder");
    request.prompt = QStringLiteral("Export Here");
    request.canCreateFolders = true;
    const std::optional<QString> chosen = state.platform().chooseFolder(request);
    if (!chosen || chosen->isEmpty())
        return;
    const Plan where = plan(*chosen, board.name, members, [](const QString& path) { return QFileInfo(path).isFile(); });
    const Outcome outcome = write(where, board, brief, members);
    if (!outcome.ok) {
        state.showToast(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Export failed"));
        return;
    }
    state.showToast(QStringLiteral("square.and.arrow.up"),
                    QStringLiteral("Exported %1 images + brief.md").arg(outcome.imageCount));
    // The folder comes from the outcome and not from the plan, as write() may have settled on
    // another name.
    state.platform().revealInFileBrowser(outcome.boardFolder);
}

}   // namespace tallowpin::BriefExport

/*
 * Runs moodboard exports into temporary folders and checks what lands on disk, in the toasts and
 * in the calls recorded by the fake platform. The fixture writes real photo files into one folder
 * and exports into another, so a full listing of the second shows what an export created.
 * exportInto() queues the folder the fake panel will answer with and then runs the export, after
 * which a test reads the results straight away. One test calls the planning and Markdown steps
 * directly instead.
 */
#include "App/AppState.h"
#include "App/BriefExport.h"
#include "support/FakePlatform.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

MediaItem photoAt(const QString& path)
{
    MediaItem item;
    item.type = QStringLiteral("photo");
    item.url = QStringLiteral("https://pbs.example/m.jpg");
    item.localPath = path;
    return item;
}

Bookmark post(const QString& id, const QString& handle, QList<MediaItem> media, const QString& text = QString())
{
    Bookmark b;
    b.id = id;
    b.url = QStringLiteral("https://x.com/") + handle + QStringLiteral("/status/") + id;
    b.author.handle = handle;
    b.author.name = handle;
    b.text = text;
    b.media = std::move(media);
    return b;
}

// Every file and folder under `root`, relative to it, sorted.
QStringList tree(const QString& root)
{
    QStringList entries;
    // Hidden and System are included so that a stray temporary file or a broken link would show up
    // in the comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// Gives each test a fresh fake platform, app state and pair of temporary folders: source photos go
// into media, exports into out. Keeping them apart means that tree(out.path()) holds nothing the
// export did not write, unless a test put it there.
class BriefExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without
        // its folders.
        ASSERT_TRUE(media.isValid() && out.isValid());
        AppState::Timings timings;
        // Toasts are read after an export, sometimes after several, so they must not expire in
        // between.
        timings.toastLifetime = std::chrono::seconds(30);
        state = std::make_unique<AppState>(platform, timings);
    }

    QString mediaFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = media.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // Three members with 2, 0 and 1 existing photos: alice with a JPEG and a PNG (and a photo whose
    // file is missing between them), a post without photos, and one with an empty handle.
    QList<Bookmark> threeMembers()
    {
        const QString jpg = mediaFile(QStringLiteral("a.jpg"), jpegBytes(8, 8));
        const QString png = mediaFile(QStringLiteral("b.png"), pngBytes(8, 8));
        const QString third = mediaFile(QStringLiteral("c"), jpegBytes(4, 4, Qt::green, Qt::green));
        Bookmark first = post(QStringLiteral("1"), QStringLiteral("alice"),
                              {photoAt(jpg), photoAt(media.filePath(QStringLiteral("gone.jpg"))), photoAt(png)},
                              QStringLiteral("First\nline"));
        first.tags = {QStringLiteral("ui"), QStringLiteral("kit")};
        first.summary = QStringLiteral("A kit.");
        Bookmark second = post(QStringLiteral("2"), QStringLiteral("bob"), {});
        Bookmark last = post(QStringLiteral("3"), QString(), {photoAt(third)});
        return {first, second, last};
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        for (const Toast& toast : state->toasts())
            texts << toast.symbol + QLatin1Char('|') + toast.text;
        return texts;
    }

    // The answer has to be queued first because run() asks for the folder while it executes. With
    // no answer queued the fake acts like a cancelled panel, which FailuresAndCancelling uses.
    void exportInto(const QString& folder, const Board& board, const std::optional<Moodboard::Brief>& brief,
                    const QList<Bookmark>& members)
    {
        platform.chooseFolderAnswers.push_back(folder);
        BriefExport::run(*state, board, brief, members);
    }

    // Declared before state, which is built on it and keeps using it, so it is destroyed after
    // state.
    FakePlatform platform;
    std::unique_ptr<AppState> state;
    TempFolder media;
    TempFolder out;
};

}   // namespace

TEST_F(BriefExportTest, WritesNumberedImagesAndTheReferences)
{
    const Board board{QStringLiteral("b"), QStringLiteral("Summer UI Kit"), QStringLiteral("warm kits"), {}};
    const QList<Bookmark> members = threeMembers();
    const Moodboard::Brief brief{{QStringLiteral("#112233")}, QStringLiteral("# Moodboard: Summer UI Kit\n\nBody\n")};
    exportInto(out.path(), board, brief, members);

    ASSERT_EQ(platform.chooseFolderRequests.size(), 1);
    EXPECT_EQ(platform.chooseFolderRequests[0].message, QStringLiteral("Choose where to create the brief folder"));
    EXPECT_EQ(platform.chooseFolderRequests[0].prompt, QStringLiteral("Export Here"));
    EXPECT_TRUE(platform.chooseFolderRequests[0].canCreateFolders);

    const QString folder = out.filePath(QStringLiteral("summer-ui-kit-brief"));
    // Numbers run across all posts and count only photos whose file exists: alice's missing second
    // photo leaves no gap, so her PNG is 02 and the photo of the last post is 03. An empty handle
    // becomes "post", and a source file without an extension becomes a .jpg.
    EXPECT_EQ(tree(out.path()),
              (QStringList{QStringLiteral("summer-ui-kit-brief"), QStringLiteral("summer-ui-kit-brief/brief.md"),
                           QStringLiteral("summer-ui-kit-brief/images"),
                           QStringLiteral("summer-ui-kit-brief/images/01-alice.jpg"),
                           QStringLiteral("summer-ui-kit-brief/images/02-alice.png"),
                           QStringLiteral("summer-ui-kit-brief/images/03-post.jpg")}));
    EXPECT_EQ(readFile(folder + QStringLiteral("/images/02-alice.png")),
              readFile(members[0].media[2].localPath.value()));
    // The photos of one post share a heading, and bob's post, having none, gets no section. The
    // newline in alice's caption becomes a space, an empty caption becomes a dash, and the tag and
    // summary lines are left out when there is nothing to show.
    EXPECT_EQ(QString::fromUtf8(readFile(folder + QStringLiteral("/brief.md"))),
              QStringLiteral("# Moodboard: Summer UI Kit\n\nBody\n"
                             "\n**Curation prompt:** warm kits\n"
                             "\n## References\n\n"
                             "### images/01-alice.jpg, images/02-alice.png\n"
                             "- Author: @alice\n"
                             "- Caption: First line\n"
                             "- Tags: ui, kit\n"
                             "- AI summary: A kit.\n"
                             "- Source: https://x.com/alice/status/1\n\n"
                             "### images/03-post.jpg\n"
                             "- Author: @\n"
                             "- Caption: —\n"
                             "- Source: https://x.com//status/3\n\n"));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("square.and.arrow.up|Exported 3 images + brief.md")});
    EXPECT_EQ(platform.revealedPaths, QStringList{folder});
}

// Calls plan() and markdown() directly, so no folder is chosen and nothing is exported. Without a
// brief the title line is made from the board name; without a prompt there is no curation line.
TEST_F(BriefExportTest, BeforeTheBriefTheTitleStandsAloneAndLongCaptionsAreCut)
{
    const Board board{QStringLiteral("b"), QStringLiteral("Moods"), std::nullopt, {}};
    QString caption;
    for (int i = 0; i < 30; ++i)
        caption += QStringLiteral("line %1\n").arg(i, 2, 10, QLatin1Char('0'));   // 8 characters a line, 240 in all
    const QList<Bookmark> members = {post(QStringLiteral("1"), QStringLiteral("al"),
                                          {photoAt(mediaFile(QStringLiteral("p.jpg"), jpegBytes(4, 4)))}, caption)};
    const BriefExport::Plan plan =
        BriefExport::plan(out.path(), board.name, members, [](const QString&) { return true; });
    const QString markdown = BriefExport::markdown(board, std::nullopt, members, plan, {QStringLiteral("01-al.jpg")});
    const QString cut = members[0].cleanText().left(160).replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_EQ(markdown,
              QStringLiteral("# Moodboard: Moods\n\n## References\n\n### images/01-al.jpg\n- Author: @al\n"
                             "- Caption: ")
                  + cut + QStringLiteral("\n- Source: https://x.com/al/status/1\n\n"));
    EXPECT_EQ(cut.size(), 160);
    EXPECT_FALSE(cut.contains(QLatin1Char('\n')));
}

TEST_F(BriefExportTest, NamesFromTheLibraryNeverLeaveTheChosenFolder)
{
    struct Case {
        const char* board;
        const char* handle;
        const char* folder;
        const char* image;
    };
    // In a folder name each dot or slash turns into a hyphen: "../evil" gives "---evil", then
    // "-brief" is added, and ".." gives "--" plus "-brief". In an image name such characters are
    // dropped, so "al.ice/../" gives "alice", and a handle with nothing left, like "..", falls
    // back to "post".
    const Case cases[] = {
        {"../evil", "../../x", "---evil-brief", "01-x.jpg"},
        {"a/b", "a\\b", "a-b-brief", "01-ab.jpg"},
        {"/", "", "--brief", "01-post.jpg"},
        {".", "..", "--brief", "01-post.jpg"},
        {"..", "al.ice/../", "---brief", "01-alice.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        // The chosen folder sits one level down so that a name climbing out with ".." would leave
        // its trace in tree(parent.path()), which lists the siblings of the chosen folder as well.
        TempFolder parent;
        const QString chosen = parent.filePath(QStringLiteral("chosen"));
        ASSERT_TRUE(QDir().mkpath(chosen));
        const QString source = mediaFile(QStringLiteral("photo.jpg"), jpegBytes(4, 4));
        const Board board{QStringLiteral("b"), QString::fromUtf8(c.board), std::nullopt, {}};
        state = std::make_unique<AppState>(platform);
        platform.revealedPaths.clear();
        exportInto(chosen, board, std::nullopt,
                   {post(QStringLiteral("1"), QString::fromUtf8(c.handle), {photoAt(source)})});
        EXPECT_EQ(tree(parent.path()),
                  (QStringList{QStringLiteral("chosen"), QStringLiteral("chosen/") + QString::fromUtf8(c.folder),
                               QStringLiteral("chosen/") + QString::fromUtf8(c.folder) + QStringLiteral("/brief.md"),
                               QStringLiteral("chosen/") + QString::fromUtf8(c.folder) + QStringLiteral("/images"),
                               QStringLiteral("chosen/") + QString::fromUtf8(c.folder) + QStringLiteral("/images/")
                                   + QString::fromUtf8(c.image)}));
    }

    // Extensions come from our own file only when they are plain: letters and digits, at most 8.
    EXPECT_EQ(BriefExport::extensionForFileName(QStringLiteral("/m/a.PNG")), QStringLiteral("PNG"));
    // Without an extension, jpg is used. The same fallback serves when the extension has a
    // character other than a letter or digit, here the hyphen, or is too long, here nine letters.
    // An accepted extension keeps its case, as PNG does above.
    EXPECT_EQ(BriefExport::extensionForFileName(QStringLiteral("/m/a")), QStringLiteral("jpg"));
    EXPECT_EQ(BriefExport::extensionForFileName(QStringLiteral("/m/a.jpeg-large")), QStringLiteral("jpg"));
    EXPECT_EQ(BriefExport::extensionForFileName(QStringLiteral("/m/a.abcdefghi")), QStringLiteral("jpg"));
    // Accented letters are dropped, not replaced by plain ones, while the underscore and the digit
    // stay.
    EXPECT_EQ(BriefExport::handleForFileName(QStringLiteral("ünï_cøde9")), QStringLiteral("n_cde9"));
}

TEST_F(BriefExportTest, ALinkInPlaceOfTheBoardFolderIsNotFollowed)
{
    TempFolder elsewhere;
    const QString chosen = out.path();
    // The link stands at the first folder name the export would use for "Moods". The export must
    // fail as a whole: writing through the link would put files into elsewhere, outside the chosen
    // folder.
    ASSERT_TRUE(QFile::link(elsewhere.path(), out.filePath(QStringLiteral("moods-brief"))));
    const Board board{QStringLiteral("b"), QStringLiteral("Moods"), std::nullopt, {}};
    exportInto(chosen, board, std::nullopt,
               {post(QStringLiteral("1"), QStringLiteral("al"),
                     {photoAt(mediaFile(QStringLiteral("p.jpg"), jpegBytes(4, 4)))})});
    EXPECT_TRUE(tree(elsewhere.path()).isEmpty());
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("exclamationmark.triangle|Export failed")});
    EXPECT_TRUE(platform.revealedPaths.isEmpty());
}

TEST_F(BriefExportTest, ExportingAgainReplacesTheBriefAndKeepsEveryImage)
{
    const Board board{QStringLiteral("b"), QStringLiteral("Moods"), std::nullopt, {}};
    const QString first = mediaFile(QStringLiteral("a.jpg"), jpegBytes(8, 8, Qt::red, Qt::red));
    const QList<Bookmark> members = {post(QStringLiteral("1"), QStringLiteral("alice"), {photoAt(first)})};
    exportInto(out.path(), board, Moodboard::Brief{{}, QStringLiteral("# Moodboard: Moods\n\nOne\n")}, members);
    const QString images = out.filePath(QStringLiteral("moods-brief/images"));
    const QString brief = out.filePath(QStringLiteral("moods-brief/brief.md"));
    // Taken before the second export; an unchanged time afterwards shows that the identical image
    // was not written again.
    const QDateTime firstCopyTime = QFileInfo(images + QStringLiteral("/01-alice.jpg")).lastModified();

    // The same photos again: the identical image is used as it is, "brief.md" is replaced.
    exportInto(out.path(), board, Moodboard::Brief{{}, QStringLiteral("# Moodboard: Moods\n\nTwo\n")}, members);
    EXPECT_TRUE(QString::fromUtf8(readFile(brief)).startsWith(QStringLiteral("# Moodboard: Moods\n\nTwo\n")));
    EXPECT_EQ(tree(images), QStringList{QStringLiteral("01-alice.jpg")});
    EXPECT_EQ(QFileInfo(images + QStringLiteral("/01-alice.jpg")).lastModified(), firstCopyTime);

    // A different file now under 01-alice.jpg stays untouched; the photo goes to a fresh name, which
    // the brief references and the notice counts.
    const QByteArray foreign = pngBytes(3, 3, Qt::yellow);
    QFile::remove(images + QStringLiteral("/01-alice.jpg"));
    ASSERT_TRUE(writeFile(images + QStringLiteral("/01-alice.jpg"), foreign));
    // Clears the toasts of the first two exports, so the last check sees only the third. The list
    // is read anew for the second call because the first removes its front entry.
    state->dismissToast(state->toasts().front().id);
    state->dismissToast(state->toasts().front().id);
    exportInto(out.path(), board, std::nullopt, members);
    EXPECT_EQ(readFile(images + QStringLiteral("/01-alice.jpg")), foreign);
    EXPECT_EQ(readFile(images + QStringLiteral("/01-alice-2.jpg")), readFile(first));
    const QString text = QString::fromUtf8(readFile(brief));
    EXPECT_TRUE(text.contains(QStringLiteral("### images/01-alice-2.jpg\n")));
    // The name "01-alice-2.jpg" does not contain "01-alice.jpg", so this proves that the old name
    // is gone from the brief.
    EXPECT_FALSE(text.contains(QStringLiteral("images/01-alice.jpg")));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("square.and.arrow.up|Exported 1 images + brief.md")});
}

TEST_F(BriefExportTest, FailuresAndCancelling)
{
    const Board board{QStringLiteral("b"), QStringLiteral("Moods"), std::nullopt, {}};
    const QList<Bookmark> members = {post(QStringLiteral("1"), QStringLiteral("al"),
                                          {photoAt(mediaFile(QStringLiteral("p.jpg"), jpegBytes(4, 4)))})};

    // A cancelled panel writes nothing and says nothing.
    BriefExport::run(*state, board, std::nullopt, members);
    EXPECT_EQ(platform.chooseFolderRequests.size(), 1);
    EXPECT_TRUE(tree(out.path()).isEmpty());
    EXPECT_TRUE(state->toasts().isEmpty());

    // A folder that cannot be written in (a file stands where a folder would go, which stops every
    // user, root included): "Export failed", nothing revealed.
    const QString blocker = out.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(writeFile(blocker, QByteArray("file")));
    exportInto(blocker + QStringLiteral("/inside"), board, std::nullopt, members);
    EXPECT_EQ(tree(out.path()), QStringList{QStringLiteral("blocker")});
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("exclamationmark.triangle|Export failed")});
    EXPECT_TRUE(platform.revealedPaths.isEmpty());

    // "brief.md" that cannot be replaced (a folder in its place): failed, and the folder stays.
    ASSERT_TRUE(QDir().mkpath(out.filePath(QStringLiteral("moods-brief/brief.md"))));
    // The earlier failure left the same text, so it is dismissed first and the toast found below
    // can only come from this export.
    state->dismissToast(state->toasts().front().id);
    exportInto(out.path(), board, std::nullopt, members);
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("exclamationmark.triangle|Export failed")});
    EXPECT_TRUE(QFileInfo(out.filePath(QStringLiteral("moods-brief/brief.md"))).isDir());
    EXPECT_TRUE(platform.revealedPaths.isEmpty());
}

TEST_F(BriefExportTest, BoardsWhoseNamesCleanAlikeNeverShareAFolder)
{
    // Each of the three names cleans to "a-b", so all compete for "a-b-brief"; the later boards
    // get a number after a space.
    const Board boards[] = {{QStringLiteral("b1"), QStringLiteral("A/B"), std::nullopt, {}},
                            {QStringLiteral("b2"), QStringLiteral("a-b"), std::nullopt, {}},
                            {QStringLiteral("b3"), QStringLiteral("a b"), std::nullopt, {}}};
    const QStringList folders = {QStringLiteral("a-b-brief"), QStringLiteral("a-b-brief 2"),
                                 QStringLiteral("a-b-brief 3")};
    const auto exportBoard = [&](int i, const QString& body) {
        // The width 4 + i gives each board a different picture, so comparing 01-al.jpg with its
        // source shows that the image sits in the right folder. Running this again for the same i
        // asks for the same picture, so no second copy appears in the export.
        const QString photo = mediaFile(QStringLiteral("p%1.jpg").arg(i), jpegBytes(4 + i, 4, Qt::blue, Qt::blue));
        exportInto(out.path(), boards[i], Moodboard::Brief{{}, body},
                   {post(QString::number(i), QStringLiteral("al"), {photoAt(photo)})});
    };
    for (int i = 0; i < 3; ++i)
        exportBoard(i, QStringLiteral("# Board %1\n").arg(i));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(folders[i].toStdString());
        EXPECT_TRUE(QString::fromUtf8(readFile(out.filePath(folders[i] + QStringLiteral("/brief.md"))))
                        .startsWith(QStringLiteral("# Board %1\n").arg(i)));
        EXPECT_EQ(readFile(out.filePath(folders[i] + QStringLiteral("/images/01-al.jpg"))),
                  readFile(media.filePath(QStringLiteral("p%1.jpg").arg(i))));
        // value() returns an empty string past the end, so a missing reveal fails the comparison
        // instead of reading out of range.
        EXPECT_EQ(platform.revealedPaths.value(i), out.filePath(folders[i]));
    }

    // Each board exported again finds its own folder, whatever order the exports come in.
    exportBoard(1, QStringLiteral("# Board 1, again\n"));
    exportBoard(0, QStringLiteral("# Board 0, again\n"));
    // The first round revealed three paths; mid(3) leaves those of the repeated exports, board 1
    // before board 0.
    EXPECT_EQ(platform.revealedPaths.mid(3), (QStringList{out.filePath(folders[1]), out.filePath(folders[0])}));
    EXPECT_TRUE(QString::fromUtf8(readFile(out.filePath(folders[0] + QStringLiteral("/brief.md"))))
                    .startsWith(QStringLiteral("# Board 0, again\n")));
    EXPECT_TRUE(QString::fromUtf8(readFile(out.filePath(folders[2] + QStringLiteral("/brief.md"))))
                    .startsWith(QStringLiteral("# Board 2\n")));

    // A folder of that name holding a brief.md of unknown origin is left alone too.
    TempFolder other;
    // No board has exported into this parent folder yet, so "a-b-brief" is taken only by a
    // brief.md that no export wrote. Board 0 has to move to the next number here, although it has
    // the plain name under out.
    ASSERT_TRUE(QDir().mkpath(other.filePath(QStringLiteral("a-b-brief"))));
    ASSERT_TRUE(writeFile(other.filePath(QStringLiteral("a-b-brief/brief.md")), QByteArray("someone's notes")));
    platform.chooseFolderAnswers.push_back(other.path());
    BriefExport::run(*state, boards[0], std::nullopt, {});
    EXPECT_EQ(readFile(other.filePath(QStringLiteral("a-b-brief/brief.md"))), QByteArray("someone's notes"));
    EXPECT_TRUE(QFileInfo(other.filePath(QStringLiteral("a-b-brief 2/brief.md"))).isFile());
    // tree() counts folders and files alike, 4 entries for each of 3 boards. The repeated exports
    // added none, and as hidden files are listed too, no marker file sits in the folders.
    EXPECT_EQ(tree(out.path()).size(), 12);   // three folders, each with brief.md, images and one photo
}

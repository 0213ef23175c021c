/*
 * Checks the export that copies the media of chosen posts into a folder the user picked: how files
 * are named, where each kind of item gets its bytes, and how saved and failed items are counted.
 * The fixture adds a target folder next to the media library, and save() runs the export on a
 * worker thread against the fixture's store. The first number of an Outcome counts files that are
 * in place afterwards, including those already there, and the second counts failures. Since
 * presence is judged by file name, repeated runs rely on names being stable.
 */
#include "MediaFixture.h"

#include "Media/SelectionMediaExport.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class SelectionMediaExportTest : public MediaFixture {
protected:
    void SetUp() override
    {
        // The base class goes first: it checks that the temporary folder and the server work, and
        // it creates the store that save() hands to the export.
        MediaFixture::SetUp();
        folder = temp.filePath(QStringLiteral("Chosen"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // Runs the export off the main thread, as the application does.
    SelectionMediaExport::Outcome save(const QList<Bookmark>& posts)
    {
        // The worker gets a plain pointer, while the posts and the folder name are copied into the
        // lambda. The pointer stays valid because await ends in result(), which blocks until the
        // run has finished, even after a timeout was reported.
        MediaStore* media = store.get();
        const QString target = folder;
        return await(
            QtConcurrent::run([media, posts, target] { return SelectionMediaExport::run(*media, posts, target); }),
            20000);
    }

    // post() gives its author the handle "someone", as the expected names show. This variant
    // replaces it.
    Bookmark byHandle(const QString& handle, const QString& id, QList<MediaItem> media) const
    {
        Bookmark bookmark = post(id, std::move(media));
        bookmark.author.handle = handle;
        return bookmark;
    }

    // Read by save() at the moment of the call, so a test can point it elsewhere beforehand.
    QString folder;
};

TEST_F(SelectionMediaExportTest, FileNames)
{
    MediaItem video = mediaItem("video", QStringLiteral("https://m.example/poster.png"));
    video.video = QStringLiteral("https://m.example/v.m3u8");
    const MediaItem noVideoAddress = mediaItem("animated_gif", QStringLiteral("https://m.example/still.png"));
    struct Case {
        QString handle, id;
        MediaItem media;
        QString expected;
    };
    // Names are handle, post id and position joined by hyphens, with "post" for an empty handle.
    // Separators and null characters become underscores, as does a dot at the very start:
    // "../../evil" turns into ".._.._evil" and then "_._.._evil". Escapes are decoded before that,
    // so j%2Fp%5Cg ends as j_p_g. The extension keeps its case, unlike in the library, and an item
    // with a video address gets mp4 even if that address ends in m3u8.
    const Case cases[] = {
        {"someone", "42", mediaItem("photo", "https://m.example/a/b.PNG?format=x"), "someone-42-0.PNG"},
        {"", "42", mediaItem("photo", "https://m.example/media/abc"), "post-42-0.jpg"},
        {"someone", "42", mediaItem("photo", "not a url"), "someone-42-0.jpg"},
        {"someone", "42", mediaItem("photo", "https://m.example/dir.v2/"), "someone-42-0.v2"},
        {"someone", "42", video, "someone-42-0.mp4"},
        {"someone", "42", noVideoAddress, "someone-42-0.png"},
        {"../../evil", "a/b\\c", mediaItem("photo", "https://m.example/x.jpg"), "_._.._evil-a_b_c-0.jpg"},
        {".hidden", "7", mediaItem("photo", "https://m.example/x.jpg"), "_hidden-7-0.jpg"},
        {QString("nul") + QChar(0) + "byte", "8", mediaItem("photo", "https://m.example/x.jpg"), "nul_byte-8-0.jpg"},
        {"someone", "9", mediaItem("photo", "https://m.example/x.j%2Fp%5Cg"), "someone-9-0.j_p_g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(SelectionMediaExport::fileName(byHandle(c.handle, c.id, {c.media}), 0), c.expected);
    }
    // The position counts from 0 within the post's media list.
    const Bookmark two =
        post(QStringLiteral("5"),
             {mediaItem("photo", "https://m.example/a.jpg"), mediaItem("photo", "https://m.example/b.gif")});
    EXPECT_EQ(SelectionMediaExport::fileName(two, 1), QStringLiteral("someone-5-1.gif"));
}

TEST_F(SelectionMediaExportTest, SummaryTexts)
{
    EXPECT_EQ(SelectionMediaExport::summary({0, 0}), QStringLiteral("Saved 0 files"));
    EXPECT_EQ(SelectionMediaExport::summary({1, 0}), QStringLiteral("Saved 1 files"));
    // The second half appears only when something failed, as the two lines above show.
    EXPECT_EQ(SelectionMediaExport::summary({2, 1}), QString::fromUtf8("Saved 2 files \u00b7 1 failed"));
}

TEST_F(SelectionMediaExportTest, CountsOnlyWholeAnswersAndSkipsWhatIsPresent)
{
    // The bodies are plain text and are still saved: the export goes by a complete, successful
    // answer and does not check that the bytes are an image.
    server.setBody(QStringLiteral("/a.jpg?name=large"), "first");
    server.setBody(QStringLiteral("/b.png?name=large"), "second");
    server.setBody(QStringLiteral("/c.jpg?name=large"), "<html>not found</html>", 404);
    const QList<Bookmark> posts = {
        post(QStringLiteral("1"), {mediaItem("photo", server.url("/a.jpg")), mediaItem("photo", server.url("/b.png"))}),
        post(QStringLiteral("2"), {mediaItem("photo", server.url("/c.jpg"))}),
    };

    EXPECT_EQ(save(posts), (SelectionMediaExport::Outcome{2, 1}));
    EXPECT_EQ(readFile(folder + "/someone-1-0.jpg"), "first");
    EXPECT_EQ(readFile(folder + "/someone-1-1.png"), "second");
    // The error page is not saved as the image, so a later run tries the item again.
    EXPECT_EQ(filesBelow(folder), (QStringList{"someone-1-0.jpg", "someone-1-1.png"}));

    server.setBody(QStringLiteral("/c.jpg?name=large"), "third");
    server.resetCounters();
    // The two files from the first run count as saved again without being fetched. The total is
    // therefore 3, while the one request is for the item that failed before.
    EXPECT_EQ(save(posts), (SelectionMediaExport::Outcome{3, 0}));
    EXPECT_EQ(server.totalRequests(), 1);
    EXPECT_EQ(readFile(folder + "/someone-2-0.jpg"), "third");

    server.resetCounters();
    EXPECT_EQ(save(posts), (SelectionMediaExport::Outcome{3, 0}));
    EXPECT_EQ(server.totalRequests(), 0);
}

TEST_F(SelectionMediaExportTest, SourcesOfEachKindOfItem)
{
    const QString local = temp.filePath(QStringLiteral("local.jpg"));
    ASSERT_TRUE(writeFile(local, "local bytes"));

    MediaItem video = mediaItem("video", server.url("/poster.jpg"));
    video.video = server.url("/clip.mp4");
    video.localPath = local;   // the poster image: a video is still fetched from its video address
    MediaItem copied = mediaItem("photo", server.url("/never.jpg"));
    // A photo with a local file is copied from it. Its address gets no answer registered, and the
    // count below confirms that it is not asked for.
    copied.localPath = local;
    MediaItem gif = mediaItem("animated_gif", server.url("/still.png"));   // no video address: its URL as is
    MediaItem otherScheme = mediaItem("video", server.url("/poster2.jpg"));
    otherScheme.video = QStringLiteral("file:///etc/hostname");
    MediaItem unreadable = mediaItem("photo", QStringLiteral("has spaces in it"));
    server.setBody(QStringLiteral("/clip.mp4"), "video bytes");
    server.setBody(QStringLiteral("/still.png"), "gif still");

    // The five items keep positions 0 to 4 in the file names. Only four of them are counted, 3
    // saved and 1 failed.
    const SelectionMediaExport::Outcome outcome =
        save({post(QStringLiteral("3"), {video, copied, gif, otherScheme, unreadable})});

    // Saved: the video, the copy and the still; failed: the file URL; the unreadable address counts
    // neither way.
    EXPECT_EQ(outcome, (SelectionMediaExport::Outcome{3, 1}));
    EXPECT_EQ(readFile(folder + "/someone-3-0.mp4"), "video bytes");
    EXPECT_EQ(readFile(folder + "/someone-3-1.jpg"), "local bytes");
    EXPECT_EQ(readFile(folder + "/someone-3-2.png"), "gif still");
    EXPECT_EQ(server.requestCount(QStringLiteral("/never.jpg?name=large")), 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/poster.jpg")), 0);
    EXPECT_EQ(filesBelow(folder), (QStringList{"someone-3-0.mp4", "someone-3-1.jpg", "someone-3-2.png"}));
}

TEST_F(SelectionMediaExportTest, UnsafeNamesStayInsideTheFolder)
{
    server.setBody(QStringLiteral("/x.jpg?name=large"), "payload");
    const QList<Bookmark> posts = {
        byHandle(QStringLiteral("../.."), QStringLiteral("../../escape"), {mediaItem("photo", server.url("/x.jpg"))}),
        byHandle(QStringLiteral(".."), QStringLiteral("/"), {mediaItem("photo", server.url("/x.jpg"))}),
        byHandle(QStringLiteral("a\\b"), QStringLiteral("1"), {mediaItem("photo", server.url("/x.jpg"))}),
    };

    EXPECT_EQ(save(posts), (SelectionMediaExport::Outcome{3, 0}));

    const QStringList files = filesBelow(folder);
    // For handle ".." and id "/" the raw name is "..-/-0.jpg": the slash becomes an underscore,
    // then the leading dot does, giving "_.-_-0.jpg". Dots later in a name stay, since without
    // separators they cannot climb out of the folder.
    EXPECT_EQ(files, (QStringList{"_.-_-0.jpg", "_._..-.._.._escape-0.jpg", "a_b-1-0.jpg"}));
    for (const QString& file : files)
        EXPECT_FALSE(file.contains(QLatin1Char('/')));
    // Nothing was written beside the chosen folder or above it.
    for (const QString& file : filesBelow(temp.path()))
        EXPECT_TRUE(file.startsWith(QStringLiteral("Chosen/"))) << file.toStdString();
}

TEST_F(SelectionMediaExportTest, LongVideosStreamPastTheLibraryLimit)
{
    // The body is 1 MiB, sixteen times the 64 KiB limit set here. It must arrive whole, so the
    // export does not apply the limit that stops library downloads.
    makeStore(network(30000, 64 * 1024));
    const QByteArray body(1024 * 1024, 'v');
    server.setBody(QStringLiteral("/long.mp4"), body);
    MediaItem video = mediaItem("video", server.url("/poster.jpg"));
    video.video = server.url("/long.mp4");

    EXPECT_EQ(save({post(QStringLiteral("4"), {video})}), (SelectionMediaExport::Outcome{1, 0}));
    EXPECT_EQ(readFile(folder + "/someone-4-0.mp4"), body);
}

TEST_F(SelectionMediaExportTest, AnUnwritableFolderGivesFailures)
{
    server.setBody(QStringLiteral("/a.jpg?name=large"), "first");
    const QString file = temp.filePath(QStringLiteral("plain-file"));
    ASSERT_TRUE(writeFile(file, "x"));
    // Nothing can be created below a plain file, so the item counts as one failure. The file's own
    // content must survive the attempt.
    folder = file;   // a file, not a folder

    EXPECT_EQ(save({post(QStringLiteral("1"), {mediaItem("photo", server.url("/a.jpg"))})}),
              (SelectionMediaExport::Outcome{0, 1}));
    EXPECT_EQ(readFile(file), "x");
}

TEST(SelectionMediaExportNames, PlainFileNames)
{
    EXPECT_TRUE(MediaStore::isPlainFileName(QStringLiteral("a-1-0.jpg")));
    // Only "." and ".." stand for folders; three dots are an ordinary name. The rejected names are
    // those two, the empty one and names containing a separator of either kind or a null
    // character.
    EXPECT_TRUE(MediaStore::isPlainFileName(QStringLiteral("...")));
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                                QStringLiteral("a\\b"), QString("a") + QChar(0)}) {
        EXPECT_FALSE(MediaStore::isPlainFileName(name)) << name.toStdString();
    }
}

}   // namespace

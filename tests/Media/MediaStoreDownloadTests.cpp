/*
 * Drives MediaStore through whole downloads against the fixture's local server and checks what is
 * requested, what is written and which paths come back. The usual flow is to register answers,
 * build a post, await the future, then compare localPath with the file on disk and the server's
 * counters. Item files are named by their position within a folder named by the post id, and
 * avatars share the _avatars folder. Counters add up over a test, so a test that measures a second
 * step resets them in between. The MediaStorePaths tests at the end need no server.
 */
#include "MediaFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class MediaStoreDownload : public MediaFixture {};

TEST_F(MediaStoreDownload, PhotoTriesTheLargeRenditionFirst)
{
    server.setBody(QStringLiteral("/media/p.JPG?name=large"), photoBytes("large"));
    server.setBody(QStringLiteral("/media/p.JPG"), photoBytes("plain"));

    const QList<MediaItem> media =
        await(store->downloadMedia(post(QStringLiteral("1001"), {mediaItem("photo", server.url("/media/p.JPG"))})));

    // The name is the item's position plus the extension of its address in lower case, so item 0
    // at p.JPG becomes 0.jpg.
    const QString expected = base() + QStringLiteral("/1001/0.jpg");
    ASSERT_EQ(media.size(), 1);
    EXPECT_EQ(media[0].localPath, expected);
    EXPECT_EQ(readFile(expected), photoBytes("large"));
    // Requests are counted per full target, query included. The request for ?name=large does not
    // appear under the plain path, so 0 means that no fallback took place.
    EXPECT_EQ(server.requestCount(QStringLiteral("/media/p.JPG")), 0);
}

TEST_F(MediaStoreDownload, PhotoFallsBackToThePlainURL)
{
    server.setBody(QStringLiteral("/media/a.png?name=large"), {}, 404);
    server.setBody(QStringLiteral("/media/a.png"), photoBytes("plain"));

    const QList<MediaItem> media =
        await(store->downloadMedia(post(QStringLiteral("1002"), {mediaItem("photo", server.url("/media/a.png"))})));

    // The fallback changes where the bytes come from but not the file's name.
    EXPECT_EQ(media[0].localPath, base() + QStringLiteral("/1002/0.png"));
    EXPECT_EQ(readFile(base() + QStringLiteral("/1002/0.png")), photoBytes("plain"));
}

TEST_F(MediaStoreDownload, FailedAnswersWriteNothing)
{
    // The 64 KiB limit is what makes the 4 MiB body below too large.
    makeStore(network(30000, 64 * 1024));
    struct Case {
        const char* name;
        TestHttpServer::Response response;
        // A dropped connection can swallow the next request sent on it, so only the others are counted.
        bool connectionSurvives = true;
    };
    TestHttpServer::Response dropped{200, QByteArray(600, 'x'), {}, 0, false, 100, 0};
    // The rows fill Response by position, so reordering its fields would change what they mean.
    const Case cases[] = {
        {"not found", {404, "missing", {}, 0, false, -1, 0}},
        {"server error", {500, "oops", {}, 0, false, -1, 0}},
        {"empty body", {200, {}, {}, 0, false, -1, 0}},
        {"cut off", dropped, false},
        {"too large", {200, QByteArray(4 * 1024 * 1024, 'x'), {}, 0, false, -1, 0}},
        {"redirect to nowhere", {302, {}, {{"Location", "/gone"}}, 0, false, -1, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/video/%1.mp4").arg(n);
        server.setResponse(path, c.response);
        MediaItem video = mediaItem("video", server.url(path));
        MediaItem kept = mediaItem("animated_gif", server.url(path));
        // A failed download must not erase a path the item already had. The request count below
        // also shows that such a path alone does not stop the store from trying to fetch the item.
        kept.localPath = QStringLiteral("/earlier/path.jpg");
        const QString id = QString::number(2000 + n++);
        // The counters are cleared for each case, so the count below covers this post alone.
        server.resetCounters();

        const QList<MediaItem> media = await(store->downloadMedia(post(id, {video, kept})));

        ASSERT_EQ(media.size(), 2);
        EXPECT_EQ(media[0].localPath, std::nullopt);
        EXPECT_EQ(media[1].localPath, QStringLiteral("/earlier/path.jpg"));
        // Each item is tried twice with the plain URL.
        if (c.connectionSurvives) {
            // Both items share one address, so two items with two attempts each give 4. In the
            // redirect case the follow-up to /gone is counted under its own path and does not add
            // to this.
            EXPECT_EQ(server.requestCount(path), 4);
        }
        // The post's folder must be gone too. The filesBelow check after the loop lists files and
        // would not notice an empty folder.
        EXPECT_FALSE(QFileInfo::exists(base() + QLatin1Char('/') + id));
    }
    EXPECT_EQ(filesBelow(base()), QStringList());
}

// A video item's `url` is its still image: the JPEG is stored as the item's image, and the video at
// its `video` address is never fetched by the store.
TEST_F(MediaStoreDownload, AVideoItemKeepsItsPosterAsItsImage)
{
    // A real JPEG is needed twice over: the body has to pass the content check, and the thumbnail
    // at the end has to be made from the stored file.
    const QByteArray poster = jpegBytes(32, 18);
    server.setBody(QStringLiteral("/poster.jpg"), poster);
    server.setBody(QStringLiteral("/clip.mp4"), videoBytes("clip"));
    MediaItem video = mediaItem("video", server.url("/poster.jpg"));
    video.video = server.url("/clip.mp4");

    const QList<MediaItem> media = await(store->downloadMedia(post(QStringLiteral("2600"), {video})));

    ASSERT_EQ(media.size(), 1);
    EXPECT_EQ(media[0].localPath, base() + QStringLiteral("/2600/0.jpg"));
    EXPECT_EQ(media[0].video, server.url("/clip.mp4"));
    QFile stored(base() + QStringLiteral("/2600/0.jpg"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), poster);
    EXPECT_EQ(server.requestCount(QStringLiteral("/clip.mp4")), 0);
    EXPECT_TRUE(store->thumbnail(*media[0].localPath, 16).has_value());
}

TEST_F(MediaStoreDownload, SilentServerTimesOut)
{
    // Both addresses hang, so the fallback runs into the limit as well. Waits of 250 ms stay far
    // below await's 10 s.
    makeStore(network(250, 64 * 1024));
    TestHttpServer::Response hanging;
    hanging.hang = true;
    server.setResponse(QStringLiteral("/hang.jpg?name=large"), hanging);
    server.setResponse(QStringLiteral("/hang.jpg"), hanging);

    const QList<MediaItem> media =
        await(store->downloadMedia(post(QStringLiteral("2500"), {mediaItem("photo", server.url("/hang.jpg"))})));

    EXPECT_EQ(media[0].localPath, std::nullopt);
    EXPECT_EQ(filesBelow(base()), QStringList());
}

TEST_F(MediaStoreDownload, OnlyTheItemsThatArriveGetAPath)
{
    // The addresses of items 0 and 2 get no answer registered, so only the middle item can arrive.
    server.setBody(QStringLiteral("/b.gif"), photoBytes("second"));
    const QList<MediaItem> media = await(store->downloadMedia(
        post(QStringLiteral("3000"),
             {mediaItem("photo", server.url("/a.jpg")), mediaItem("animated_gif", server.url("/b.gif")),
              mediaItem("video", server.url("/c.mp4"))})));

    EXPECT_EQ(media[0].localPath, std::nullopt);
    // Names follow the position in the post, not the number of arrivals: the second item is 1.gif
    // even though item 0 failed. The extension comes from the address, since the body is a PNG.
    EXPECT_EQ(media[1].localPath, base() + QStringLiteral("/3000/1.gif"));
    EXPECT_EQ(media[2].localPath, std::nullopt);
    EXPECT_EQ(filesBelow(base()), QStringList{QStringLiteral("3000/1.gif")});
}

TEST_F(MediaStoreDownload, EmptyPostFoldersLeftByAKilledDownloadGo)
{
    // What a download killed mid-way leaves: post folders with nothing in them. Beside them a post
    // folder with a file, the avatars' folder, a folder not named like a post and a link stay.
    for (const char* name : {"5001", "5002", "5003", "_avatars", "not a post"})
        ASSERT_TRUE(QDir().mkpath(base() + QLatin1Char('/') + QString::fromLatin1(name)));
    ASSERT_TRUE(writeFile(base() + QStringLiteral("/5003/0.jpg"), photoBytes("kept")));
    TempFolder elsewhere;
    // The link has a name that would do for a post and leads to an empty folder, so it is the
    // closest thing to a folder that should go. Following it would count a third removal and
    // delete a folder outside the media folder.
    ASSERT_TRUE(QFile::link(elsewhere.path(), base() + QStringLiteral("/5004")));

    // Just 5001 and 5002 count: 5003 holds a file, and the other entries are not post folders.
    EXPECT_EQ(MediaStore::removeEmptyPostFolders(base()), 2);
    for (const char* gone : {"5001", "5002"})
        EXPECT_FALSE(QFileInfo::exists(base() + QLatin1Char('/') + QString::fromLatin1(gone))) << gone;
    // exists() follows links, so for 5004 this holds only while both the link and the folder it
    // leads to are there.
    for (const char* kept : {"5003", "_avatars", "not a post", "5004"})
        EXPECT_TRUE(QFileInfo(base() + QLatin1Char('/') + QString::fromLatin1(kept)).exists()) << kept;
    EXPECT_TRUE(QFileInfo(elsewhere.path()).isDir());

    // The next download of a post whose folder was left empty removes it when nothing arrives.
    ASSERT_TRUE(QDir().mkpath(base() + QStringLiteral("/5005")));
    const QList<MediaItem> media =
        await(store->downloadMedia(post(QStringLiteral("5005"), {mediaItem("photo", server.url("/missing.jpg"))})));
    EXPECT_EQ(media[0].localPath, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(base() + QStringLiteral("/5005")));
}

TEST_F(MediaStoreDownload, SecondRunMakesNoRequest)
{
    server.setBody(QStringLiteral("/a.jpg?name=large"), photoBytes("a"));
    // The address has no extension, so the poster is stored as 1.jpg although its bytes are a PNG.
    // The second run has to arrive at the same name to find it.
    server.setBody(QStringLiteral("/v"), photoBytes("poster"));
    server.setBody(QStringLiteral("/avatar_200x200.png"), photoBytes("face"));
    Bookmark bookmark =
        post(QStringLiteral("4000"), {mediaItem("photo", server.url("/a.jpg")), mediaItem("video", server.url("/v"))});
    bookmark.author.avatar = server.url("/avatar_normal.png");

    const QList<MediaItem> first = await(store->downloadMedia(bookmark));
    // One request each for the large photo, the poster and the avatar. All three succeed at the
    // first attempt, so no fallback or retry adds to the count.
    EXPECT_EQ(server.totalRequests(), 3);
    server.resetCounters();
    // The bookmark goes in again without the paths from the first run, so the store has to find
    // what it already holds without help from the caller. The results must still be equal, local
    // paths included.
    const QList<MediaItem> second = await(store->downloadMedia(bookmark));

    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second[1].localPath, base() + QStringLiteral("/4000/1.jpg"));
}

TEST_F(MediaStoreDownload, NeverMoreThanFourConnectionsPerHost)
{
    QList<MediaItem> first;
    QList<MediaItem> second;
    for (int i = 0; i < 10; ++i) {
        for (QList<MediaItem>* list : {&first, &second}) {
            const QString path = QStringLiteral("/slow/%1-%2.jpg").arg(list == &first ? 'a' : 'b').arg(i);
            // Only the large rendition is registered. Each photo then costs exactly one request,
            // provided that none of them fails.
            server.setResponse(path + QStringLiteral("?name=large"), {200, photoBytes("image"), {}, 40, false, -1, 0});
            list->append(mediaItem("photo", server.url(path)));
        }
    }
    // Two posts at once, as the pipeline's two workers do.
    const QFuture<QList<MediaItem>> a = store->downloadMedia(post(QStringLiteral("5001"), first));
    const QFuture<QList<MediaItem>> b = store->downloadMedia(post(QStringLiteral("5002"), second));
    const QList<MediaItem> ra = await(a);
    const QList<MediaItem> rb = await(b);

    EXPECT_EQ(server.totalRequests(), 20);
    // The limit is shared by all downloads from a host: four per post would allow a peak of 8
    // here.
    EXPECT_LE(server.peakConnections(), 4);
    EXPECT_GE(server.peakConnections(), 2);   // the downloads do run side by side
    for (const QList<MediaItem>* list : {&ra, &rb}) {
        for (const MediaItem& media : *list)
            EXPECT_TRUE(media.localPath.has_value());
    }
}

TEST_F(MediaStoreDownload, AvatarTakesTheLargerRenditionAndTheHandleName)
{
    server.setBody(QStringLiteral("/pic/x_200x200.png"), photoBytes("avatar"));
    Bookmark bookmark = post(QStringLiteral("6000"), {});
    // With no handle to name the file after, the store falls back to the base name "unknown".
    bookmark.author.handle.clear();
    bookmark.author.avatar = server.url("/pic/x_normal.png");

    const QList<MediaItem> media = await(store->downloadMedia(bookmark));

    // The avatar is fetched as a side effect and never appears in the returned list, which holds
    // the post's own items, here none.
    EXPECT_TRUE(media.isEmpty());
    EXPECT_EQ(server.totalRequests(), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/pic/x_normal.png")), 0);
    EXPECT_EQ(readFile(base() + QStringLiteral("/_avatars/unknown.png")), photoBytes("avatar"));
    // The lookup must be given the rewritten address, as the download used it. It then leads to
    // the same file.
    EXPECT_EQ(store->localAvatarURL(QString(), MediaStore::largeAvatarURL(*bookmark.author.avatar)),
              QUrl::fromLocalFile(base() + QStringLiteral("/_avatars/unknown.png")));

    server.resetCounters();
    bookmark.author.avatar.reset();
    await(store->downloadMedia(bookmark));
    EXPECT_EQ(server.totalRequests(), 0);
}

TEST_F(MediaStoreDownload, UnsafePostIdsGetNoMediaWork)
{
    // Something that must survive every attempt, next to and inside the media folder.
    const QString outside = temp.filePath(QStringLiteral("Library/keep.txt"));
    ASSERT_TRUE(writeFile(outside, "keep"));
    ASSERT_TRUE(writeFile(base() + QStringLiteral("/_avatars/someone.jpg"), "face"));
    ASSERT_TRUE(writeFile(base() + QStringLiteral("/777/0.jpg"), "other post"));
    server.setBody(QStringLiteral("/a.jpg?name=large"), "a");

    // The ids cover an empty one, dot folders, separators, an absolute path, a leading underscore,
    // a space, a letter outside ASCII and 129 characters, one more than is accepted. The
    // underscore matters because a post called _avatars would share the avatars' folder, and
    // removing its media would delete every avatar.
    const QStringList ids = {QString(),
                             QStringLiteral("."),
                             QStringLiteral(".."),
                             QStringLiteral("../.."),
                             QStringLiteral("../../.config/autostart"),
                             QStringLiteral("_avatars"),
                             QStringLiteral("_x"),
                             QStringLiteral("a/b"),
                             QStringLiteral("/tmp"),
                             QStringLiteral("a b"),
                             QStringLiteral("1\u00e9"),
                             QString(129, QLatin1Char('1'))};
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        // Each entry point has to refuse on its own: a caller may ask for the folder or remove
        // media without checking the id first.
        EXPECT_FALSE(MediaStore::isSafePostId(id));
        EXPECT_EQ(store->postFolderPath(id), std::nullopt);
        const QList<MediaItem> media =
            await(store->downloadMedia(post(id, {mediaItem("photo", server.url("/a.jpg"))})));
        EXPECT_EQ(media[0].localPath, std::nullopt);
        EXPECT_FALSE(store->removeMedia(id));
    }
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_EQ(readFile(outside), "keep");
    // The sentinel files are unchanged in number and place, so neither a download nor a removal
    // has touched another post, the avatars or the folder above.
    EXPECT_EQ(filesBelow(base()), (QStringList{QStringLiteral("777/0.jpg"), QStringLiteral("_avatars/someone.jpg")}));

    // Real ids are safe and their folder goes with them.
    EXPECT_TRUE(MediaStore::isSafePostId(QStringLiteral("1790000000000000000")));
    // 128 characters pass and 129 failed above, which fixes the limit from both sides.
    EXPECT_TRUE(MediaStore::isSafePostId(QString(128, QLatin1Char('9'))));
    EXPECT_TRUE(store->removeMedia(QStringLiteral("777")));
    EXPECT_EQ(filesBelow(base()), QStringList{QStringLiteral("_avatars/someone.jpg")});
}

TEST_F(MediaStoreDownload, UnsafeHandlesStayInsideTheAvatarFolder)
{
    const QStringList handles = {QStringLiteral("."),           QStringLiteral(".."),  QStringLiteral("../../evil"),
                                 QStringLiteral("a/b"),         QStringLiteral("x.y"), QStringLiteral("\u00fcber"),
                                 QString(129, QLatin1Char('h'))};
    int n = 0;
    for (const QString& handle : handles) {
        SCOPED_TRACE(handle.toStdString());
        // Unlike an unsafe post id, an unsafe handle does not stop the download. The avatar is
        // stored under a digest in place of the handle, which keeps separators and dots out of the
        // path.
        EXPECT_FALSE(MediaStore::isSafeHandle(handle));
        const QString path = QStringLiteral("/face%1_200x200.png").arg(n++);
        server.setBody(path, photoBytes("face"));
        Bookmark bookmark = post(QStringLiteral("8000"), {});
        bookmark.author.handle = handle;
        // Turns the served address back into the _normal. form that a bookmark carries. The
        // store's own rewrite then leads to the registered _200x200. path.
        bookmark.author.avatar = server.url(path).replace(QStringLiteral("_200x200."), QStringLiteral("_normal."));
        await(store->downloadMedia(bookmark));

        const QString file = store->localAvatarURL(handle, server.url(path)).toLocalFile();
        EXPECT_EQ(QFileInfo(file).absolutePath(), base() + QStringLiteral("/_avatars"));
        EXPECT_EQ(QFileInfo(file).completeBaseName().size(), 64);   // the hex digest
        EXPECT_EQ(readFile(file), photoBytes("face"));
    }
    // Counting from the temporary folder's root catches a file written anywhere outside the avatar
    // folder. Seven handles must give seven files, so two of them sharing a name would also fail.
    EXPECT_EQ(filesBelow(temp.path()).size(), handles.size());
    // A leading underscore is fine in a handle, though not in a post id, and a safe handle is used
    // as the base name unchanged.
    EXPECT_TRUE(MediaStore::isSafeHandle(QStringLiteral("_under_score-1")));
    EXPECT_EQ(MediaStore::avatarBaseName(QStringLiteral("_under_score-1")), QStringLiteral("_under_score-1"));
}

TEST_F(MediaStoreDownload, OnlyHttpAndHttpsAreFetched)
{
    const QString secret = temp.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(writeFile(secret, "secret"));
    // The scheme has to be checked again on every redirect. These two items start at an acceptable
    // http address and only then lead to a file or to inline data.
    server.setRedirect(QStringLiteral("/to-file"), QUrl::fromLocalFile(secret).toString());
    server.setRedirect(QStringLiteral("/to-data"), QStringLiteral("data:text/plain,hello"));
    server.setRedirect(QStringLiteral("/to-http"), server.url("/final"));
    server.setBody(QStringLiteral("/final"), photoBytes("followed"));

    const QStringList refused = {QUrl::fromLocalFile(secret).toString(),
                                 QStringLiteral("data:text/plain,hello"),
                                 QStringLiteral("qrc:/icons/x.png"),
                                 QStringLiteral("ftp://127.0.0.1/x.jpg"),
                                 QStringLiteral("not a url"),
                                 server.url("/to-file"),
                                 server.url("/to-data")};
    QList<MediaItem> items;
    for (const QString& url : refused)
        items.append(mediaItem("video", url));
    // Placed last, so it has position 7 after the seven refused items and is stored as 7.jpg. It
    // shows that redirects as such are followed.
    items.append(mediaItem("video", server.url("/to-http")));

    const QList<MediaItem> media = await(store->downloadMedia(post(QStringLiteral("9000"), items)));

    for (qsizetype i = 0; i < refused.size(); ++i)
        EXPECT_EQ(media[i].localPath, std::nullopt) << refused[i].toStdString();
    EXPECT_EQ(media.last().localPath, base() + QStringLiteral("/9000/%1.jpg").arg(refused.size()));
    EXPECT_EQ(filesBelow(base()), QStringList{QStringLiteral("9000/%1.jpg").arg(refused.size())});
}

TEST_F(MediaStoreDownload, DownloadRefusesDestinationsOutsideTheMediaFolder)
{
    server.setBody(QStringLiteral("/f"), "data");
    // Besides a neighbour of the media folder and a path that climbs out with "..", the folder
    // itself is refused, with and without a trailing slash, because it cannot be a file. A
    // relative path is refused too.
    const QStringList destinations = {temp.filePath(QStringLiteral("Library/escape.jpg")),
                                      base() + QStringLiteral("/../escape.jpg"), base(), base() + QStringLiteral("/"),
                                      QStringLiteral("relative.jpg")};
    for (const QString& destination : destinations)
        EXPECT_FALSE(await(store->download(server.url("/f"), destination))) << destination.toStdString();
    // The destination is checked before anything is requested.
    EXPECT_EQ(server.totalRequests(), 0);
    // A path inside the folder works and its missing parents x and y are created. The body "data"
    // is kept as it is: download() does not apply the content checks that a post's items go
    // through.
    EXPECT_TRUE(await(store->download(server.url("/f"), base() + QStringLiteral("/x/y/0.bin"))));
    EXPECT_EQ(filesBelow(temp.path()), QStringList{QStringLiteral("Library/Media/x/y/0.bin")});
}

TEST_F(MediaStoreDownload, DiskUsageCountsEveryFile)
{
    ASSERT_TRUE(writeFile(base() + QStringLiteral("/1/0.jpg"), QByteArray(1000, 'a')));
    ASSERT_TRUE(writeFile(base() + QStringLiteral("/1/1.png"), QByteArray(24, 'b')));
    ASSERT_TRUE(writeFile(base() + QStringLiteral("/_avatars/x.jpg"), QByteArray(7, 'c')));
    // 1000 + 24 + 7 = 1031, so avatars count along with the posts' files.
    EXPECT_EQ(store->diskUsageBytes(), 1031);
    EXPECT_TRUE(store->removeAllMedia());
    EXPECT_FALSE(QFileInfo::exists(base()));
    // The folder itself is gone by now, and a missing folder counts as 0 bytes, not as an error.
    EXPECT_EQ(store->diskUsageBytes(), 0);

    // Later downloads recreate the folders they need.
    server.setBody(QStringLiteral("/a.jpg?name=large"), photoBytes("a"));
    const QList<MediaItem> media =
        await(store->downloadMedia(post(QStringLiteral("2"), {mediaItem("photo", server.url("/a.jpg"))})));
    EXPECT_EQ(media[0].localPath, base() + QStringLiteral("/2/0.jpg"));
}

TEST(MediaStorePaths, FileExtensionRule)
{
    // The extension is what follows the last dot of the last path segment, in lower case, without
    // query or fragment. Hence file.tar.gz gives gz, while the dot in a.b/file and the format=png
    // in a query are ignored. Anything unusual falls back to jpg: an empty extension, one of seven
    // letters, or one with an escape, an underscore or a letter outside ASCII.
    const std::pair<const char*, const char*> cases[] = {
        {"https://pbs.example/media/p.JPG", "jpg"},
        {"https://pbs.example/media/abc.PNG?name=small", "png"},
        {"https://pbs.example/media/abc?format=png&name=small", "jpg"},
        {"https://pbs.example/media/clip.MP4", "mp4"},
        {"https://pbs.example/a.b/file", "jpg"},
        {"https://pbs.example/file.", "jpg"},
        {"https://pbs.example/file.tar.gz", "gz"},
        {"https://pbs.example/file.jpeg#frag", "jpeg"},
        {"https://pbs.example/file.toolong", "jpg"},
        {"https://pbs.example/file.p%2Fng", "jpg"},
        {"https://pbs.example/file.j_g", "jpg"},
        {"https://pbs.example/file.%C3%A4bc", "jpg"},
        {"file.webp", "webp"},
        {"", "jpg"},
    };
    for (const auto& [url, extension] : cases)
        EXPECT_EQ(MediaStore::fileExtension(QString::fromUtf8(url)), QString::fromUtf8(extension)) << url;
}

TEST(MediaStorePaths, LargeAvatarRendition)
{
    EXPECT_EQ(MediaStore::largeAvatarURL(QStringLiteral("https://pbs.example/p/x_normal.jpg")),
              QStringLiteral("https://pbs.example/p/x_200x200.jpg"));
    // Every occurrence of "_normal." is replaced, not just the last one. The dot belongs to the
    // match, which is why the address without an extension below comes back unchanged.
    EXPECT_EQ(MediaStore::largeAvatarURL(QStringLiteral("https://pbs.example/a_normal.b_normal.png")),
              QStringLiteral("https://pbs.example/a_200x200.b_200x200.png"));
    EXPECT_EQ(MediaStore::largeAvatarURL(QStringLiteral("https://pbs.example/x_normal")),
              QStringLiteral("https://pbs.example/x_normal"));
}

TEST(MediaStorePaths, AStoreWithoutAFolderUsesTheDataFolder)
{
    // Options without a basePath make the store choose its own folder. The constructor also
    // creates it, as the isDir check shows.
    MediaStore store(MediaStore::Options{});
    EXPECT_TRUE(store.basePath().endsWith(QStringLiteral("/Tallowpin/Media")));
    EXPECT_TRUE(QFileInfo(store.basePath()).isDir());
    // The trailing slash matters: relative addresses resolved against this URL land inside the
    // media folder, whereas without it they would replace its last segment.
    EXPECT_EQ(store.baseURL(), QUrl::fromLocalFile(store.basePath() + QLatin1Char('/')));
}

}   // namespace

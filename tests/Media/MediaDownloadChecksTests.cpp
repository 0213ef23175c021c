/*
 * Checks which fetched bodies end up on disk and which addresses are contacted at all. The tests
 * script answers on the fixture's local server, run downloadMedia through await, then compare the
 * localPath of the returned items with the files below the media folder and, where it matters,
 * with the server's counters. Answers must be registered before the download starts. A test that
 * needs other limits or the real policy calls makeStore first, because a store takes its options
 * when it is constructed.
 */
#include "MediaFixture.h"

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class MediaDownloadChecks : public MediaFixture {};

TestHttpServer::Response answer(const QByteArray& body, const QByteArray& contentType)
{
    TestHttpServer::Response response;
    response.body = body;
    // Passing {} adds no Content-Type header here, so such a case declares no type of its own and
    // has to be judged by its bytes.
    if (!contentType.isEmpty())
        response.headers.append({"Content-Type", contentType});
    return response;
}

TEST_F(MediaDownloadChecks, OnlyBodiesThatAreWhatTheItemSaysAreKept)
{
    const QByteArray html = "<!doctype html><html><body>Sign in</body></html>";
    struct Case {
        const char* name;
        const char* type;
        TestHttpServer::Response response;
        bool kept;
    };
    // The declared type does not rescue or condemn a photo by itself: HTML sent as image/jpeg is
    // refused, while a JPEG sent as application/octet-stream is kept. An animated_gif item accepts
    // both an MP4 body and an image, whereas a video item accepts just an image.
    const Case cases[] = {
        {"html for a photo", "photo", answer(html, "text/html"), false},
        {"html for a photo, said to be an image", "photo", answer(html, "image/jpeg"), false},
        {"an image too large to decode", "photo", answer(pngHeaderOnly(40000, 40000), "image/png"), false},
        {"html for a video", "video", answer(html, "text/html"), false},
        {"html for an animated picture", "animated_gif", answer(html, "text/html"), false},
        {"a jpeg photo", "photo", answer(jpegBytes(16, 8), "application/octet-stream"), true},
        {"a png photo without a type", "photo", answer(pngBytes(3, 3), {}), true},
        // A video item's `url` is its poster: the video file itself is no poster.
        {"a video body for a video's poster, by its type", "video", answer("opaque", "video/mp4"), false},
        {"an mp4 body for a video's poster", "video", answer(videoBytes("mp4"), "application/octet-stream"), false},
        {"a webm body for a video's poster", "video", answer(QByteArray("\x1a\x45\xdf\xa3webm"), {}), false},
        {"a jpeg poster of a video", "video", answer(jpegBytes(16, 8), "image/jpeg"), true},
        {"an animated picture as a video", "animated_gif", answer(videoBytes("gif"), {}), true},
        {"an animated picture as an image", "animated_gif", answer(pngBytes(2, 2), "image/gif"), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/m/%1.bin").arg(n);
        server.setResponse(path, c.response);
        // Photos ask for the ?name=large address first and the other kinds for the plain one. With
        // the same answer on both, a refused photo cannot be rescued by its fallback.
        server.setResponse(path + QStringLiteral("?name=large"), c.response);
        // n advances here, after the path has used it: the first case pairs /m/0.bin with post
        // 100, the second /m/1.bin with post 101. Separate ids keep one case's files out of the
        // next case's count.
        const QString id = QString::number(100 + n++);

        const QList<MediaItem> media = await(store->downloadMedia(post(id, {mediaItem(c.type, server.url(path))})));

        ASSERT_EQ(media.size(), 1);
        EXPECT_EQ(media[0].localPath.has_value(), c.kept);
        // Catches a refused body that was left on disk although no path was reported for it.
        EXPECT_EQ(filesBelow(base() + QLatin1Char('/') + id).size(), c.kept ? 1 : 0);
    }

    // An avatar is an image too.
    server.setResponse(QStringLiteral("/face_200x200.jpg"), answer(html, "text/html"));
    // The avatar's _normal. address is rewritten to _200x200. before the request, so the answer is
    // registered under the rewritten name.
    Bookmark bookmark = post(QStringLiteral("200"), {});
    bookmark.author.avatar = server.url("/face_normal.jpg");
    await(store->downloadMedia(bookmark));
    // Without this count the empty folder below would also pass if the avatar had never been
    // fetched.
    EXPECT_EQ(server.requestCount(QStringLiteral("/face_200x200.jpg")), 1);
    EXPECT_EQ(filesBelow(base() + QStringLiteral("/_avatars")), QStringList());
}

TEST_F(MediaDownloadChecks, ADripPastTheDeadlineKeepsNothing)
{
    // The local variable hides the fixture's network() from its own declaration onwards, so the
    // call needs this->. The 30 s timeout lies beyond await's 10 s, which leaves the 300 ms
    // deadline as the limit that has to end the download.
    MediaDownloader::Options network = this->network(30000, 64 * 1024);
    network.deadlineMs = 300;
    makeStore(network);
    TestHttpServer::Response drip = answer(photoBytes("slow"), "image/png");
    drip.dripMs = 100;   // a byte now and then: never silent for long, never done in time
    server.setResponse(QStringLiteral("/drip.png?name=large"), drip);
    server.setResponse(QStringLiteral("/drip.png"), drip);

    const QList<MediaItem> media =
        await(store->downloadMedia(post(QStringLiteral("300"), {mediaItem("photo", server.url("/drip.png"))})));

    EXPECT_EQ(media[0].localPath, std::nullopt);
    // The plain address is still tried once after the large rendition has run out of time.
    EXPECT_EQ(server.requestCount(QStringLiteral("/drip.png")), 1);
    EXPECT_EQ(filesBelow(base()), QStringList());
}

TEST_F(MediaDownloadChecks, TheRealPolicyNeverReachesThisMachineOrItsNetwork)
{
    makeStore(network(30000, 64 * 1024), /*realPolicy=*/true);
    const QString port = QString::number(server.port());
    server.setBody(QStringLiteral("/a.jpg"), photoBytes("a"));
    server.setBody(QStringLiteral("/a.jpg?name=large"), photoBytes("a"));
    server.setBody(QStringLiteral("/face_200x200.jpg"), photoBytes("face"));
    const QStringList urls = {
        server.url("/a.jpg"),
        QStringLiteral("http://10.0.0.1:%1/a.jpg").arg(port),
        QStringLiteral("http://169.254.1.1:%1/a.jpg").arg(port),
        QStringLiteral("http://localhost:%1/a.jpg").arg(port),
        QStringLiteral("http://[::1]:%1/a.jpg").arg(port),
        QStringLiteral("http://0.0.0.0:%1/a.jpg").arg(port),
        QStringLiteral("http://2130706433:%1/a.jpg").arg(port),
    };
    QList<MediaItem> items;
    for (const QString& url : urls)
        items.append(mediaItem("photo", url));
    Bookmark bookmark = post(QStringLiteral("400"), items);
    bookmark.author.avatar = QStringLiteral("http://localhost:%1/face_normal.jpg").arg(port);

    const QList<MediaItem> media = await(store->downloadMedia(bookmark));

    for (qsizetype i = 0; i < urls.size(); ++i)
        EXPECT_EQ(media[i].localPath, std::nullopt) << urls[i].toStdString();
    EXPECT_EQ(server.totalRequests(), 0);
    // Stricter than the request count: a connection opened and dropped before sending a request
    // would show up here.
    EXPECT_EQ(server.totalConnections(), 0);
    EXPECT_EQ(filesBelow(base()), QStringList());

    // The same server is reached under the test policy, by address and by name.
    makeStore(network(30000, 64 * 1024));
    // urls[0] is the server's own address and urls[3] the localhost name. This shows that the
    // refusals above came from the policy and not from a server that was down.
    const QList<MediaItem> admitted = await(
        store->downloadMedia(post(QStringLiteral("401"), {mediaItem("photo", urls[0]), mediaItem("photo", urls[3])})));
    EXPECT_TRUE(admitted[0].localPath.has_value());
    EXPECT_TRUE(admitted[1].localPath.has_value());
}

}   // namespace

/*
 * Checks how an image gets from a local file or an HTTP address through the loader into its cache
 * and onto the widgets that paint it. Asking the loader for an image it does not have yet returns
 * a null image and starts the work; the test then turns the event loop until the image is there or
 * the request counts as failed. The widgets go the same way from setSource or setAuthor. The
 * fixture sets up a folder, a loopback server, a store and a loader on that store, and the
 * server's request counts show whether the network was used.
 */
#include "ViewsFixture.h"

#include "Media/MediaDownloader.h"
#include "Media/MediaStore.h"
#include "Media/ThumbnailLoader.h"
#include "Platform/FetchPolicy.h"
#include "Platform/HeapPages.h"
#include "support/TestHttpServer.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "Views/Components/AvatarView.h"
#include "Views/Components/Painting.h"
#include "Views/Components/ThumbnailImage.h"
#include "Views/Theme.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>

namespace tallowpin {
namespace {

using namespace tallowpin::test;

class ThumbnailLoaderTest : public ViewsFixture {
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(server.isListening());
        MediaStore::Options options;
        options.basePath = temp.filePath(QStringLiteral("Media"));
        options.network.timeoutMs = 5000;
        options.network.policy = FetchPolicy::admittingLoopback();   // the test server is on loopback
        store = std::make_unique<MediaStore>(options);
        loader = std::make_unique<ThumbnailLoader>(*store);
    }
    void TearDown() override
    {
        // Decodes handed to the pool finish before the store goes.
        waitUntil([&] { return loader->pendingCount() == 0; }, 5000);
        // The loader's count covers its own requests only; painting can also put work on the
        // shared pool, so that is drained too.
        QThreadPool::globalInstance()->waitForDone();
        // The loader was built on the store, so it goes first.
        loader.reset();
        store.reset();
        ViewsFixture::TearDown();
    }

    QString writeImage(const QString& name, const QByteArray& bytes)
    {
        const QString path = temp.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // The widget's centre pixel once nothing is loading any more.
    static QColor settledCentre(QWidget& widget, ThumbnailLoader& loader)
    {
        // The result is not checked: after a timeout the pixel is simply that of whatever is
        // shown, and the caller's colour check fails.
        waitUntil([&] { return loader.pendingCount() == 0; }, 5000);
        // The count can reach zero with events for the widget still queued; this turn delivers
        // them before the picture is taken.
        QCoreApplication::processEvents();
        const QImage image = widget.grab().toImage();
        // The middle is worked out from the grabbed image, not the widget, because on a scaled
        // screen the grab has more pixels than the widget has points.
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    TempFolder temp;
    TestHttpServer server;
    std::unique_ptr<MediaStore> store;
    std::unique_ptr<ThumbnailLoader> loader;
};

TEST_F(ThumbnailLoaderTest, UndecodableLocalFileFallsBackToTheRemoteImage)
{
    // The file exists and can be read, so it is the decoding that fails, not the lookup.
    const QString broken = writeImage(QStringLiteral("broken.jpg"), QByteArray("not an image"));
    server.setBody(QStringLiteral("/img.png"), pngBytes(80, 60, Qt::green));
    ThumbnailImage view(*loader);
    view.resize(40, 30);
    view.setSource(broken, server.url(QStringLiteral("/img.png")), 40);
    // Attached before the event loop turns, so an answer that arrives later is counted.
    QSignalSpy spy(loader.get(), &ThumbnailLoader::loaded);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.image().isNull(); }, 8000));
    EXPECT_EQ(server.requestCount(QStringLiteral("/img.png")), 1);
    // The failed local attempt is not announced by itself: local try and download together give
    // one answer, and it carries the key the view waits for.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), view.key());
    // Decoded at no more than twice the asked size, shown at half its pixels.
    EXPECT_LE(std::max(view.image().width(), view.image().height()), 80);
    EXPECT_TRUE(settledCentre(view, *loader) == QColor(Qt::green));
}

TEST_F(ThumbnailLoaderTest, RemoteImagesAreDecodedAtTwiceTheShownSizeAtMost)
{
    server.setBody(QStringLiteral("/big.jpg"), jpegBytes(2000, 1000));
    ThumbnailLoader::Request request{QString(), server.url(QStringLiteral("/big.jpg")), 100, true};
    EXPECT_TRUE(loader->image(request).isNull());
    // Each poll asks for the image again, so a request that is already under way has to be joined
    // and not started anew; the single download counted below depends on it.
    ASSERT_TRUE(waitUntil([&] { return !loader->image(request).isNull(); }, 8000));
    const QImage image = loader->image(request);
    // 100 points at the default ratio of 2 allow 200 pixels on the longer side, and the 2:1 shape
    // gives 100 on the other. The image carries that ratio, so its size in points is 200 / 2 by
    // 100 / 2.
    EXPECT_EQ(image.width(), 200);
    EXPECT_EQ(image.height(), 100);
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(100, 50));
    EXPECT_EQ(server.requestCount(QStringLiteral("/big.jpg")), 1);
}

// A request tells the ratio it is shown at; the image has at most its points × that ratio in pixels.
TEST_F(ThumbnailLoaderTest, AnImageIsDecodedAtTheRatioItIsShownAt)
{
    const QString path = writeImage(QStringLiteral("ratio.jpg"), jpegBytes(2000, 1000));
    const struct {
        double ratio;
        QSize pixels;
    } cases[] = {{1, {100, 50}}, {1.5, {150, 75}}, {2, {200, 100}}};
    for (const auto& c : cases) {
        // The longer side gets 100 points × ratio: at 1.5 that is 150 pixels, and half of it, 75,
        // for the height.
        ThumbnailLoader::Request request{path, QString(), 100, false, c.ratio};
        // Path and size are the same in each round, so a null image here shows that the ratio is
        // part of what tells cached images apart. Without it the second round would get the
        // 100-pixel image of the first.
        EXPECT_TRUE(loader->image(request).isNull()) << c.ratio;
        ASSERT_TRUE(waitUntil([&] { return !loader->image(request).isNull(); }, 8000)) << c.ratio;
        EXPECT_EQ(loader->image(request).size(), c.pixels) << c.ratio;
    }
}

// An image larger than the cache's whole budget is not kept there; its asker still gets it, from
// one decode (or one download), instead of asking again at every answer.
TEST_F(ThumbnailLoaderTest, AnImageTheCacheDoesNotKeepIsHandedToItsAskerOnce)
{
    MediaStore::Options options;
    options.basePath = temp.filePath(QStringLiteral("Small"));
    options.network.timeoutMs = 5000;
    options.network.policy = FetchPolicy::admittingLoopback();
    // 400 × 300 asked for at 100 points is decoded to 200 × 150; at four bytes a pixel that is
    // 120000 bytes against a budget of 65536.
    options.thumbnailCacheBytes = 64 * 1024;   // less than one 200 × 150 image
    MediaStore small(options);
    ThumbnailLoader smallLoader(small);
    server.setBody(QStringLiteral("/large.png"), pngBytes(400, 300, Qt::green));
    const struct {
        const char* what;
        QString localPath;
        QString remoteURL;
    } cases[] = {{"local", writeImage(QStringLiteral("large.png"), pngBytes(400, 300, Qt::green)), QString()},
                 {"remote", QString(), server.url(QStringLiteral("/large.png"))}};
    for (const auto& c : cases) {
        ThumbnailImage view(smallLoader);
        view.resize(100, 75);
        // A new view and a new spy for each case keep the answers of the two sources apart.
        QSignalSpy answers(&smallLoader, &ThumbnailLoader::loaded);
        view.setSource(c.localPath, c.remoteURL, 100);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return !view.image().isNull(); }, 8000)) << c.what;
        EXPECT_EQ(view.image().size(), QSize(200, 150)) << c.what;
        // The view already has its image here. The extra time lets a repeated request show itself,
        // which would happen if the view looked in the cache after the answer, found nothing and
        // asked again.
        QTest::qWait(300);
        EXPECT_EQ(answers.count(), 1) << c.what;
        EXPECT_EQ(smallLoader.pendingCount(), 0) << c.what;
        EXPECT_EQ(small.thumbnailCache().count(), 0) << c.what;
    }
    // Counted over both cases: the local one never goes to the server, the remote one goes once.
    EXPECT_EQ(server.requestCount(QStringLiteral("/large.png")), 1);
}

TEST_F(ThumbnailLoaderTest, MemoryFetchTakesOnlyWholeBoundedAnswers)
{
    server.setBody(QStringLiteral("/small"), QByteArray("12345"));
    server.setBody(QStringLiteral("/large"), QByteArray(64, 'x'));
    server.setBody(QStringLiteral("/empty"), QByteArray());
    server.setBody(QStringLiteral("/error"), QByteArray("oops"), 500);
    server.setRedirect(QStringLiteral("/moved"), server.url(QStringLiteral("/small")));
    MediaDownloader::Options options;
    options.policy = FetchPolicy::admittingLoopback();
    MediaDownloader downloader(options);
    // The limit passed below is 32 bytes, so 5 bytes pass and 64 do not. An empty body counts as
    // no answer and not as an empty array, an error status loses its body, and a redirect is
    // followed to the 5 bytes it points at.
    const std::pair<const char*, std::optional<QByteArray>> cases[] = {
        {"/small", QByteArray("12345")}, {"/large", std::nullopt},        {"/empty", std::nullopt},
        {"/error", std::nullopt},        {"/moved", QByteArray("12345")},
    };
    for (const auto& [path, expected] : cases) {
        // Kept apart from the result, because an answer of nothing is also an answer and would
        // look the same as none yet.
        bool done = false;
        std::optional<QByteArray> got;
        downloader.fetchData(server.url(QString::fromUtf8(path)), 32, [&](std::optional<QByteArray> body) {
            got = std::move(body);
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }, 8000)) << path;
        EXPECT_EQ(got, expected) << path;
    }
}

// The decoding threads' freed pages go back to the system once per burst of loads, after it is over.
TEST_F(ThumbnailLoaderTest, ABurstOfLoadsHandsFreedPagesBackOnceItIsOver)
{
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths << writeImage(QStringLiteral("photo-%1.jpg").arg(i), jpegBytes(400, 300));
    for (int burst = 0; burst < 2; ++burst) {
        // The counter belongs to the process and may have moved in earlier tests, so only the
        // difference from here on counts.
        const int before = HeapPages::freePageReturns();
        // The second burst asks at 60 points instead of 50. At the same size the images would come
        // from the cache and there would be no burst to observe.
        for (const QString& path : paths)
            EXPECT_TRUE(loader->image({path, QString(), 50.0 + burst * 10}).isNull()) << burst;
        ASSERT_GT(loader->pendingCount(), 0);
        ASSERT_TRUE(waitUntil([&] { return loader->pendingCount() == 0; }, 5000));
        // Not at once: a scroll's next loads may follow right away.
        EXPECT_EQ(HeapPages::freePageReturns(), before) << burst;
        ASSERT_TRUE(waitUntil([&] { return HeapPages::freePageReturns() > before; }, 5000)) << burst;
        // Long enough for a second return to fall due if one were planned. The sleep blocks this
        // thread, so its timers fire only in the processEvents that follows, and the pool is
        // drained after that before the count is read.
        QThread::msleep(3 * ThumbnailLoader::settleMs);
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        // Six loads, one return: a return for each load would make the difference 6.
        EXPECT_EQ(HeapPages::freePageReturns(), before + 1) << burst;
        // Handing back free pages must leave the cached images alone, so each is still there
        // without a new load.
        for (const QString& path : paths)
            EXPECT_FALSE(loader->image({path, QString(), 50.0 + burst * 10}).isNull()) << burst;
    }
}

// The painter and the image scaling split their work over the shared thread pool and wait for it on
// the main thread: decodes run on threads of their own, so a pool kept busy (here every thread of it
// held) neither holds up the decodes nor is held up by them.
TEST_F(ThumbnailLoaderTest, LocalImagesDecodeWhileTheSharedPoolIsBusy)
{
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths << writeImage(QStringLiteral("busy-%1.jpg").arg(i), jpegBytes(400, 300));
    QThreadPool* shared = QThreadPool::globalInstance();
    QSemaphore release;
    QSemaphore holding;
    const int threads = shared->maxThreadCount();
    // One task for each thread of the pool: each reports that it has started, then blocks until it
    // is released.
    for (int i = 0; i < threads; ++i)
        shared->start([&] {
            holding.release();
            release.acquire();
        });
    // Passes only when all the tasks have reported, so from here on no thread of the pool is free.
    ASSERT_TRUE(holding.tryAcquire(threads, 5000));
    for (const QString& path : paths)
        EXPECT_TRUE(loader->image({path, QString(), 60}).isNull());
    // The outcome is kept and checked later: a failing assertion here would leave the test with
    // the pool's threads still blocked.
    const bool decoded = waitUntil([&] { return loader->pendingCount() == 0; }, 5000);
    release.release(threads);
    // The tasks refer to the semaphores on this stack, so they must have ended before the function
    // does.
    shared->waitForDone();
    ASSERT_TRUE(decoded);
    for (const QString& path : paths)
        EXPECT_FALSE(loader->image({path, QString(), 60}).isNull()) << path.toStdString();
}

TEST_F(ThumbnailLoaderTest, NoSourceShowsThePlaceholderAndRequestsNothing)
{
    ThumbnailImage view(*loader);
    view.resize(60, 60);
    view.setSource(QString(), QString(), 60);
    view.show();
    const QColor centreless = settledCentre(view, *loader);
    const QImage image = view.grab().toImage();
    // A point near the corner lies outside the symbol and shows the plain background.
    EXPECT_EQ(image.pixel(2, 2), Theme::cardSecondary().resolve(false).rgb());
    EXPECT_NE(centreless.rgb(), Theme::cardSecondary().resolve(false).rgb());   // the faint photo symbol
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_TRUE(view.image().isNull());
}

TEST_F(ThumbnailLoaderTest, OnlyHttpAddressesAreFetchedAndFailuresLeaveThePlaceholder)
{
    // The file is a real image, so the file address below fails for its scheme and not because
    // there is nothing to read.
    const QString local = writeImage(QStringLiteral("real.png"), pngBytes(10, 10, Qt::red));
    const struct {
        const char* name;
        QString url;
    } cases[] = {
        {"file address", QUrl::fromLocalFile(local).toString()},
        {"no scheme", QStringLiteral("pbs.example/x.jpg")},
        {"404", server.url(QStringLiteral("/missing.jpg"))},
        {"no image", server.url(QStringLiteral("/text"))},
    };
    server.setBody(QStringLiteral("/text"), QByteArray("hello"));
    for (const auto& c : cases) {
        ThumbnailLoader::Request request{QString(), c.url, 40, true};
        EXPECT_TRUE(loader->image(request).isNull()) << c.name;
        // A null image alone could also mean that the work is still going on; the failure mark
        // tells the two apart.
        ASSERT_TRUE(waitUntil([&] { return loader->hasFailed(request); }, 8000)) << c.name;
        EXPECT_TRUE(loader->image(request).isNull()) << c.name;
    }
    // Failed requests are not tried again until asked.
    const int requests = server.totalRequests();
    // Four failures but two requests: the missing page and the text reached the server, while the
    // file address and the one without a scheme were turned down before any request.
    EXPECT_EQ(requests, 2);
    // The fields equal those of the 404 case, so this is the same request to the loader and meets
    // its failure mark.
    ThumbnailLoader::Request again{QString(), server.url(QStringLiteral("/missing.jpg")), 40, true};
    loader->image(again);
    waitUntil([&] { return loader->pendingCount() == 0; }, 2000);
    EXPECT_EQ(server.totalRequests(), requests);
}

TEST_F(ThumbnailLoaderTest, AKeyChangeKeepsTheOldImageAndNoRemoteReplacesIt)
{
    const QString red = writeImage(QStringLiteral("red.png"), pngBytes(40, 40, Qt::red));
    server.setBody(QStringLiteral("/blue.png"), pngBytes(40, 40, Qt::blue));
    ThumbnailImage view(*loader);
    view.resize(40, 40);
    view.setSource(red, QString(), 40);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.image().isNull(); }, 8000));
    EXPECT_EQ(settledCentre(view, *loader), QColor(Qt::red));

    // The new key's local file is missing and its remote would work: the red image stays.
    view.setSource(temp.filePath(QStringLiteral("gone.png")), server.url(QStringLiteral("/blue.png")), 40);
    EXPECT_EQ(settledCentre(view, *loader), QColor(Qt::red));
    // The remote is not even asked for while the view still has an image to show.
    EXPECT_EQ(server.requestCount(QStringLiteral("/blue.png")), 0);

    // A new local file does replace it.
    const QString green = writeImage(QStringLiteral("green.png"), pngBytes(40, 40, Qt::green));
    view.setSource(green, QString(), 40);
    // The painted colour is polled, not image(): the view still holds the red image, so a check
    // for null would pass at once.
    ASSERT_TRUE(waitUntil([&] { return settledCentre(view, *loader) == QColor(Qt::green); }, 8000));
}

TEST_F(ThumbnailLoaderTest, AvatarAsksForTheLargerRendition)
{
    // Only the larger rendition is served. The author carries the _normal address, so the view has
    // to turn _normal into _200x200 before asking.
    server.setBody(QStringLiteral("/pic_200x200.png"), pngBytes(64, 64, Qt::blue));
    Author author;
    author.name = QStringLiteral("ada");
    author.handle = QStringLiteral("ada");
    author.avatar = server.url(QStringLiteral("/pic_normal.png"));
    AvatarView view(*loader);
    view.setAuthor(author, 32);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.image().isNull(); }, 8000));
    EXPECT_EQ(server.requestCount(QStringLiteral("/pic_200x200.png")), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/pic_normal.png")), 0);
    EXPECT_EQ(settledCentre(view, *loader), QColor(Qt::blue));
}

TEST_F(ThumbnailLoaderTest, CachedAvatarFileShowsWithoutARequest)
{
    Author author;
    author.name = QStringLiteral("Bo");
    author.handle = QStringLiteral("bo");
    author.avatar = server.url(QStringLiteral("/bo_normal.jpg"));
    // The view looks for the larger rendition, so the file has to lie where the store expects that
    // address, not the _normal one.
    const QUrl local = store->localAvatarURL(author.handle, MediaStore::largeAvatarURL(*author.avatar));
    ASSERT_TRUE(local.isLocalFile());
    // The store's folder is new, so the directories above the file may not exist yet, and writing
    // the file would not create them.
    QDir().mkpath(QFileInfo(local.toLocalFile()).absolutePath());
    ASSERT_TRUE(writeFile(local.toLocalFile(), pngBytes(64, 64, Qt::red)));
    AvatarView view(*loader);
    view.setAuthor(author, 32);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.image().isNull(); }, 8000));
    EXPECT_EQ(settledCentre(view, *loader), QColor(Qt::red));
    EXPECT_EQ(server.totalRequests(), 0);
}

TEST_F(ThumbnailLoaderTest, AvatarWithoutAddressShowsTheInitialOrABareCircle)
{
    EXPECT_EQ(Paint::avatarInitial(QStringLiteral("ada")), QStringLiteral("A"));
    // No name gives an empty string, which is what leaves the circle bare.
    EXPECT_EQ(Paint::avatarInitial(QString()), QString());
    // Upper case goes beyond ASCII.
    EXPECT_EQ(Paint::avatarInitial(QStringLiteral("élan")), QStringLiteral("É"));

    Author named;
    named.name = QStringLiteral("ada");
    Author nameless;
    AvatarView withInitial(*loader), bare(*loader);
    withInitial.setAuthor(named, 40);
    bare.setAuthor(nameless, 40);
    withInitial.show();
    bare.show();
    const QImage a = withInitial.grab().toImage(), b = bare.grab().toImage();
    const QRgb grey = Theme::cardSecondary().resolve(false).rgb();
    // Both are the grey circle; only the named one has ink in the middle.
    EXPECT_EQ(b.pixel(20, 20), grey);
    EXPECT_EQ(b.pixel(12, 8), grey);
    int ink = 0;
    // The square from 8 to 31 lies wholly inside the circle of radius 20: its corner (8, 8) is
    // about 17 from the centre (20, 20). Pixels that are not grey are therefore the letter and not
    // the circle's soft edge.
    for (int y = 8; y < 32; ++y)
        for (int x = 8; x < 32; ++x)
            ink += a.pixel(x, y) != grey;
    EXPECT_GT(ink, 20);
    EXPECT_EQ(server.totalRequests(), 0);
    EXPECT_EQ(loader->pendingCount(), 0);
}

// The initial is the display name's: an author with a handle but no name has the bare circle.
TEST_F(ThumbnailLoaderTest, AvatarOfANamelessAuthorIsTheBareCircleWhateverItsHandle)
{
    Author handleOnly;
    handleOnly.handle = QStringLiteral("lovelace");
    AvatarView view(*loader);
    view.setAuthor(handleOnly, 40);
    view.show();
    const QImage image = view.grab().toImage();
    const QRgb grey = Theme::cardSecondary().resolve(false).rgb();
    // Counted over the same square as for the initial above, but here a single pixel that is not
    // grey fails the test.
    int ink = 0;
    for (int y = 8; y < 32; ++y)
        for (int x = 8; x < 32; ++x)
            ink += image.pixel(x, y) != grey;
    EXPECT_EQ(ink, 0);
}

}   // namespace
}   // namespace tallowpin

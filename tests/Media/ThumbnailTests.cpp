#include "MediaFixture.h"

#include "Media/GuardedImageDecoder.h"
#include "Media/ThumbnailCache.h"

#include <QFile>

#include <thread>
#include <vector>

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class Thumbnails : public MediaFixture {
protected:
    QString image(const QString& name, const QByteArray& bytes)
    {
        const QString path = temp.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
};

TEST_F(Thumbnails, PixelAndPointSizes)
{
    const QString wide = image(QStringLiteral("wide.jpg"), jpegBytes(1000, 500));
    const QString odd = image(QStringLiteral("odd.png"), pngBytes(401, 300));
    const QString small = image(QStringLiteral("small.png"), pngBytes(100, 50));
    struct Case {
        QString path;
        double maxPixel;
        QSize pixels;
        QSize points;
    };
    const Case cases[] = {
        {wide, 120, {240, 120}, {120, 60}},
        {wide, 240, {480, 240}, {240, 120}},
        {wide, 120.9, {241, 121}, {120, 60}},   // asks for 241 pixels, cached as #120 after the first
        {odd, 200.9, {401, 300}, {200, 150}},
        {small, 200, {100, 50}, {50, 25}},       // never scaled up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(c.path).arg(c.maxPixel).toStdString());
        const std::optional<Thumbnail> thumbnail = store->thumbnail(c.path, c.maxPixel);
        ASSERT_TRUE(thumbnail.has_value());
        if (c.maxPixel == 120.9) {
            // Same key as 120 points: the cached image comes back.
            EXPECT_EQ(thumbnail->image.size(), QSize(240, 120));
        } else {
            EXPECT_EQ(thumbnail->image.size(), c.pixels);
        }
        EXPECT_EQ(thumbnail->pointSize, c.points);
        EXPECT_EQ(thumbnail->image.devicePixelRatio(), 2.0);
    }
    // The same path at 120 and 240 points: two entries.
    EXPECT_EQ(store->thumbnailCache().count(), 4);
}

TEST_F(Thumbnails, KeyIsPathAndWholePoints)
{
    EXPECT_EQ(MediaStore::thumbnailKey(QStringLiteral("/a/b.jpg"), 180), QStringLiteral("/a/b.jpg#180"));
    EXPECT_EQ(MediaStore::thumbnailKey(QStringLiteral("/a/b.jpg"), 180.99), QStringLiteral("/a/b.jpg#180"));
    EXPECT_EQ(MediaStore::thumbnailKey(QStringLiteral("/a/b#1.jpg"), 7.2), QStringLiteral("/a/b#1.jpg#7"));
}

TEST_F(Thumbnails, CachedImageIsServedWithoutTheFile)
{
    const QString path = image(QStringLiteral("a.jpg"), jpegBytes(300, 200));
    const std::optional<Thumbnail> first = store->thumbnail(path, 50);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(QFile::remove(path));
    const std::optional<Thumbnail> second = store->thumbnail(path, 50);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->image, first->image);
    EXPECT_EQ(store->thumbnail(path, 51), std::nullopt);
}

TEST_F(Thumbnails, FailuresAreNotCached)
{
    const QString path = temp.filePath(QStringLiteral("later.jpg"));
    EXPECT_EQ(store->thumbnail(path, 100), std::nullopt);
    EXPECT_EQ(store->thumbnailCache().count(), 0);
    ASSERT_TRUE(writeFile(path, "not an image"));
    EXPECT_EQ(store->thumbnail(path, 100), std::nullopt);
    ASSERT_TRUE(writeFile(path, jpegBytes(64, 64)));
    EXPECT_TRUE(store->thumbnail(path, 100).has_value());
    EXPECT_EQ(store->thumbnail(path, 0), std::nullopt);
    EXPECT_EQ(store->thumbnail(path, -5), std::nullopt);
}

TEST_F(Thumbnails, ExifOrientationIsApplied)
{
    // Stored 80 × 40, left half red and right half blue; orientation 6 turns it a quarter clockwise,
    // so it stands 40 × 80 with red on top. Orientation 8 turns it the other way, red at the bottom.
    const QByteArray stored = jpegBytes(80, 40, Qt::red, Qt::blue);
    struct Case {
        int orientation;
        QSize pixels;
        QPoint redAt;
        QPoint blueAt;
    };
    const Case cases[] = {
        {1, {80, 40}, {10, 20}, {70, 20}},
        {3, {80, 40}, {70, 20}, {10, 20}},
        {6, {40, 80}, {20, 10}, {20, 70}},
        {8, {40, 80}, {20, 70}, {20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const QString path = image(QStringLiteral("o%1.jpg").arg(c.orientation), withExifOrientation(stored, c.orientation));
        const std::optional<Thumbnail> thumbnail = store->thumbnail(path, 100);
        ASSERT_TRUE(thumbnail.has_value());
        EXPECT_EQ(thumbnail->image.size(), c.pixels);
        EXPECT_EQ(thumbnail->pointSize, c.pixels / 2);
        const QColor red = thumbnail->image.pixelColor(c.redAt);
        const QColor blue = thumbnail->image.pixelColor(c.blueAt);
        EXPECT_GT(red.red(), 200);
        EXPECT_LT(red.blue(), 60);
        EXPECT_GT(blue.blue(), 200);
        EXPECT_LT(blue.red(), 60);
        EXPECT_EQ(GuardedImageDecoder::orientedSize(path), c.pixels);
        // Downscaled the same way.
        const std::optional<Thumbnail> half = store->thumbnail(path, 10);
        ASSERT_TRUE(half.has_value());
        EXPECT_EQ(half->image.size(), c.pixels / 4);
    }
}

TEST_F(Thumbnails, DecompressionBombsAreRefused)
{
    const QString huge = image(QStringLiteral("huge.png"), pngHeaderOnly(20000, 20000));   // 1.6 GB of pixels
    const QString wide = image(QStringLiteral("wide.png"), pngHeaderOnly(40000, 10));
    EXPECT_EQ(GuardedImageDecoder::orientedSize(huge), QSize(20000, 20000));
    EXPECT_EQ(store->thumbnail(huge, 100), std::nullopt);
    EXPECT_EQ(store->thumbnail(wide, 100), std::nullopt);
    EXPECT_TRUE(GuardedImageDecoder::decode(huge).isNull());
    EXPECT_EQ(store->thumbnailCache().count(), 0);
}

TEST_F(Thumbnails, ConcurrentCallersShareTheCache)
{
    QStringList paths;
    for (int i = 0; i < 12; ++i)
        paths.append(image(QStringLiteral("c%1.jpg").arg(i), jpegBytes(200 + i, 100)));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < paths.size(); ++i) {
                    const double size = (i + t + round) % 2 ? 40 : 25;
                    const std::optional<Thumbnail> thumbnail = store->thumbnail(paths[i], size);
                    if (!thumbnail || thumbnail->image.width() != int(size * 2))
                        ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(store->thumbnailCache().count(), 24);
}

Thumbnail filled(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return Thumbnail{image, QSize(width / 2, height / 2)};
}

TEST(ThumbnailCacheTest, BoundedByEntriesLeastRecentlyUsedFirst)
{
    ThumbnailCache cache(3, 1 << 30);
    cache.insert(QStringLiteral("a"), filled(2, 2));
    cache.insert(QStringLiteral("b"), filled(2, 2));
    cache.insert(QStringLiteral("c"), filled(2, 2));
    ASSERT_TRUE(cache.find(QStringLiteral("a")));   // a becomes the most recent
    cache.insert(QStringLiteral("d"), filled(2, 2));
    EXPECT_EQ(cache.count(), 3);
    EXPECT_FALSE(cache.find(QStringLiteral("b")));
    EXPECT_TRUE(cache.find(QStringLiteral("a")));
    EXPECT_TRUE(cache.find(QStringLiteral("c")));
    EXPECT_TRUE(cache.find(QStringLiteral("d")));
}

TEST(ThumbnailCacheTest, BoundedByBytes)
{
    const qint64 one = ThumbnailCache::costOf(filled(100, 100));   // 40 000 pixel bytes and the entry
    ThumbnailCache cache(600, one * 2 + 10);
    cache.insert(QStringLiteral("a"), filled(100, 100));
    cache.insert(QStringLiteral("b"), filled(100, 100));
    EXPECT_EQ(cache.count(), 2);
    cache.insert(QStringLiteral("c"), filled(100, 100));
    EXPECT_EQ(cache.count(), 2);
    EXPECT_LE(cache.bytes(), cache.maxBytes());
    EXPECT_FALSE(cache.find(QStringLiteral("a")));
    // Larger than the whole budget: served by the caller but never kept, and evicts nothing.
    cache.insert(QStringLiteral("huge"), filled(400, 400));
    EXPECT_FALSE(cache.find(QStringLiteral("huge")));
    EXPECT_EQ(cache.count(), 2);
    // Replacing an entry counts it once.
    cache.insert(QStringLiteral("b"), filled(10, 10));
    EXPECT_EQ(cache.bytes(), one + ThumbnailCache::costOf(filled(10, 10)));
}

TEST(ThumbnailCacheTest, SafeUnderConcurrentUse)
{
    ThumbnailCache cache(50, ThumbnailCache::costOf(filled(16, 16)) * 40);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 3000; ++i) {
                const QString key = QString::number((i * 7 + t) % 97);
                if (i % 3 == 0)
                    cache.insert(key, filled(16, 16));
                else
                    (void)cache.find(key);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(cache.count(), 40);
    EXPECT_LE(cache.bytes(), cache.maxBytes());
}

} // namespace

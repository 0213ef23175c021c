#include "Views/Library/ScaledImageCache.h"
#include "Platform/HeapPages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tallowpin {
namespace {

// Every pixel a colour of its own, so a sample tells where it came from.
QImage numbered(QSize size, QImage::Format format)
{
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
    return image;
}

// Quick images take the source pixel under each pixel's centre of the image scaled to cover the
// box and cropped to its centre, whatever the ratio of the two; other formats take the general way.
TEST(ScaledImageCacheTests, QuickImagesSampleThePixelUnderEachCentre)
{
    struct Case {
        QSize source, box;
        QImage::Format format;
    };
    const Case cases[] = {
        {{400, 100}, {120, 90}, QImage::Format_RGB32},   // wide: cropped at the sides
        {{100, 400}, {120, 90}, QImage::Format_RGB32},   // tall: cropped top and bottom
        {{640, 480}, {339, 254}, QImage::Format_ARGB32_Premultiplied},
        {{10, 10}, {64, 48}, QImage::Format_RGB32},       // enlarged
        {{700, 525}, {700, 525}, QImage::Format_RGB32},   // the same size
    };
    for (const Case& c : cases) {
        const QImage source = numbered(c.source, c.format);
        const QImage quick = ScaledImageCache::nearestCovering(source, c.box);
        ASSERT_EQ(quick.size(), c.box) << c.source.width() << "x" << c.source.height();
        EXPECT_EQ(quick.format(), QImage::Format_ARGB32_Premultiplied);
        const QSize covering = c.source.scaled(c.box, Qt::KeepAspectRatioByExpanding);
        const double left = (covering.width() - c.box.width()) / 2;
        const double top = (covering.height() - c.box.height()) / 2;
        int wrong = 0;
        for (int y = 0; y < c.box.height(); ++y) {
            for (int x = 0; x < c.box.width(); ++x) {
                const int sx = int(std::floor((left + x + 0.5) * c.source.width() / covering.width()));
                const int sy = int(std::floor((top + y + 0.5) * c.source.height() / covering.height()));
                wrong += quick.pixel(x, y) != source.pixel(sx, sy) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << c.source.width() << "x" << c.source.height();
        // The cache hands out the same picture for quick frames.
        ScaledImageCache cache;
        EXPECT_EQ(cache.filled(source, QSizeF(c.box), 1.0, 0, ScaledImageCache::noCorners, true), quick);
    }
    // A format whose pixels are not premultiplied colours is scaled the general way.
    const QImage grey = numbered({200, 150}, QImage::Format_Grayscale8);
    EXPECT_TRUE(ScaledImageCache::nearestCovering(grey, {100, 75}).isNull());
    ScaledImageCache cache;
    EXPECT_EQ(cache.filled(grey, QSizeF(100, 75), 1.0, 0, ScaledImageCache::noCorners, true).size(), QSize(100, 75));
}

// A quick frame drawn band by band, without an image of its size, shows the pixels of the quick
// image drawn whole at the same point: at every device ratio, with every kind of corners, across
// the bands' seams, for a picture partly outside what is painted, and where the cache holds a
// filtered image of that size already (that one is drawn). Nothing new is held after it.
TEST(ScaledImageCacheTests, AQuickFrameDrawnInBandsShowsTheQuickImage)
{
    struct Case {
        const char* what;
        QSize source;
        QSizeF box;
        QPointF at;   // pixel-aligned at the ratio
        qreal ratio;
        QImage::Format format;
        double radius;
        ScaledImageCache::Corners corners;
        bool filteredHeld = false;
    };
    const Case cases[] = {
        {"a card's media",
         {700, 466},
         {339, 254},
         {17, 23},
         1.0,
         QImage::Format_RGB32,
         12,
         ScaledImageCache::topCorners},
        {"tall, many bands",
         {300, 1400},
         {210, 760},
         {5, 40},
         1.0,
         QImage::Format_RGB32,
         12,
         ScaledImageCache::topCorners},
        {"enlarged, with alpha",
         {40, 30},
         {160, 140},
         {0, 0},
         1.0,
         QImage::Format_ARGB32_Premultiplied,
         12,
         ScaledImageCache::topCorners},
        {"every corner", {300, 300}, {96, 200}, {10, 10}, 1.5, QImage::Format_RGB32, 8, ScaledImageCache::allCorners},
        {"no corners at ratio 2",
         {466, 700},
         {169.5, 300},
         {20.5, 30},
         2.0,
         QImage::Format_RGB32,
         0,
         ScaledImageCache::noCorners},
        {"top corners at ratio 1.5",
         {640, 480},
         {300, 310},
         {2, 4},
         1.5,
         QImage::Format_ARGB32_Premultiplied,
         12,
         ScaledImageCache::topCorners},
        {"above and below the painted area",
         {700, 466},
         {339, 600},
         {30, -180},
         1.0,
         QImage::Format_RGB32,
         12,
         ScaledImageCache::topCorners},
        {"lower than its corners",
         {700, 100},
         {339, 9},
         {3, 3},
         1.0,
         QImage::Format_RGB32,
         12,
         ScaledImageCache::topCorners},
        {"a format scaled the general way",
         {640, 480},
         {300, 225},
         {4, 4},
         1.0,
         QImage::Format_ARGB32,
         12,
         ScaledImageCache::topCorners},
        {"a filtered image held",
         {700, 466},
         {339, 254},
         {17, 23},
         1.0,
         QImage::Format_RGB32,
         12,
         ScaledImageCache::topCorners,
         true},
    };
    for (const Case& c : cases) {
        QImage source = numbered(c.source, c.format);
        if (c.format == QImage::Format_ARGB32_Premultiplied) {
            // Some translucent pixels, so what lies beneath shows through them.
            for (int y = 0; y < source.height(); y += 3)
                source.setPixel(y % source.width(), y, qPremultiply(qRgba(200, 40, 90, 100)));
        }
        // A patterned background, so corners blended over it show where they fall.
        const auto background = [&] {
            QImage target(QSize(400, 420) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < target.height(); ++y)
                for (int x = 0; x < target.width(); ++x)
                    target.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, 180));
            target.setDevicePixelRatio(c.ratio);
            return target;
        };
        ScaledImageCache whole;
        ScaledImageCache banded;
        if (c.filteredHeld) {
            whole.filled(source, c.box, c.ratio, c.radius, c.corners);
            banded.filled(source, c.box, c.ratio, c.radius, c.corners);
        }
        QImage expected = background();
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.drawImage(c.at, whole.filled(source, c.box, c.ratio, c.radius, c.corners, true));
        }
        const qsizetype held = banded.bytes();
        QImage drawn = background();
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            EXPECT_TRUE(banded.drawQuick(painter, c.at, source, c.box, c.ratio, c.radius, c.corners)) << c.what;
        }
        EXPECT_EQ(drawn, expected) << c.what;
        if (c.format != QImage::Format_ARGB32) {
            EXPECT_EQ(banded.bytes(), held) << c.what;
        }
        // The quick picture's corners are where the filtered picture's are, and as round: of an
        // opaque source the two differ in their edges' antialiasing only (a corner left square, on
        // the wrong side or of another radius differs by whole pixels).
        if (c.format == QImage::Format_RGB32 && !c.filteredHeld) {
            ScaledImageCache separate;
            const QImage quick = separate.filled(source, c.box, c.ratio, c.radius, c.corners, true);
            const QImage filtered = separate.filled(source, c.box, c.ratio, c.radius, c.corners);
            ASSERT_EQ(quick.size(), filtered.size()) << c.what;
            int worst = 0;
            for (int y = 0; y < quick.height(); ++y)
                for (int x = 0; x < quick.width(); ++x)
                    worst = std::max(worst, std::abs(qAlpha(quick.pixel(x, y)) - qAlpha(filtered.pixel(x, y))));
            EXPECT_LE(worst, 16) << c.what;
        }
    }
    // Nothing to draw: nothing drawn.
    ScaledImageCache cache;
    QImage target(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    EXPECT_FALSE(cache.drawQuick(painter, QPointF(), QImage(), QSizeF(5, 5), 1.0));
    EXPECT_FALSE(cache.drawQuick(painter, QPointF(), numbered({8, 8}, QImage::Format_RGB32), QSizeF(0, 5), 1.0));
}

// A card whose size moves draws the picture it holds for its image, at whatever size that was made:
// as it is at its own size, stretched by the painter at another; the filtered one before a quick
// one; nothing when none is held (another image, other corners, or after clear()).
TEST(ScaledImageCacheTests, AHeldPictureIsDrawnStretchedToAnotherSize)
{
    const QImage source = numbered({700, 466}, QImage::Format_RGB32);
    const QImage other = numbered({300, 300}, QImage::Format_RGB32);
    const QSizeF made(339, 254);
    const auto background = [] {
        QImage target(400, 420, QImage::Format_ARGB32_Premultiplied);
        target.fill(qRgb(20, 200, 90));
        return target;
    };
    // What the painter gives for `picture` stretched into `box` at `at`, without filtering.
    const auto stretched = [&](const QImage& picture, QPointF at, QSizeF box) {
        QImage target = background();
        QPainter painter(&target);
        painter.drawImage(QRectF(at, box), picture);
        return target;
    };
    ScaledImageCache cache;
    const QImage quick = cache.filled(source, made, 1.0, 12, ScaledImageCache::topCorners, true);
    struct Case {
        const char* what;
        bool filteredToo;   // the filtered picture made after the quick one
        QImage image;
        ScaledImageCache::Corners corners;
        QSizeF box;
        bool drawn;
    };
    const QList<Case> cases = {
        {"the quick picture, at its own size", false, source, ScaledImageCache::topCorners, made, true},
        {"the quick picture, stretched", false, source, ScaledImageCache::topCorners, {301, 231}, true},
        {"the filtered picture, at its own size", true, source, ScaledImageCache::topCorners, made, true},
        {"the filtered picture, stretched", true, source, ScaledImageCache::topCorners, {301, 231}, true},
        {"the filtered picture, larger", true, source, ScaledImageCache::topCorners, {360, 300}, true},
        {"another image", true, other, ScaledImageCache::topCorners, made, false},
        {"other corners", true, source, ScaledImageCache::allCorners, made, false},
    };
    for (const Case& c : cases) {
        const QImage filtered =
            c.filteredToo ? cache.filled(source, made, 1.0, 12, ScaledImageCache::topCorners) : QImage();
        const QPointF at(17, 23);
        QImage drawn = background();
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            EXPECT_EQ(cache.drawHeld(painter, QRectF(at, c.box), c.image, 1.0, 12, c.corners), c.drawn) << c.what;
        }
        if (!c.drawn) {
            EXPECT_EQ(drawn, background()) << c.what;
            continue;
        }
        const QImage& held = c.filteredToo ? filtered : quick;
        EXPECT_EQ(drawn, stretched(held, at, c.box)) << c.what;
        if (c.box == made) {
            EXPECT_EQ(drawn, [&] {
                QImage target = background();
                QPainter painter(&target);
                painter.drawImage(at, held);
                return target;
            }()) << c.what;
        }
    }
    // Nothing held any more, and nothing to draw: nothing drawn.
    cache.clear();
    QImage target = background();
    QPainter painter(&target);
    EXPECT_FALSE(cache.drawHeld(painter, QRectF(17, 23, 339, 254), source, 1.0, 12, ScaledImageCache::topCorners));
    EXPECT_FALSE(cache.drawHeld(painter, QRectF(17, 23, 339, 254), QImage(), 1.0, 12, ScaledImageCache::topCorners));
    EXPECT_FALSE(cache.drawHeld(painter, QRectF(17, 23, 0, 254), source, 1.0, 12, ScaledImageCache::topCorners));
    painter.end();
    EXPECT_EQ(target, background());
}

// Qt's own way to an image filling a box: scaled to cover it, its centre, premultiplied.
QImage coveredCentre(const QImage& image, QSize box)
{
    QImage scaled = image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    scaled = scaled.copy((scaled.width() - box.width()) / 2, (scaled.height() - box.height()) / 2, box.width(),
                         box.height());
    return scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// An image's pixels come from the memory of images the cache let go before; whatever that memory
// held, the picture is the one a cache of fresh memory gives, and without rounded corners the one
// Qt's own scaling gives.
TEST(ScaledImageCacheTests, ReusedPixelsGiveTheSamePictures)
{
    struct Case {
        QSize source, box;
        QImage::Format format;
        double radius;
        ScaledImageCache::Corners corners;
        bool quick;
    };
    const Case cases[] = {
        {{700, 466}, {339, 254}, QImage::Format_RGB32, 0, ScaledImageCache::noCorners, false},
        {{466, 700}, {339, 400}, QImage::Format_ARGB32_Premultiplied, 0, ScaledImageCache::noCorners, false},
        {{640, 480},
         {300, 225},
         QImage::Format_ARGB32,
         0,
         ScaledImageCache::noCorners,
         false},   // the general conversion
        {{500, 500}, {320, 310}, QImage::Format_Grayscale8, 0, ScaledImageCache::noCorners, false},
        {{700, 466}, {339, 254}, QImage::Format_RGB32, 12, ScaledImageCache::topCorners, false},
        {{700, 466}, {338, 250}, QImage::Format_RGB32, 12, ScaledImageCache::topCorners, true},
        {{300, 300}, {96, 96}, QImage::Format_RGB32, 8, ScaledImageCache::allCorners, false},
    };
    // Room for about two images: each one lets an older one go, whose memory the next one takes.
    ScaledImageCache reusing(2 * 339 * 400 * 4);
    // Memory holding a picture of its own first.
    for (int i = 0; i < 6; ++i)
        reusing.filled(numbered({350 + i, 420}, QImage::Format_RGB32), QSizeF(340, 400 - i), 1.0);
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const QImage source = numbered(c.source, c.format);
            const QImage reused = reusing.filled(source, QSizeF(c.box), 1.0, c.radius, c.corners, c.quick);
            ScaledImageCache fresh;
            EXPECT_EQ(reused, fresh.filled(source, QSizeF(c.box), 1.0, c.radius, c.corners, c.quick))
                << c.box.width() << "x" << c.box.height() << " round " << round;
            if (c.corners == ScaledImageCache::noCorners && !c.quick) {
                EXPECT_EQ(reused, coveredCentre(source, c.box)) << c.box.width() << "x" << c.box.height();
            }
        }
    }
    // What it lets go stays at hand for the next images.
    reusing.clear();
    EXPECT_EQ(reusing.bytes(), 0);
    EXPECT_GT(reusing.spareBytes(), 0);
}

// The images held and the memory kept for the next ones stay within the budget; an image handed out
// stays good after the cache has gone.
TEST(ScaledImageCacheTests, KeptMemoryStaysWithinTheBudget)
{
    const qsizetype budget = 4ll * 1024 * 1024;
    QImage kept;
    {
        ScaledImageCache cache(budget);
        const QImage source = numbered({800, 600}, QImage::Format_RGB32);
        for (int i = 0; i < 60; ++i) {
            const QSizeF box(200 + (i * 37) % 300, 150 + (i * 53) % 350);
            const QImage image = cache.filled(source, box, 1.0, 12, ScaledImageCache::topCorners, i % 2 == 0);
            ASSERT_EQ(image.size(), box.toSize());
            // One image's worth over, at most: the one just made may wait for room.
            EXPECT_LE(cache.bytes() + cache.spareBytes(), budget + 500 * 500 * 4 * 3 / 2) << i;
            if (i == 30)
                kept = image;
        }
    }
    const QImage copy = kept.copy();
    EXPECT_EQ(kept, copy);
    EXPECT_EQ(kept.size(), QSize(200 + (30 * 37) % 300, 150 + (30 * 53) % 350));
}

// A quick image serves the frames of one size: the next size replaces it, a filtered image at hand
// serves instead, and once the motion stops the quick images go while their memory stays at hand.
TEST(ScaledImageCacheTests, QuickImagesLastOneSizeAndGoWhenTheMotionStops)
{
    ScaledImageCache cache;
    const QImage first = numbered({700, 466}, QImage::Format_RGB32);
    const QImage second = numbered({466, 700}, QImage::Format_RGB32);
    const qsizetype one = 339 * 254 * 4;
    cache.filled(first, QSizeF(339, 254), 1.0, 12, ScaledImageCache::topCorners, true);
    cache.filled(first, QSizeF(336, 252), 1.0, 12, ScaledImageCache::topCorners, true);
    EXPECT_LE(cache.bytes(), one + 1024);   // the one of 339 × 254 has gone
    const QImage filtered = cache.filled(second, QSizeF(339, 254), 1.0, 12, ScaledImageCache::topCorners);
    EXPECT_EQ(cache.filled(second, QSizeF(339, 254), 1.0, 12, ScaledImageCache::topCorners, true), filtered);
    const qsizetype withFiltered = cache.bytes();
    cache.dropQuick();
    EXPECT_EQ(cache.filled(second, QSizeF(339, 254), 1.0, 12, ScaledImageCache::topCorners), filtered);
    EXPECT_LT(cache.bytes(), withFiltered);
    const qsizetype spare = cache.spareBytes();
    EXPECT_GT(spare, 0);
    // The filtered image of the size the quick one had takes its memory.
    const QImage settled = cache.filled(first, QSizeF(336, 252), 1.0, 12, ScaledImageCache::topCorners);
    EXPECT_LT(cache.spareBytes(), spare);
    ScaledImageCache fresh;
    EXPECT_EQ(settled, fresh.filled(first, QSizeF(336, 252), 1.0, 12, ScaledImageCache::topCorners));
}

// The memory kept for the next images serves a motion as long as it goes on (each frame takes some
// of it), however long; once no image takes any for a while, it goes back to the system, and the
// next images are made as before.
TEST(ScaledImageCacheTests, KeptMemoryGoesBackOnceNoImageTakesIt)
{
    ScaledImageCache cache(8ll * 1024 * 1024);
    const QImage source = numbered({700, 466}, QImage::Format_RGB32);
    cache.filled(source, QSizeF(339, 254), 1.0);
    // A small one too, whose block lies within the heap instead of being mapped by itself.
    cache.filled(source, QSizeF(96, 64), 1.0);
    cache.clear();
    ASSERT_GT(cache.spareBytes(), 0);

    // A motion of several times the idle span: every frame takes a kept block and lets one go.
    QDeadlineTimer motion(3 * ScaledImageCache::keptBlocksIdle.count());
    int frame = 0;
    while (!motion.hasExpired()) {
        {
            const QImage image = cache.filled(source, QSizeF(339 - frame % 3, 254), 1.0);
            ASSERT_EQ(image.size(), QSize(339 - frame % 3, 254));
            cache.clear();
        }
        ++frame;
        QThread::msleep(20);
        QCoreApplication::processEvents();
        ASSERT_GT(cache.spareBytes(), 0) << "frame " << frame;
    }

    // Left alone, the kept memory goes, and the heap's free pages are handed back after it.
    const int trimsBefore = HeapPages::freePageReturns();
    QDeadlineTimer idle(20'000);
    while ((cache.spareBytes() > 0 || HeapPages::freePageReturns() == trimsBefore) && !idle.hasExpired()) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(cache.spareBytes(), 0);
    EXPECT_GT(HeapPages::freePageReturns(), trimsBefore);
    const QImage after = cache.filled(source, QSizeF(339, 254), 1.0);
    ScaledImageCache fresh;
    EXPECT_EQ(after, fresh.filled(source, QSizeF(339, 254), 1.0));
}

// Lets the images being prepared come back (bounded, for a machine that is busy).
void waitForPrepared(const ScaledImageCache& cache)
{
    QDeadlineTimer deadline(20'000);
    while (cache.preparing() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    ASSERT_FALSE(cache.preparing());
}

// An image scaled on another thread ahead of its frame is the picture the frame would have made
// itself, and the frame takes it without scaling again; asked twice, it is scaled once.
TEST(ScaledImageCacheTests, PreparedImagesAreThePicturesOfTheFrame)
{
    struct Case {
        QSize source;
        QSizeF box;
        qreal ratio;
        QImage::Format format;
        double radius;
        ScaledImageCache::Corners corners;
        bool quick;
    };
    const Case cases[] = {
        {{700, 466}, {339, 254}, 1.0, QImage::Format_RGB32, 12, ScaledImageCache::topCorners, false},
        {{700, 466}, {339, 254}, 1.0, QImage::Format_RGB32, 12, ScaledImageCache::topCorners, true},
        {{466, 700}, {169.5, 200}, 2.0, QImage::Format_ARGB32_Premultiplied, 12, ScaledImageCache::topCorners, true},
        {{300, 300}, {96, 96}, 1.5, QImage::Format_RGB32, 8, ScaledImageCache::allCorners, false},
        {{640, 480}, {300, 225}, 1.0, QImage::Format_ARGB32, 0, ScaledImageCache::noCorners, true},   // the general way
        {{500, 500}, {320, 310}, 1.0, QImage::Format_Grayscale8, 0, ScaledImageCache::noCorners, false},
    };
    // Memory holding pictures of its own first, so prepared images take reused memory too.
    ScaledImageCache cache(3 * 700 * 520 * 4);
    for (int i = 0; i < 6; ++i)
        cache.filled(numbered({350 + i, 420}, QImage::Format_RGB32), QSizeF(340, 400 - i), 1.0);
    for (const Case& c : cases) {
        const QImage source = numbered(c.source, c.format);
        const QString name = QStringLiteral("%1x%2 at %3%4")
                                 .arg(c.box.width())
                                 .arg(c.box.height())
                                 .arg(c.ratio)
                                 .arg(c.quick ? QStringLiteral(" quick") : QString());
        EXPECT_FALSE(cache.holds(source, c.box, c.ratio, c.radius, c.corners, c.quick)) << name.toStdString();
        EXPECT_TRUE(cache.prepare(source, c.box, c.ratio, c.radius, c.corners, c.quick)) << name.toStdString();
        EXPECT_FALSE(cache.prepare(source, c.box, c.ratio, c.radius, c.corners, c.quick)) << name.toStdString();
        waitForPrepared(cache);
        ASSERT_TRUE(cache.holds(source, c.box, c.ratio, c.radius, c.corners, c.quick)) << name.toStdString();
        EXPECT_FALSE(cache.prepare(source, c.box, c.ratio, c.radius, c.corners, c.quick)) << name.toStdString();
        const qsizetype held = cache.bytes();
        const QImage taken = cache.filled(source, c.box, c.ratio, c.radius, c.corners, c.quick);
        EXPECT_EQ(cache.bytes(), held) << name.toStdString();   // nothing new was made
        ScaledImageCache fresh;
        const QImage made = fresh.filled(source, c.box, c.ratio, c.radius, c.corners, c.quick);
        EXPECT_EQ(taken, made) << name.toStdString();
        EXPECT_EQ(taken.devicePixelRatio(), made.devicePixelRatio()) << name.toStdString();
    }
}

// A prepared quick image that comes back after the motion stopped is not held; a prepared filtered
// image takes the place of its source's quick one; a cache gone before its images come back
// leaves nothing behind.
TEST(ScaledImageCacheTests, PreparedImagesFollowTheMotion)
{
    const QImage source = numbered({700, 466}, QImage::Format_RGB32);
    const QSizeF box(339, 254);
    {
        ScaledImageCache cache;
        ASSERT_TRUE(cache.prepare(source, box, 1.0, 12, ScaledImageCache::topCorners, true));
        cache.dropQuick();
        waitForPrepared(cache);
        EXPECT_FALSE(cache.holds(source, box, 1.0, 12, ScaledImageCache::topCorners, true));
        EXPECT_EQ(cache.bytes(), 0);
    }
    {
        ScaledImageCache cache;
        const QImage quick = cache.filled(source, box, 1.0, 12, ScaledImageCache::topCorners, true);
        const qsizetype one = cache.bytes();
        ASSERT_TRUE(cache.prepare(source, box, 1.0, 12, ScaledImageCache::topCorners, false));
        waitForPrepared(cache);
        EXPECT_EQ(cache.bytes(), one);   // the filtered one, in place of the quick one
        ScaledImageCache fresh;
        const QImage filtered = fresh.filled(source, box, 1.0, 12, ScaledImageCache::topCorners);
        EXPECT_NE(quick, filtered);
        EXPECT_EQ(cache.filled(source, box, 1.0, 12, ScaledImageCache::topCorners, true), filtered);
    }
    {
        ScaledImageCache cache;
        for (int i = 0; i < 8; ++i)
            cache.prepare(numbered({700 - i, 466}, QImage::Format_RGB32), box, 1.0, 12, ScaledImageCache::topCorners,
                          i % 2);
    }
    // The threads finish what they started on images nobody holds any more.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
}

// However long a fast scroll goes on, the quick images stay a few screens' worth: the oldest go
// first, those of the cards just met stay.
TEST(ScaledImageCacheTests, QuickImagesOfALongScrollStayAFewScreens)
{
    ScaledImageCache cache;
    const QSizeF box(339, 254);
    const qsizetype one = 339 * 254 * 4;
    QList<QImage> sources;
    for (int i = 0; i < ScaledImageCache::maxQuick * 3; ++i) {
        sources.append(numbered({700, 466 + i}, QImage::Format_RGB32));
        cache.filled(sources.last(), box, 1.0, 12, ScaledImageCache::topCorners, true);
        EXPECT_LE(cache.bytes(), ScaledImageCache::maxQuick * (one + 1024)) << i;
    }
    EXPECT_GE(cache.bytes(), ScaledImageCache::maxQuick * (one - 1024));
    const qsizetype last = sources.size() - 1;
    for (qsizetype i = last; i > last - ScaledImageCache::maxQuick; --i)
        EXPECT_TRUE(cache.holds(sources[i], box, 1.0, 12, ScaledImageCache::topCorners, true)) << i;
    EXPECT_FALSE(
        cache.holds(sources[last - ScaledImageCache::maxQuick], box, 1.0, 12, ScaledImageCache::topCorners, true));
    // The memory of those let go serves the next ones.
    EXPECT_GT(cache.spareBytes(), 0);
}

}   // namespace
}   // namespace tallowpin

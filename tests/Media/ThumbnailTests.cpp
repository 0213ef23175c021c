#include "MediaFixture.h"

#include "Media/BandedPngReader.h"
#include "Media/GuardedImageDecoder.h"
#include "Media/JpegEighthReader.h"
#include "Media/ThumbnailCache.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <cmath>
#include <random>
#include <string>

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
        {wide, 120, {240, 120}, {120, 60}},   {wide, 240, {480, 240}, {240, 120}},
        {wide, 120.9, {241, 121}, {120, 60}},   // asks for 241 pixels, cached as #120 after the first
        {odd, 200.9, {401, 300}, {200, 150}}, {small, 200, {100, 50}, {50, 25}},   // never scaled up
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
        const QString path =
            image(QStringLiteral("o%1.jpg").arg(c.orientation), withExifOrientation(stored, c.orientation));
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

// The mean difference of the channels (alpha too, colours premultiplied) of two images of the same
// size, and the largest.
std::pair<double, int> channelDifferences(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0;
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            for (const int d : {std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))}) {
                sum += d;
                largest = std::max(largest, d);
            }
        }
    }
    return {sum / (4.0 * x.width() * x.height()), largest};
}

// A picture with detail at every scale: gradients, a fine checker and a soft disc of transparency.
QImage detailedPicture(int width, int height, QImage::Format format)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int checker = ((x / 3 + y / 5) % 2) * 60;
            const double dx = x - width / 2.0;
            const double dy = y - height / 2.0;
            const int alpha = std::clamp(int(255 - std::sqrt(dx * dx + dy * dy) * 400 / width), 0, 255);
            line[x] = qRgba((x * 255 / width + checker) % 256, y * 255 / height, (x * y) % 256, alpha);
        }
    }
    return format == QImage::Format_Indexed8 ? picture.convertToFormat(format, Qt::ThresholdDither)
                                             : picture.convertToFormat(format);
}

// A photo's kind of content: smooth gradients, and edges between areas of colour a few blocks wide.
QImage photoLikePicture(int width, int height, QImage::Format format)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int patch = ((x / 70 + y / 50) % 3) * 40;
            line[x] = qRgb((x * 200 / width + patch) % 256, (y * 220 / height + patch / 2) % 256,
                           255 - (x + y) * 200 / (width + height));
        }
    }
    return picture.convertToFormat(format);
}

TEST_F(Thumbnails, LargePngsReadRowByRowMatchAWholeDecode)
{
    struct Case {
        const char* name;
        QSize size;
        QImage::Format format;
        int maxPixel;
        bool rowByRow;   // false: Qt's reader scales this kind as it reads, and still does
    };
    const Case cases[] = {
        {"rgb", {900, 600}, QImage::Format_RGB32, 200, false},
        {"rgba", {900, 600}, QImage::Format_ARGB32, 200, false},
        {"gray", {640, 480}, QImage::Format_Grayscale8, 150, true},
        {"palette", {640, 480}, QImage::Format_Indexed8, 150, true},
        {"sixteen bits", {500, 700}, QImage::Format_RGBA64, 123, true},
        {"grey, uneven ratio", {1001, 733}, QImage::Format_Grayscale8, 317, true},
        {"palette, tall and thin", {37, 2000}, QImage::Format_Indexed8, 401, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = temp.filePath(QStringLiteral("%1.png").arg(QString::fromLatin1(c.name)));
        ASSERT_TRUE(detailedPicture(c.size.width(), c.size.height(), c.format).save(path, "PNG"));
        const QImage banded = GuardedImageDecoder::decodeFitting(path, c.maxPixel);
        QFile head(path);
        ASSERT_TRUE(head.open(QIODevice::ReadOnly));
        EXPECT_EQ(BandedPngReader::qualifies(head.read(64)), c.rowByRow);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QImage fromMemory = GuardedImageDecoder::decodeFitting(file.readAll(), c.maxPixel);

        // The whole image averaged down in 8-bit colour, premultiplied where it has transparency.
        const QImage whole(path);
        const double scale = double(c.maxPixel) / std::max(c.size.width(), c.size.height());
        const QSize expectedSize(int(std::lround(c.size.width() * scale)), int(std::lround(c.size.height() * scale)));
        const QImage expected =
            whole.convertToFormat(whole.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
                .scaled(expectedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ASSERT_EQ(banded.size(), expectedSize);
        EXPECT_EQ(fromMemory, banded);
        if (!c.rowByRow) {
            QImageReader qt(path);
            qt.setScaledSize(expectedSize);
            EXPECT_EQ(banded, qt.read());
            continue;
        }
        EXPECT_EQ(banded.hasAlphaChannel(), whole.hasAlphaChannel());
        EXPECT_LE(channelDifferences(banded, expected).second, 2);
    }
}

TEST_F(Thumbnails, PngsTheRowByRowReadDoesNotTakeDecodeAsBefore)
{
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(detailedPicture(800, 800, QImage::Format_Grayscale8).save(&buffer, "PNG"));
    }
    // Rows stored by passes: the read falls to Qt. Qt refuses this one (its data is not in passes),
    // and so does the decoder.
    QByteArray interlaced = png;
    interlaced[28] = 1;
    EXPECT_FALSE(BandedPngReader::qualifies(interlaced));
    EXPECT_TRUE(BandedPngReader::qualifies(png));
    // Cut short: whatever Qt makes of the rest is the answer.
    const QByteArray truncated = png.left(png.size() / 2);
    for (const QByteArray& bytes : {interlaced, truncated}) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader qt(&buffer);
        qt.setScaledSize(QSize(100, 100));
        EXPECT_EQ(GuardedImageDecoder::decodeFitting(bytes, 100), qt.read());
    }
}

QByteArray jpegOf(const QImage& picture, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(picture));
    return bytes;
}

TEST_F(Thumbnails, ProgressiveJpegsReadAtAnEighthFromTheFirstCoefficients)
{
    struct Case {
        const char* name;
        QSize size;
        QImage::Format format;
        int maxPixel;            // a thumbnail at most an eighth of the size, as the decoder reads it
        double meanDifference;   // against the thumbnail libjpeg's read gives
        int largestDifference;
    };
    const Case cases[] = {
        // Colour at this scale: libjpeg draws it from a few more coefficients, so edges between
        // colours differ (this picture has many).
        {"colour", {1200, 900}, QImage::Format_RGB32, 120, 3.0, 96},
        {"colour, uneven edge", {1203, 899}, QImage::Format_RGB32, 97, 3.0, 96},
        {"grey", {1000, 1000}, QImage::Format_Grayscale8, 100, 0.5, 2},
        {"grey, uneven edge", {1001, 777}, QImage::Format_Grayscale8, 61, 0.5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = jpegOf(photoLikePicture(c.size.width(), c.size.height(), c.format), true);
        ASSERT_TRUE(JpegEighthReader::isProgressive(bytes));
        const std::optional<QImage> read = JpegEighthReader::read(bytes);
        ASSERT_TRUE(read.has_value());

        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader qt(&buffer);
        const double scale = double(c.maxPixel) / std::max(c.size.width(), c.size.height());
        const QSize target(int(std::lround(c.size.width() * scale)), int(std::lround(c.size.height() * scale)));
        qt.setScaledSize(target);
        const QImage expected = qt.read();
        EXPECT_EQ(read->size(), QSize((c.size.width() + 7) / 8, (c.size.height() + 7) / 8));
        const QImage thumbnail = read->scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ASSERT_EQ(thumbnail.size(), expected.size());
        EXPECT_EQ(thumbnail.format(), expected.format());
        const auto [mean, largest] = channelDifferences(thumbnail, expected);
        EXPECT_LE(mean, c.meanDifference);
        EXPECT_LE(largest, c.largestDifference);
    }

    const QByteArray progressive = jpegOf(photoLikePicture(1200, 900, QImage::Format_RGB32), true);
    // Cut short before its last scans: the first ones still give the picture, as libjpeg gives one.
    EXPECT_EQ(JpegEighthReader::read(progressive.left(progressive.size() / 2)).value_or(QImage()).size(),
              QSize(150, 113));
    // Other files are not for it.
    EXPECT_FALSE(JpegEighthReader::isProgressive(jpegOf(photoLikePicture(1200, 900, QImage::Format_RGB32), false)));
    EXPECT_EQ(JpegEighthReader::read(progressive.left(2) + QByteArray(4000, 'x')), std::nullopt);
    EXPECT_EQ(JpegEighthReader::read(pngBytes(64, 64)), std::nullopt);
    // Only a file whose coefficients take much memory is read this way: below, libjpeg's read is exact.
    EXPECT_FALSE(JpegEighthReader::spares(QSize(4000, 3000)));
    EXPECT_TRUE(JpegEighthReader::spares(QSize(8000, 8000)));
    const QString path = temp.filePath(QStringLiteral("progressive.jpg"));
    ASSERT_TRUE(writeFile(path, progressive));
    QImageReader qt(path);
    qt.setScaledSize(QSize(120, 90));
    EXPECT_EQ(GuardedImageDecoder::decodeFitting(path, 120), qt.read());
}

// The segments of a JPEG up to its first scan and those between scans: where each marker starts and
// how long it is with its marker and length (two bytes for markers without a length).
std::vector<std::pair<int, int>> jpegSegments(const QByteArray& file)
{
    std::vector<std::pair<int, int>> segments;
    const auto byte = [&](int at) { return uchar(file.at(at)); };
    int pos = 2;
    while (pos + 4 <= file.size()) {
        if (byte(pos) != 0xFF) {
            ++pos;   // entropy-coded data
            continue;
        }
        const int code = byte(pos + 1);
        if (code == 0 || code == 0xFF || (code >= 0xD0 && code <= 0xD7)) {
            ++pos;
            continue;
        }
        if (code == 0xD9)
            break;
        const int length = 2 + (byte(pos + 2) << 8 | byte(pos + 3));
        segments.emplace_back(pos, length);
        pos += length;
    }
    return segments;
}

// A PNG's chunks: where each starts (at its length) and its whole size with length, type and check.
std::vector<std::pair<int, int>> pngChunks(const QByteArray& file)
{
    std::vector<std::pair<int, int>> chunks;
    int pos = 8;
    while (pos + 12 <= file.size()) {
        const auto* p = reinterpret_cast<const uchar*>(file.constData()) + pos;
        const int length = int(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        chunks.emplace_back(pos, 12 + length);
        pos += 12 + length;
    }
    return chunks;
}

uint32_t crc32Of(const char* data, int size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        crc ^= uchar(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Damaged {
    std::string name;
    QByteArray bytes;
};

// The file cut at every 1/64 of its length and at points inside each of its segments, and with bytes
// changed at places drawn from a fixed seed (each changed file on its own).
std::vector<Damaged> damagedCopies(const QByteArray& file, const std::vector<std::pair<int, int>>& segments,
                                   uint32_t seed, int flips)
{
    std::vector<Damaged> copies;
    std::vector<int> cuts;
    for (int i = 1; i < 64; ++i)
        cuts.push_back(int(qint64(file.size()) * i / 64));
    for (const auto& [start, length] : segments)
        for (const int at : {start + 1, start + 2, start + 3, start + 4, start + length / 2, start + length - 1})
            cuts.push_back(at);
    for (const int at : cuts)
        if (at > 0 && at < file.size())
            copies.push_back({"cut at " + std::to_string(at), file.left(at)});
    std::mt19937 random(seed);
    for (int i = 0; i < flips; ++i) {
        QByteArray copy = file;
        const int changes = 1 + int(random() % 3);
        std::string name = "changed at";
        for (int k = 0; k < changes; ++k) {
            const int at = int(random() % uint32_t(copy.size()));
            copy[at] = char(uchar(copy.at(at)) ^ uchar(1 + random() % 255));
            name += " " + std::to_string(at);
        }
        copies.push_back({name, copy});
    }
    return copies;
}

TEST_F(Thumbnails, DamagedFilesFailCleanlyInTheRowByRowAndEighthReads)
{
    // Progressive JPEGs: colour with its chroma at half the rate, and grey.
    const QByteArray colour = jpegOf(photoLikePicture(72, 40, QImage::Format_RGB32), true);
    const QByteArray grey = jpegOf(photoLikePicture(41, 23, QImage::Format_Grayscale8), true);
    for (const QByteArray& file : {colour, grey}) {
        const std::vector<std::pair<int, int>> segments = jpegSegments(file);
        ASSERT_GT(segments.size(), 6u);
        std::vector<Damaged> cases = damagedCopies(file, segments, 20240611u + uint32_t(file.size()), 300);
        for (const auto& [start, length] : segments) {
            const auto withLength = [&, start = start](int value) {
                QByteArray copy = file;
                copy[start + 2] = char(value >> 8);
                copy[start + 3] = char(value & 0xFF);
                return copy;
            };
            const std::string at = " at " + std::to_string(start);
            cases.push_back({"length 0" + at, withLength(0)});
            cases.push_back({"length 1" + at, withLength(1)});
            cases.push_back({"empty segment" + at, withLength(2)});
            cases.push_back({"length past the end" + at, withLength(0xFFFF)});
            cases.push_back({"length one past the end" + at, withLength(file.size() - start - 1)});
            // A restart interval the data does not have: every block waits for a marker.
            cases.push_back(
                {"restarts before" + at, QByteArray(file).insert(start, QByteArray("\xFF\xDD\x00\x04\x00\x01", 6))});
        }
        const int frame = int(file.indexOf("\xFF\xC2"));
        ASSERT_GT(frame, 0);
        QByteArray huge = file;
        huge.replace(frame + 5, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
        cases.push_back({"65535 x 65535", huge});
        QByteArray large = file;
        large.replace(frame + 5, 4, QByteArray("\x10\x00\x10\x00", 4));
        cases.push_back({"4096 x 4096", large});
        cases.push_back({"ends in 0xFF", file.left(file.size() - 2) + QByteArray("\xFF", 1)});

        for (const Damaged& c : cases) {
            SCOPED_TRACE(c.name);
            (void)JpegEighthReader::isProgressive(c.bytes);
            const std::optional<QImage> read = JpegEighthReader::read(c.bytes);
            if (read) {
                EXPECT_FALSE(read->isNull());
                EXPECT_LE(read->width(), 512);
                EXPECT_LE(read->height(), 512);
            }
        }
        // Too large for the decoder to build: not read here either.
        EXPECT_EQ(JpegEighthReader::read(huge), std::nullopt);
        EXPECT_TRUE(JpegEighthReader::read(file).has_value());
    }

    // PNGs the row-by-row read takes: grey, and a palette with a colour profile.
    QImage palette = detailedPicture(60, 44, QImage::Format_Indexed8);
    palette.setColorSpace(QColorSpace::DisplayP3);
    for (const QImage& picture : {detailedPicture(50, 30, QImage::Format_Grayscale8), palette}) {
        QByteArray file;
        {
            QBuffer buffer(&file);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(picture.save(&buffer, "PNG"));
        }
        ASSERT_TRUE(BandedPngReader::qualifies(file));
        const std::vector<std::pair<int, int>> chunks = pngChunks(file);
        std::vector<Damaged> cases = damagedCopies(file, chunks, 7031u + uint32_t(file.size()), 300);
        // Changes the checks do not catch: the chunk's check made anew over the changed bytes.
        std::mt19937 random(99u);
        for (int i = 0; i < 300; ++i) {
            QByteArray copy = file;
            const auto& [start, length] = chunks[random() % chunks.size()];
            if (length <= 12)
                continue;
            const int at = start + 8 + int(random() % uint32_t(length - 12));
            copy[at] = char(uchar(copy.at(at)) ^ uchar(1 + random() % 255));
            const uint32_t crc = crc32Of(copy.constData() + start + 4, length - 8);
            for (int k = 0; k < 4; ++k)
                copy[start + length - 4 + k] = char(crc >> (24 - 8 * k));
            cases.push_back({"changed with a sound check at " + std::to_string(at), copy});
        }
        for (const Damaged& c : cases) {
            SCOPED_TRACE(c.name);
            QBuffer buffer;
            buffer.setData(c.bytes);
            ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
            const std::optional<QImage> read = BandedPngReader::read(buffer, QSize(20, 12));
            if (read) {
                EXPECT_EQ(read->size(), QSize(20, 12));
            }
        }
    }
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

// An image the cache lets go of (pushed out, replaced, cleared) is released once the cache is open to
// the other threads again: the release of a large image gives its pages back to the system, which a
// thread asking for another image (the painting one) need not wait for.
TEST(ThumbnailCacheTest, ImagesLetGoAreReleasedWithTheCacheOpen)
{
    // The image's pixels are released here: another thread asks the cache meanwhile.
    struct Probe {
        ThumbnailCache* cache = nullptr;
        std::future<int> asked;
        int releases = 0;
        bool answered = false;
    };
    const auto release = [](void* info) {
        auto* probe = static_cast<Probe*>(info);
        ++probe->releases;
        probe->asked = std::async(std::launch::async, [cache = probe->cache] { return cache->count(); });
        probe->answered = probe->asked.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    };
    static uchar pixels[8 * 8 * 4];
    const struct Case {
        const char* how;
        std::function<void(ThumbnailCache&)> letGo;
    } cases[] = {
        {"pushed out", [](ThumbnailCache& cache) { cache.insert(QStringLiteral("other"), filled(8, 8)); }},
        {"replaced", [](ThumbnailCache& cache) { cache.insert(QStringLiteral("probe"), filled(8, 8)); }},
        {"cleared", [](ThumbnailCache& cache) { cache.clear(); }},
    };
    for (const Case& each : cases) {
        ThumbnailCache cache(1, 1 << 30);
        Probe probe;
        probe.cache = &cache;
        cache.insert(
            QStringLiteral("probe"),
            Thumbnail{QImage(pixels, 8, 8, QImage::Format_ARGB32_Premultiplied, release, &probe), QSize(4, 4)});
        ASSERT_EQ(probe.releases, 0) << each.how;
        each.letGo(cache);
        EXPECT_EQ(probe.releases, 1) << each.how;
        EXPECT_TRUE(probe.answered) << each.how;
        if (probe.asked.valid())
            probe.asked.wait();
    }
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

}   // namespace

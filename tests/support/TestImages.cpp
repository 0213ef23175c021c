/*
 * Makes the image fixtures in memory, so tests need no picture files. Ordinary pictures are
 * painted with QImage and encoded by Qt, while the EXIF block and the PNG with a freely declared
 * size are put together byte by byte, because their lengths and checksums have to match what
 * decoders expect. Two small helpers write and read whole files.
 */
#include "support/TestImages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPainter>

namespace tallowpin::test {

namespace {

// The checksum PNG chunks carry, one bit at a time. Subtracting the low bit from 0 gives a mask of
// all ones or all zeros, so the polynomial is applied only when that bit is set.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(QByteArray& out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

QByteArray encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

}   // namespace

QByteArray jpegBytes(int width, int height, QColor left, QColor right, int quality)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(right);
    QPainter painter(&image);
    // An odd width gives the spare column to the right: 5 pixels split into 2 and 3.
    painter.fillRect(0, 0, width / 2, height, left);
    painter.end();
    return encode(image, "JPG", quality);
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation)
{
    // APP1 "Exif": a little-endian TIFF header and one IFD with the orientation tag (0x0112).
    QByteArray tiff("II\x2A\x00\x08\x00\x00\x00", 8);
    tiff.append(QByteArray("\x01\x00", 2));                           // one entry
    tiff.append(QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8));   // tag, SHORT, count 1
    tiff.append(char(orientation)).append(QByteArray(3, '\0'));       // value
    tiff.append(QByteArray(4, '\0'));                                 // no next IFD
    QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The length counts its own two bytes but not the marker. The TIFF part is 8 + 2 + 12 + 4 = 26
    // bytes, the payload 32, so 34 is written, high byte first.
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment.append(payload);
    // The segment goes straight after the two-byte start marker, so the input must be a JPEG that
    // begins with it.
    QByteArray out = jpeg.left(2);   // SOI
    out.append(segment);
    out.append(jpeg.mid(2));
    return out;
}

QByteArray pngBytes(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return encode(image, "PNG", -1);
}

QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray out("\x89PNG\r\n\x1A\n", 8);
    QByteArray chunk("IHDR");
    appendBigEndian(chunk, width);
    appendBigEndian(chunk, height);
    // Eight bits per channel, truecolour, then the default compression, filter and no interlacing.
    // With the two sizes that makes the 13 bytes announced below; the chunk's length leaves out
    // its type, whereas its checksum covers it.
    chunk.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    appendBigEndian(out, 13);
    out.append(chunk);
    appendBigEndian(out, crc32(chunk));
    // An IDAT chunk too short to hold the image, then the end.
    QByteArray data("IDAT");
    data.append(QByteArray("\x78\x9C\x03\x00\x00\x00\x00\x01", 8));
    appendBigEndian(out, 8);
    out.append(data);
    appendBigEndian(out, crc32(data));
    appendBigEndian(out, 0);
    out.append("IEND");
    appendBigEndian(out, crc32("IEND"));
    return out;
}

QImage textImage(const QStringList& lines, QSize size, int pixelSize, QImage::Format format, QColor background)
{
    QImage image(size, format);
    image.fill(background);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The y value is the baseline: lines sit at 70, 140, 210 and so on. Text beyond the image is
    // clipped.
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(40, 70 + int(i) * 70, lines.at(i));
    return image;
}

QImage noiseImage(QSize size, quint32 seed, bool colour)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Unsigned arithmetic wraps, which keeps the sequence the same for a given seed. Grey
            // takes the top byte.
            seed = seed * 1664525u + 1013904223u;
            const int v = int(seed >> 24);
            image.setPixel(x, y, colour ? qRgb(v, int(seed >> 16) & 0xFF, int(seed >> 8) & 0xFF) : qRgb(v, v, v));
        }
    return image;
}

// Creates missing folders and replaces an existing file. False means it could not be opened or not
// all bytes were accepted.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty one both give an empty result.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

}   // namespace tallowpin::test

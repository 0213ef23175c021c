#include "Media/GuardedImageDecoder.h"

#include "Media/BandedPngReader.h"
#include "Media/JpegEighthReader.h"

#include <QBuffer>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>

namespace tallowpin {

namespace {

bool withinLimits(const QSize& size)
{
    if (!size.isValid() || size.isEmpty())
        return false;
    if (size.width() > GuardedImageDecoder::maxSide || size.height() > GuardedImageDecoder::maxSide)
        return false;
    return qint64(size.width()) * qint64(size.height()) * 4 <= GuardedImageDecoder::maxDecodedBytes;
}

bool swapsAxes(QImageIOHandler::Transformations t)
{
    return t.testFlag(QImageIOHandler::TransformationRotate90);
}

void prepare(QImageReader& reader)
{
    reader.setAutoTransform(true);
    // Qt's own guard, in megabytes, on top of the size check below.
    reader.setAllocationLimit(int(GuardedImageDecoder::maxDecodedBytes / (1024 * 1024)));
}

}   // namespace

std::optional<QSize> GuardedImageDecoder::orientedSize(const QString& path)
{
    QImageReader reader(path);
    prepare(reader);
    const QSize raw = reader.size();
    if (!raw.isValid() || raw.isEmpty())
        return std::nullopt;
    return swapsAxes(reader.transformation()) ? raw.transposed() : raw;
}

bool GuardedImageDecoder::readsAsImage(const QByteArray& head)
{
    QBuffer buffer;
    buffer.setData(head);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    prepare(reader);
    return reader.canRead() && withinLimits(reader.size());
}

QImage GuardedImageDecoder::decode(const QString& path)
{
    QImageReader reader(path);
    prepare(reader);
    const QSize raw = reader.size();
    if (!withinLimits(raw))
        return QImage();
    QImage image = reader.read();
    return image;
}

namespace {

// Reads the image of `reader` so that its longer side is at most `maxPixelSize`. `device` holds the same
// bytes, open at their start, for the readers that take a file Qt would build whole.
QImage readFitting(QImageReader& reader, QIODevice& device, int maxPixelSize)
{
    if (maxPixelSize <= 0)
        return QImage();
    prepare(reader);
    const QSize raw = reader.size();
    if (!withinLimits(raw))
        return QImage();
    // The scaled size applies before the orientation transform, so fit the raw longer side.
    const int longer = std::max(raw.width(), raw.height());
    if (longer <= maxPixelSize)
        return reader.read();
    const double scale = double(maxPixelSize) / double(longer);
    const QSize scaled(std::max(1, int(std::lround(raw.width() * scale))),
                       std::max(1, int(std::lround(raw.height() * scale))));
    // Qt decodes a palette or grey PNG whole before scaling it (8000 x 8000: over 350 MiB at its
    // peak): one stored row by row is read straight to the scaled size instead. Anything the banded
    // read does not take is read by Qt as before.
    // A PNG's header chunk lies within its first bytes; only a file that is read scaled is looked at.
    if (BandedPngReader::qualifies(device.peek(64)) && reader.transformation() == QImageIOHandler::TransformationNone) {
        if (std::optional<QImage> banded = BandedPngReader::read(device, scaled))
            return *banded;
        reader.setScaledSize(scaled);
        return reader.read();
    }
    // libjpeg reads at an eighth of the size for a scaled size that small, and keeps every coefficient
    // of a progressive file meanwhile (an 8000 x 8000 photo: about 180 MiB); for a file that large the
    // first coefficient of each block is read alone.
    const double shrink = std::min(double(raw.width()) / scaled.width(), double(raw.height()) / scaled.height());
    if (shrink >= 8 && JpegEighthReader::spares(raw)
        && reader.transformation() == QImageIOHandler::TransformationNone
        // Enough to pass the segments before a JPEG's frame header (EXIF data with its own preview).
        && JpegEighthReader::isProgressive(device.peek(256 * 1024))) {
        if (std::optional<QImage> eighth = JpegEighthReader::read(device.readAll()))
            return eighth->size() == scaled ? *eighth
                                            : eighth->scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    reader.setScaledSize(scaled);
    return reader.read();
}

}   // namespace

QImage GuardedImageDecoder::decodeFitting(const QString& path, int maxPixelSize)
{
    QImageReader reader(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    return readFitting(reader, file, maxPixelSize);
}

QImage GuardedImageDecoder::decodeFitting(const QByteArray& data, int maxPixelSize)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QBuffer bytes;
    bytes.setData(data);
    if (!bytes.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    return readFitting(reader, bytes, maxPixelSize);
}

}   // namespace tallowpin

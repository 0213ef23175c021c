#include "Media/GuardedImageDecoder.h"

#include <QBuffer>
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

} // namespace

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

QImage readFitting(QImageReader& reader, int maxPixelSize)
{
    if (maxPixelSize <= 0)
        return QImage();
    prepare(reader);
    const QSize raw = reader.size();
    if (!withinLimits(raw))
        return QImage();
    // The scaled size applies before the orientation transform, so fit the raw longer side.
    const int longer = std::max(raw.width(), raw.height());
    if (longer > maxPixelSize) {
        const double scale = double(maxPixelSize) / double(longer);
        const QSize scaled(std::max(1, int(std::lround(raw.width() * scale))),
                           std::max(1, int(std::lround(raw.height() * scale))));
        reader.setScaledSize(scaled);
    }
    return reader.read();
}

} // namespace

QImage GuardedImageDecoder::decodeFitting(const QString& path, int maxPixelSize)
{
    QImageReader reader(path);
    return readFitting(reader, maxPixelSize);
}

QImage GuardedImageDecoder::decodeFitting(const QByteArray& data, int maxPixelSize)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    return readFitting(reader, maxPixelSize);
}

} // namespace tallowpin

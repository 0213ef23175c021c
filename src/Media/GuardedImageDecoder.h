#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace tallowpin {

// The one decoder for images that come from outside (downloads, imports). It applies the EXIF
// orientation, refuses images whose decoded size would exceed the allocation limit (decompression
// bombs) and can decode straight to a smaller size without building the full-size image.
class GuardedImageDecoder {
public:
    // Largest decoded image, in bytes of 32-bit pixels, that the decoder agrees to build.
    static constexpr qint64 maxDecodedBytes = 256ll * 1024 * 1024;
    // Largest side, in pixels, an image may declare.
    static constexpr int maxSide = 30000;

    // The image's size with the orientation applied, read from its header only; nothing when unreadable.
    static std::optional<QSize> orientedSize(const QString& path);

    // True when `head`, the first bytes of a file (or all of it), starts an image of a known format whose
    // declared size is within the limits. Reads the header only.
    static bool readsAsImage(const QByteArray& head);

    // Decodes the whole image, orientation applied; a null image when unreadable or over the limits.
    static QImage decode(const QString& path);

    // Decodes the image scaled so that its longer side is at most `maxPixelSize` (never upscaled),
    // orientation applied; a null image when unreadable or over the limits.
    static QImage decodeFitting(const QString& path, int maxPixelSize);
    // The same for an image held in memory (a downloaded body).
    static QImage decodeFitting(const QByteArray& data, int maxPixelSize);
};

}   // namespace tallowpin

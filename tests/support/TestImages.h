#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tallowpin::test {

// A JPEG of the given size: the left half `left`, the right half `right`.
QByteArray jpegBytes(int width, int height, QColor left = Qt::red, QColor right = Qt::blue, int quality = 90);
// The same JPEG with an EXIF block that carries the given orientation (1 to 8).
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);
// A PNG of the given size in one colour.
QByteArray pngBytes(int width, int height, QColor color = Qt::green);
// The first bytes of a PNG that declares the given size (signature and header chunk only).
QByteArray pngHeaderOnly(quint32 width, quint32 height);

// Black lines of text in DejaVu Sans at `pixelSize`, 70 pixels apart, from the top left of an image
// of the given size and format filled with `background`.
QImage textImage(const QStringList& lines, QSize size, int pixelSize = 40, QImage::Format format = QImage::Format_RGB32,
                 QColor background = Qt::white);
// Grey (or coloured) pixel noise, the same for the same seed.
QImage noiseImage(QSize size, quint32 seed, bool colour = false);

bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

}   // namespace tallowpin::test

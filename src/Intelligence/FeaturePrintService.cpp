/*
 * Describes an image file by numbers that can be compared. vector() decodes the file, has reduce()
 * bring it to a fixed square of pixels, and lets addLayout(), addHistogram() and addTexture() each
 * fill their own stretch of one buffer, at offsets 0, 192 and 256. distance() then compares two
 * such buffers. luminance() takes a separate path over a smaller thumbnail. Nothing is kept
 * between calls.
 */
#include "Intelligence/FeaturePrintService.h"

#include "Media/GuardedImageDecoder.h"

#include <QImage>

#include <array>
#include <cmath>
#include <limits>

namespace tallowpin::FeaturePrintService {

namespace {

// Side of the square reduction every print is computed from.
constexpr int side = 64;
// The image is decoded straight to a size just above the reduction, which keeps large files cheap.
constexpr int decodeSize = 2 * side;

constexpr int gridCells = 8;       // layout grid: 8 × 8 cells of mean colour
constexpr int histogramBins = 4;   // per channel, so 64 colour bins
constexpr int textureCells = 4;    // texture grid: 4 × 4 cells
constexpr int orientationBins = 8;

constexpr int layoutLength = gridCells * gridCells * 3;
constexpr int histogramLength = histogramBins * histogramBins * histogramBins;
constexpr int textureLength = textureCells * textureCells * orientationBins;
// 192 + 64 + 128 = 384. The add functions write their whole block through a bare pointer, so a
// changed grid or bin count must be matched in printLength or they would run past the buffer.
static_assert(layoutLength + histogramLength + textureLength == printLength);

// Keeps nearly flat images from having their faint gradients blown up to full strength.
constexpr float textureFloor = 0.02f;

struct Pixel {
    float r, g, b;   // 0...1, premultiplied (composited onto black)
};

// Box average of the premultiplied image onto side × side pixels; every source pixel lands in exactly
// one target pixel when the image is larger, and small images are sampled.
std::vector<Pixel> reduce(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    std::vector<Pixel> out(size_t(side * side));
    for (int ty = 0; ty < side; ++ty) {
        // The product is taken in 64 bits before dividing. At a height of 100, target row 1
        // averages source rows 1 and 2; at a height of 32, target rows 0 and 1 both read source
        // row 0, because the end is held at least one past the start.
        const int y0 = int(qint64(ty) * height / side);
        const int y1 = std::max(y0 + 1, int(qint64(ty + 1) * height / side));
        for (int tx = 0; tx < side; ++tx) {
            const int x0 = int(qint64(tx) * width / side);
            const int x1 = std::max(x0 + 1, int(qint64(tx + 1) * width / side));
            quint32 r = 0, g = 0, b = 0;
            for (int y = y0; y < y1; ++y) {
                const uchar* row = image.constScanLine(y);
                for (int x = x0; x < x1; ++x) {
                    r += row[4 * x];
                    g += row[4 * x + 1];
                    b += row[4 * x + 2];
                }
            }
            const float n = float((y1 - y0) * (x1 - x0)) * 255.0f;
            out[size_t(ty * side + tx)] = {float(r) / n, float(g) / n, float(b) / n};
        }
    }
    return out;
}

void addLayout(const std::vector<Pixel>& pixels, float* out)
{
    constexpr int cell = side / gridCells;
    // Scaled so that the whole block moves by about 1 between images of wholly different colours.
    constexpr float scale = 1.0f / gridCells;
    for (int cy = 0; cy < gridCells; ++cy) {
        for (int cx = 0; cx < gridCells; ++cx) {
            // Brightness, red against green, and yellow against blue. A pure red cell has the
            // means 1/3, 1 and 0.5, stored after scaling as about 0.042, 0.125 and 0.0625.
            float l = 0, a = 0, b = 0;
            for (int y = cy * cell; y < (cy + 1) * cell; ++y) {
                for (int x = cx * cell; x < (cx + 1) * cell; ++x) {
                    const Pixel& p = pixels[size_t(y * side + x)];
                    l += (p.r + p.g + p.b) / 3.0f;
                    a += p.r - p.g;
                    b += (p.r + p.g) / 2.0f - p.b;
                }
            }
            const float n = float(cell * cell);
            float* slot = out + (cy * gridCells + cx) * 3;
            slot[0] = l / n * scale;
            slot[1] = a / n * scale;
            slot[2] = b / n * scale;
        }
    }
}

// Splits a 0...1 value between the two nearest bin centres.
struct Share {
    int low, high;
    float highWeight;
};

// Sharing the weight lets a small colour change shift the histogram a little instead of jumping a
// whole bin. 0.5 lands at position 1.5, half in bin 1 and half in bin 2. The clamp puts 0 wholly
// in bin 0 and 1 wholly in bin 3, where low and high coincide and the high weight is 0.
Share share(float value)
{
    const float position = std::clamp(value * histogramBins - 0.5f, 0.0f, float(histogramBins - 1));
    const int low = std::min(int(position), histogramBins - 1);
    const int high = std::min(low + 1, histogramBins - 1);
    return {low, high, position - float(low)};
}

void addHistogram(const std::vector<Pixel>& pixels, float* out)
{
    std::array<float, histogramLength> bins{};
    for (const Pixel& p : pixels) {
        const Share r = share(p.r), g = share(p.g), b = share(p.b);
        for (int i = 0; i < 2; ++i) {
            const int ri = i ? r.high : r.low;
            const float rw = i ? r.highWeight : 1.0f - r.highWeight;
            for (int j = 0; j < 2; ++j) {
                const int gi = j ? g.high : g.low;
                const float gw = j ? g.highWeight : 1.0f - g.highWeight;
                for (int k = 0; k < 2; ++k) {
                    const int bi = k ? b.high : b.low;
                    const float bw = k ? b.highWeight : 1.0f - b.highWeight;
                    // The eight weights of a pixel add up to 1. Red bin 3, green bin 0 and blue
                    // bin 1 share slot (3 * 4 + 0) * 4 + 1 = 49.
                    bins[size_t((ri * histogramBins + gi) * histogramBins + bi)] += rw * gw * bw;
                }
            }
        }
    }
    // The bins add up to the pixel count, so the shares sum to 1 and their square roots form a
    // block of unit length, up to rounding.
    const float total = float(pixels.size());
    for (int i = 0; i < histogramLength; ++i)
        out[i] = std::sqrt(bins[size_t(i)] / total);
}

void addTexture(const std::vector<Pixel>& pixels, float* out)
{
    std::vector<float> gray(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        gray[i] = 0.299f * pixels[i].r + 0.587f * pixels[i].g + 0.114f * pixels[i].b;
    // Coordinates past the border repeat the edge pixel, so the gradients below can be taken at
    // every pixel.
    auto at = [&](int x, int y) {
        return gray[size_t(std::clamp(y, 0, side - 1) * side + std::clamp(x, 0, side - 1))];
    };

    std::array<float, textureLength> cells{};
    constexpr int cell = side / textureCells;
    constexpr float pi = 3.14159265358979f;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float gx = (at(x + 1, y) - at(x - 1, y)) * 0.5f;
            const float gy = (at(x, y + 1) - at(x, y - 1)) * 0.5f;
            const float magnitude = std::sqrt(gx * gx + gy * gy);
            if (magnitude <= 0.0f)
                continue;
            // Unsigned direction in [0, pi), split between the two nearest of the eight bins.
            float angle = std::atan2(gy, gx);
            if (angle < 0.0f)
                angle += pi;
            // atan2 gives pi itself for a gradient pointing straight left; folding it to 0 puts it
            // in the same bin as one pointing right.
            if (angle >= pi)
                angle -= pi;
            const float position = angle / pi * orientationBins;
            // The bins form a ring, as directions near pi and near 0 are almost the same: position
            // 7.5 gives half its weight to bin 7 and half to bin 0.
            const int low = int(position) % orientationBins;
            const int high = (low + 1) % orientationBins;
            const float highWeight = position - std::floor(position);
            float* slot = cells.data() + ((y / cell) * textureCells + x / cell) * orientationBins;
            slot[low] += magnitude * (1.0f - highWeight);
            slot[high] += magnitude * highWeight;
        }
    }
    float squares = 0.0f;
    for (float& v : cells) {
        v /= float(cell * cell);
        squares += v * v;
    }
    // The floor also keeps a flat image from dividing by zero: its block is all zeros. A norm of
    // 0.02 is scaled to a length of 0.5, while one of 0.5 comes to about 0.96.
    const float norm = std::sqrt(squares) + textureFloor;
    for (int i = 0; i < textureLength; ++i)
        out[i] = cells[size_t(i)] / norm;
}

}   // namespace

std::optional<std::vector<float>> vector(const QString& imagePath)
{
    const QImage decoded = GuardedImageDecoder::decodeFitting(imagePath, decodeSize);
    if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0)
        return std::nullopt;
    // reduce() reads raw bytes, four to a pixel in the order R, G, B, A, so this format must not
    // change without it.
    const QImage image = decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    const std::vector<Pixel> pixels = reduce(image);
    std::vector<float> print(size_t(printLength), 0.0f);
    addLayout(pixels, print.data());
    addHistogram(pixels, print.data() + layoutLength);
    addTexture(pixels, print.data() + layoutLength + histogramLength);
    return print;
}

std::optional<float> luminance(const QString& imagePath)
{
    const QImage thumbnail = GuardedImageDecoder::decodeFitting(imagePath, 32);
    if (thumbnail.isNull() || thumbnail.width() <= 0 || thumbnail.height() <= 0)
        return std::nullopt;
    const QImage bitmap = thumbnail.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        return std::nullopt;
    // The weights add up to 1, so opaque white gives 1 and black gives 0, up to rounding.
    float sum = 0.0f;
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar* row = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x) {
            const uchar* p = row + 4 * x;
            sum += 0.299f * float(p[0]) + 0.587f * float(p[1]) + 0.114f * float(p[2]);
        }
    }
    const float pixels = float(bitmap.width()) * float(bitmap.height());
    return sum / pixels / 255.0f;
}

// Infinity keeps prints of different lengths from ever passing as near. Two empty vectors have
// equal lengths and give 0.
float distance(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return std::numeric_limits<float>::infinity();
    float squares = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) {
        const float d = a[i] - b[i];
        squares += d * d;
    }
    return std::sqrt(squares);
}

}   // namespace tallowpin::FeaturePrintService

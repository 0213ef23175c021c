#include "Media/BandedPngReader.h"

#include <QColorSpace>
#include <QIODevice>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace tallowpin {

namespace {

constexpr int signatureBytes = 8;
// Signature, then the IHDR chunk: length, type, width, height, depth, colour type, compression,
// filter, interlace.
constexpr int depthOffset = 24;
constexpr int colourTypeOffset = 25;
constexpr int interlaceOffset = 28;

void readFromDevice(png_structp png, png_bytep data, png_size_t length)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    png_size_t done = 0;
    while (done < length) {
        const qint64 got = device->read(reinterpret_cast<char*>(data + done), qint64(length - done));
        if (got <= 0)
            png_error(png, "unexpected end of data");
        done += png_size_t(got);
    }
}

void quietWarning(png_structp, png_const_charp) {}

// A damaged file is an answer of nothing, left to the caller's fallback, not a message on the console.
[[noreturn]] void quietError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// How the source pixels along one axis fall into the scaled pixels: source pixel i covers the span
// [i, i + 1) and the scaled pixel o the span [o * ratio, (o + 1) * ratio); a source pixel straddles at
// most two scaled ones, since the image only shrinks.
struct AxisShare {
    std::vector<int> first;       // the scaled pixel the source pixel starts in
    std::vector<float> inFirst;   // the part of it in that one; the rest goes to the next
};

AxisShare shareAxis(int source, int scaled)
{
    AxisShare share;
    share.first.resize(std::size_t(source));
    share.inFirst.resize(std::size_t(source));
    const double ratio = double(source) / double(scaled);
    for (int i = 0; i < source; ++i) {
        const int o = std::min(scaled - 1, int(double(i) / ratio));
        const double boundary = double(o + 1) * ratio;   // where scaled pixel o ends, in source units
        share.first[std::size_t(i)] = o;
        share.inFirst[std::size_t(i)] =
            (o + 1 >= scaled || boundary >= double(i + 1)) ? 1.0f : float(std::max(0.0, boundary - double(i)));
    }
    return share;
}

struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Decoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}   // namespace

bool BandedPngReader::qualifies(const QByteArray& head)
{
    if (head.size() <= interlaceOffset)
        return false;
    if (png_sig_cmp(reinterpret_cast<png_const_bytep>(head.constData()), 0, signatureBytes) != 0)
        return false;
    if (head.mid(signatureBytes + 4, 4) != "IHDR" || head.at(interlaceOffset) != 0)
        return false;
    // Qt reads 8-bit colour (with or without alpha) scaled a row at a time itself; every other kind
    // (palette, grey, 16 bits, fewer than 8) it builds whole first.
    const int depth = head.at(depthOffset);
    const int colourType = head.at(colourTypeOffset);
    return !(depth == 8 && (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA));
}

std::optional<QImage> BandedPngReader::read(QIODevice& device, QSize target)
{
    if (target.isEmpty())
        return std::nullopt;
    Decoder decoder;
    decoder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!decoder.png)
        return std::nullopt;
    decoder.info = png_create_info_struct(decoder.png);
    if (!decoder.info)
        return std::nullopt;

    // Everything that lives past a jump back to here is made before it.
    QImage out;
    std::vector<png_byte> row;
    std::vector<float> across;   // the current source row, averaged across: 4 channels a scaled pixel
    std::vector<float> sums;     // two scaled rows being filled: the current one and the next
    AxisShare columns;
    AxisShare rows;
    QColorSpace colourSpace;
    if (setjmp(png_jmpbuf(decoder.png)))
        return std::nullopt;

    png_set_read_fn(decoder.png, &device, readFromDevice);
    png_read_info(decoder.png, decoder.info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR(decoder.png, decoder.info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    if (interlace != PNG_INTERLACE_NONE || int(width) < target.width() || int(height) < target.height())
        return std::nullopt;
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(decoder.png, decoder.info, PNG_INFO_tRNS);

    // Every kind of PNG as 8-bit blue, green, red, alpha: QImage's 32-bit order on this machine.
    png_set_expand(decoder.png);
    png_set_strip_16(decoder.png);
    png_set_gray_to_rgb(decoder.png);
    png_set_bgr(decoder.png);
    png_set_filler(decoder.png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(decoder.png, decoder.info);
    if (png_get_rowbytes(decoder.png, decoder.info) != std::size_t(width) * 4)
        return std::nullopt;

    png_charp iccName = nullptr;
    int iccCompression = 0;
    png_bytep iccData = nullptr;
    png_uint_32 iccLength = 0;
    if (png_get_iCCP(decoder.png, decoder.info, &iccName, &iccCompression, &iccData, &iccLength) && iccData)
        colourSpace = QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char*>(iccData), int(iccLength)));

    const int w = target.width();
    const int h = target.height();
    out = QImage(target, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull())
        return std::nullopt;
    row.resize(std::size_t(width) * 4);
    across.resize(std::size_t(w) * 4);
    sums.assign(std::size_t(w) * 8, 0.0f);
    columns = shareAxis(int(width), w);
    rows = shareAxis(int(height), h);
    // Each scaled pixel is the mean of the source area it covers.
    const float area = float((double(width) / w) * (double(height) / h));

    int current = 0;   // the scaled row held in the first half of `sums`
    auto emitRow = [&] {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(current));
        for (int x = 0; x < w; ++x) {
            const float* s = &sums[std::size_t(x) * 4];
            auto channel = [&](int c) { return std::clamp(int(s[c] / area + 0.5f), 0, 255); };
            const int a = alpha ? channel(3) : 255;
            line[x] = qRgba(std::min(channel(2), a), std::min(channel(1), a), std::min(channel(0), a), a);
        }
        std::copy(sums.begin() + std::ptrdiff_t(w) * 4, sums.end(), sums.begin());
        std::fill(sums.begin() + std::ptrdiff_t(w) * 4, sums.end(), 0.0f);
        ++current;
    };

    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(decoder.png, row.data(), nullptr);
        std::fill(across.begin(), across.end(), 0.0f);
        for (png_uint_32 x = 0; x < width; ++x) {
            const png_byte* p = &row[std::size_t(x) * 4];
            const float a = float(p[3]);
            // Colours weigh by their coverage, so averages are of premultiplied values.
            const float k = alpha ? a / 255.0f : 1.0f;
            const float px[4] = {float(p[0]) * k, float(p[1]) * k, float(p[2]) * k, a};
            const int o = columns.first[x];
            const float in = columns.inFirst[x];
            float* first = &across[std::size_t(o) * 4];
            for (int c = 0; c < 4; ++c)
                first[c] += px[c] * in;
            if (in < 1.0f) {
                float* next = first + 4;
                for (int c = 0; c < 4; ++c)
                    next[c] += px[c] * (1.0f - in);
            }
        }
        const int o = rows.first[y];
        while (current < o)
            emitRow();
        const float in = rows.inFirst[y];
        for (std::size_t i = 0; i < across.size(); ++i) {
            sums[i] += across[i] * in;
            if (in < 1.0f)
                sums[across.size() + i] += across[i] * (1.0f - in);
        }
    }
    while (current < h)
        emitRow();
    png_read_end(decoder.png, nullptr);
    if (colourSpace.isValid())
        out.setColorSpace(colourSpace);
    return out;
}

}   // namespace tallowpin

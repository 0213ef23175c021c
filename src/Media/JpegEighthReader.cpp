#include "Media/JpegEighthReader.h"

#include "Media/GuardedImageDecoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tallowpin {

namespace {

struct Huffman {
    // Canonical code tables: for each code length, the largest code, and where its values start.
    std::array<int, 18> maxCode{};
    std::array<int, 17> valueOffset{};
    std::vector<uint8_t> values;
    bool defined = false;
};

struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
    int quantTable = 0;
    int blocksWide = 0;   // blocks that hold image pixels
    int blocksHigh = 0;
    int paddedWide = 0;   // blocks including those that fill the last MCU
    int paddedHigh = 0;
    int dcTable = 0;
    int predictor = 0;
    std::vector<int16_t> dc;   // one coefficient a block, padded grid
};

class Parser {
public:
    explicit Parser(const QByteArray& file)
        : data_(reinterpret_cast<const uint8_t*>(file.constData())), size_(std::size_t(file.size()))
    {}

    std::optional<QImage> run();

private:
    bool marker(uint8_t& code);
    bool segment(std::size_t& start, std::size_t& length);
    bool readQuant(std::size_t at, std::size_t length);
    bool readHuffman(std::size_t at, std::size_t length);
    bool readFrame(std::size_t at, std::size_t length);
    bool readScan(std::size_t at, std::size_t length);
    bool skipEntropyData();
    // Bits of the entropy-coded data.
    int bit();
    int bits(int count);
    int decode(const Huffman& table);
    bool restart();
    QImage image() const;

    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    uint32_t bitBuffer_ = 0;
    int bitCount_ = 0;
    bool hitMarker_ = false;
    bool failed_ = false;

    std::array<std::array<uint16_t, 64>, 4> quant_{};
    std::array<bool, 4> quantDefined_{};
    std::array<Huffman, 4> dcTables_;
    std::vector<Component> components_;
    int width_ = 0;
    int height_ = 0;
    int hMax_ = 1;
    int vMax_ = 1;
    int mcusWide_ = 0;
    int mcusHigh_ = 0;
    int restartInterval_ = 0;
    bool frameSeen_ = false;
    bool dcComplete_ = false;   // every component had its first DC scan
    std::vector<bool> dcStarted_;
};

uint16_t be16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

bool Parser::marker(uint8_t& code)
{
    // Fill bytes may stand before a marker.
    while (pos_ < size_ && data_[pos_] != 0xFF)
        ++pos_;
    while (pos_ < size_ && data_[pos_] == 0xFF)
        ++pos_;
    if (pos_ >= size_)
        return false;
    code = data_[pos_++];
    return true;
}

bool Parser::segment(std::size_t& start, std::size_t& length)
{
    if (pos_ + 2 > size_)
        return false;
    length = be16(data_ + pos_);
    if (length < 2 || pos_ + length > size_)
        return false;
    start = pos_ + 2;
    length -= 2;
    pos_ += length + 2;
    return true;
}

bool Parser::readQuant(std::size_t at, std::size_t length)
{
    const std::size_t end = at + length;
    while (at < end) {
        const int precision = data_[at] >> 4;
        const int id = data_[at] & 15;
        ++at;
        if (id > 3 || at + (precision ? 128 : 64) > end)
            return false;
        for (int i = 0; i < 64; ++i) {
            quant_[std::size_t(id)][std::size_t(i)] = precision ? be16(data_ + at + 2 * i) : data_[at + i];
        }
        at += precision ? 128 : 64;
        quantDefined_[std::size_t(id)] = true;
    }
    return true;
}

bool Parser::readHuffman(std::size_t at, std::size_t length)
{
    const std::size_t end = at + length;
    while (at < end) {
        if (at + 17 > end)
            return false;
        const int tableClass = data_[at] >> 4;
        const int id = data_[at] & 15;
        if (id > 3 || tableClass > 1)
            return false;
        std::array<int, 17> counts{};
        int total = 0;
        for (int l = 1; l <= 16; ++l) {
            counts[std::size_t(l)] = data_[at + std::size_t(l)];
            total += counts[std::size_t(l)];
        }
        at += 17;
        if (at + std::size_t(total) > end)
            return false;
        if (tableClass == 0) {   // only the DC tables are needed; the AC scans are skipped
            Huffman& table = dcTables_[std::size_t(id)];
            table.values.assign(data_ + at, data_ + at + total);
            int code = 0;
            int index = 0;
            for (int l = 1; l <= 16; ++l) {
                table.valueOffset[std::size_t(l)] = index - code;
                code += counts[std::size_t(l)];
                index += counts[std::size_t(l)];
                table.maxCode[std::size_t(l)] = counts[std::size_t(l)] ? code - 1 : -1;
                code <<= 1;
            }
            table.maxCode[17] = 0x7FFFFFFF;
            table.defined = true;
        }
        at += std::size_t(total);
    }
    return true;
}

bool Parser::readFrame(std::size_t at, std::size_t length)
{
    if (frameSeen_ || length < 6 || data_[at] != 8)
        return false;
    height_ = be16(data_ + at + 1);
    width_ = be16(data_ + at + 3);
    const int count = data_[at + 5];
    if (width_ <= 0 || height_ <= 0 || (count != 1 && count != 3) || length < std::size_t(6 + 3 * count))
        return false;
    // A size the decoder would refuse to build is not read here either: the blocks of a damaged
    // header's 65535 x 65535 would take hundreds of megabytes.
    if (width_ > GuardedImageDecoder::maxSide || height_ > GuardedImageDecoder::maxSide
        || qint64(width_) * qint64(height_) * 4 > GuardedImageDecoder::maxDecodedBytes)
        return false;
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = data_ + at + 6 + 3 * i;
        Component c;
        c.id = p[0];
        c.h = p[1] >> 4;
        c.v = p[1] & 15;
        c.quantTable = p[2];
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantTable > 3)
            return false;
        components_.push_back(c);
    }
    if (count == 1) {   // a single component is never interleaved: its MCU is one block
        components_[0].h = components_[0].v = 1;
    }
    for (const Component& c : components_) {
        hMax_ = std::max(hMax_, c.h);
        vMax_ = std::max(vMax_, c.v);
    }
    mcusWide_ = (width_ + 8 * hMax_ - 1) / (8 * hMax_);
    mcusHigh_ = (height_ + 8 * vMax_ - 1) / (8 * vMax_);
    for (Component& c : components_) {
        // Ceil(width * h / hMax) pixels, in blocks.
        c.blocksWide = ((width_ * c.h + hMax_ - 1) / hMax_ + 7) / 8;
        c.blocksHigh = ((height_ * c.v + vMax_ - 1) / vMax_ + 7) / 8;
        c.paddedWide = mcusWide_ * c.h;
        c.paddedHigh = mcusHigh_ * c.v;
        c.dc.assign(std::size_t(c.paddedWide) * std::size_t(c.paddedHigh), 0);
    }
    dcStarted_.assign(components_.size(), false);
    frameSeen_ = true;
    return true;
}

int Parser::bit()
{
    if (bitCount_ == 0) {
        uint8_t byte = 0;
        if (!hitMarker_ && pos_ >= size_) {
            hitMarker_ = true;   // the file ends inside the data
        } else if (!hitMarker_) {
            byte = data_[pos_];
            if (byte == 0xFF) {
                // A 0xFF as the file's last byte is no stuffed byte: the data ends there too.
                const int next = pos_ + 1 < size_ ? data_[pos_ + 1] : -1;
                if (next == 0) {
                    pos_ += 2;
                } else {
                    hitMarker_ = true;   // the data ran out early: zeros follow, as libjpeg does
                    byte = 0;
                }
            } else {
                ++pos_;
            }
        }
        bitBuffer_ = byte;
        bitCount_ = 8;
    }
    --bitCount_;
    return int((bitBuffer_ >> bitCount_) & 1);
}

int Parser::bits(int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 1) | bit();
    return value;
}

int Parser::decode(const Huffman& table)
{
    int code = 0;
    for (int l = 1; l <= 16; ++l) {
        code = (code << 1) | bit();
        if (code <= table.maxCode[std::size_t(l)]) {
            const int index = code + table.valueOffset[std::size_t(l)];
            if (index < 0 || index >= int(table.values.size()))
                break;
            return table.values[std::size_t(index)];
        }
    }
    failed_ = true;
    return 0;
}

bool Parser::restart()
{
    bitCount_ = 0;
    // The restart marker itself.
    if (!hitMarker_) {
        while (pos_ + 1 < size_ && !(data_[pos_] == 0xFF && data_[pos_ + 1] != 0 && data_[pos_ + 1] != 0xFF))
            ++pos_;
    }
    if (pos_ + 1 < size_ && data_[pos_] == 0xFF && data_[pos_ + 1] >= 0xD0 && data_[pos_ + 1] <= 0xD7) {
        pos_ += 2;
        hitMarker_ = false;
    }
    for (Component& c : components_)
        c.predictor = 0;
    return true;
}

bool Parser::skipEntropyData()
{
    while (pos_ + 1 < size_) {
        if (data_[pos_] == 0xFF) {
            const uint8_t next = data_[pos_ + 1];
            if (next != 0 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                return true;
        }
        ++pos_;
    }
    return true;
}

bool Parser::readScan(std::size_t at, std::size_t length)
{
    if (!frameSeen_ || length < 1)
        return false;
    const int count = data_[at];
    if (count < 1 || count > 4 || length < std::size_t(4 + 2 * count))
        return false;
    std::vector<Component*> scan;
    for (int i = 0; i < count; ++i) {
        const int id = data_[at + 1 + 2 * i];
        const auto found =
            std::find_if(components_.begin(), components_.end(), [id](const Component& c) { return c.id == id; });
        if (found == components_.end())
            return false;
        found->dcTable = data_[at + 2 + 2 * i] >> 4;
        if (found->dcTable > 3)
            return false;
        scan.push_back(&*found);
    }
    const uint8_t* tail = data_ + at + 1 + 2 * count;
    const int spectralStart = tail[0];
    const int high = tail[2] >> 4;
    const int low = tail[2] & 15;
    if (spectralStart != 0)   // a scan of the other coefficients: not needed at this scale
        return skipEntropyData();

    bitCount_ = 0;
    hitMarker_ = false;
    for (Component* c : scan) {
        c->predictor = 0;
        if (high == 0) {
            if (!dcTables_[std::size_t(c->dcTable)].defined)
                return false;
            dcStarted_[std::size_t(c - components_.data())] = true;
        }
    }
    auto oneBlock = [&](Component& c, int bx, int by) {
        int16_t& coefficient = c.dc[std::size_t(by) * std::size_t(c.paddedWide) + std::size_t(bx)];
        if (high == 0) {
            const int size = decode(dcTables_[std::size_t(c.dcTable)]);
            if (size > 15) {
                failed_ = true;
                return;
            }
            int diff = size ? bits(size) : 0;
            if (size && diff < (1 << (size - 1)))
                diff -= (1 << size) - 1;
            const int64_t predictor = int64_t(c.predictor) + diff;
            // Damaged data can add up differences past any coefficient a file holds.
            if (predictor < -32768 || predictor > 32767) {
                failed_ = true;
                return;
            }
            c.predictor = int(predictor);
            // Kept to 16 bits as libjpeg keeps it.
            coefficient = int16_t(uint16_t(uint32_t(predictor) << low));
        } else if (bit()) {
            coefficient = int16_t(coefficient | (1 << low));
        }
    };

    // One component alone goes block by block over its own grid; several go MCU by MCU.
    const bool single = scan.size() == 1;
    const int unitsWide = single ? scan[0]->blocksWide : mcusWide_;
    const int unitsHigh = single ? scan[0]->blocksHigh : mcusHigh_;
    const int64_t units = int64_t(unitsWide) * unitsHigh;
    int64_t unit = 0;
    while (unit < units && !failed_) {
        if (restartInterval_ > 0 && unit > 0 && unit % restartInterval_ == 0)
            restart();
        if (hitMarker_) {
            // The data ran out before this unit: as libjpeg does, the blocks left keep what they
            // have up to the next restart marker, if one stands here; else the scan ends. (Decoding
            // them from zero bits instead would let a few damaged bytes cost a pass over every block.)
            const bool restartFollows = restartInterval_ > 0 && pos_ + 1 < size_ && data_[pos_] == 0xFF
                && data_[pos_ + 1] >= 0xD0 && data_[pos_ + 1] <= 0xD7;
            if (!restartFollows)
                break;
            unit = (unit / restartInterval_ + 1) * restartInterval_;
            continue;
        }
        const int ux = int(unit % unitsWide);
        const int uy = int(unit / unitsWide);
        if (single) {
            oneBlock(*scan[0], ux, uy);
        } else {
            for (Component* c : scan)
                for (int y = 0; y < c->v; ++y)
                    for (int x = 0; x < c->h; ++x)
                        oneBlock(*c, ux * c->h + x, uy * c->v + y);
        }
        ++unit;
    }
    if (failed_)
        return false;
    skipEntropyData();
    return true;
}

QImage Parser::image() const
{
    const int w = (width_ + 7) / 8;
    const int h = (height_ + 7) / 8;
    // One pixel a block: the block's mean, as libjpeg's one-point inverse transform computes it.
    auto blockValue = [&](const Component& c, int bx, int by) {
        bx = std::clamp(bx, 0, c.blocksWide - 1);
        by = std::clamp(by, 0, c.blocksHigh - 1);
        const int coefficient = c.dc[std::size_t(by) * std::size_t(c.paddedWide) + std::size_t(bx)];
        return double(std::clamp(((coefficient * int(quant_[std::size_t(c.quantTable)][0]) + 4) >> 3) + 128, 0, 255));
    };
    // A component sampled at a lower rate covers several output pixels, repeated. (libjpeg draws it
    // from a few more coefficients at this scale, so colour edges come out a little softer here.)
    auto sample = [&](const Component& c, int x, int y) { return blockValue(c, x * c.h / hMax_, y * c.v / vMax_); };
    if (components_.size() == 1) {
        QImage out(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y) {
            uchar* line = out.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[x] = uchar(blockValue(components_[0], x, y));
        }
        return out;
    }
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double luma = sample(components_[0], x, y);
            const double cb = sample(components_[1], x, y) - 128.0;
            const double cr = sample(components_[2], x, y) - 128.0;
            auto clamp = [](double v) { return std::clamp(int(v + 0.5), 0, 255); };
            line[x] =
                qRgb(clamp(luma + 1.402 * cr), clamp(luma - 0.344136 * cb - 0.714136 * cr), clamp(luma + 1.772 * cb));
        }
    }
    return out;
}

std::optional<QImage> Parser::run()
{
    uint8_t code = 0;
    if (size_ < 4 || data_[0] != 0xFF || data_[1] != 0xD8)
        return std::nullopt;
    pos_ = 2;
    while (marker(code)) {
        if (code == 0xD9)   // end of image
            break;
        if (code >= 0xD0 && code <= 0xD7)
            continue;
        std::size_t at = 0;
        std::size_t length = 0;
        if (!segment(at, length))
            return std::nullopt;
        bool ok = true;
        switch (code) {
        case 0xDB:
            ok = readQuant(at, length);
            break;
        case 0xC4:
            ok = readHuffman(at, length);
            break;
        case 0xC2:
            ok = readFrame(at, length);
            break;
        case 0xDD:
            ok = length >= 2 && ((restartInterval_ = be16(data_ + at)), true);
            break;
        case 0xDA:
            // The scan header is the segment; its entropy-coded data follows it.
            ok = readScan(at, length);
            break;
        case 0xEE:   // an Adobe segment may say the colours are not YCbCr: left to libjpeg
            ok = false;
            break;
        default:
            // Any other frame kind (baseline, arithmetic coding, lossless) is not for this reader.
            ok = !(code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC);
            break;
        }
        if (!ok)
            return std::nullopt;
    }
    if (!frameSeen_ || !std::all_of(dcStarted_.begin(), dcStarted_.end(), [](bool started) { return started; }))
        return std::nullopt;
    for (const Component& c : components_)
        if (!quantDefined_[std::size_t(c.quantTable)])
            return std::nullopt;
    return image();
}

}   // namespace

bool JpegEighthReader::spares(QSize size)
{
    // libjpeg's coefficients, at the most they take (no chroma subsampling): 64 of 2 bytes a block.
    const qint64 blocks = qint64((size.width() + 7) / 8) * qint64((size.height() + 7) / 8);
    return blocks * 3 * 128 > sparedCoefficientBytes;
}

bool JpegEighthReader::isProgressive(const QByteArray& head)
{
    // The frame header comes before the first scan; find it among the leading segments.
    const auto* data = reinterpret_cast<const uint8_t*>(head.constData());
    const std::size_t size = std::size_t(head.size());
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    std::size_t pos = 2;
    while (pos + 4 <= size && data[pos] == 0xFF) {
        const uint8_t code = data[pos + 1];
        if (code == 0xC2)
            return true;
        if ((code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) || code == 0xDA)
            return false;
        pos += 2 + be16(data + pos + 2);
    }
    return false;
}

std::optional<QImage> JpegEighthReader::read(const QByteArray& file)
{
    Parser parser(file);
    return parser.run();
}

}   // namespace tallowpin

/*
 * Copies floats to bytes and back. A little-endian machine already holds them in the stored
 * layout, so one block copy does; elsewhere the bytes of each float are reordered singly.
 */
#include "Database/VectorBytes.h"

#include <QtEndian>

#include <bit>
#include <cstring>

namespace tallowpin::VectorBytes {

static_assert(sizeof(float) == 4);

QByteArray encode(std::span<const float> vector)
{
    QByteArray bytes(qsizetype(vector.size() * 4), Qt::Uninitialized);
    if constexpr (std::endian::native == std::endian::little) {
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!vector.empty())
            std::memcpy(bytes.data(), vector.data(), vector.size() * 4);
    } else {
        char* out = bytes.data();
        for (float value : vector) {
            qToLittleEndian(std::bit_cast<quint32>(value), out);
            out += 4;
        }
    }
    return bytes;
}

std::vector<float> decode(const QByteArray& bytes)
{
    // Whole division: 10 bytes give 2 floats, and the last 2 bytes are not read.
    std::vector<float> vector(size_t(bytes.size() / 4));
    if constexpr (std::endian::native == std::endian::little) {
        if (!vector.empty())
            std::memcpy(vector.data(), bytes.constData(), vector.size() * 4);
    } else {
        const char* in = bytes.constData();
        for (float& value : vector) {
            value = std::bit_cast<float>(qFromLittleEndian<quint32>(in));
            in += 4;
        }
    }
    return vector;
}

}   // namespace tallowpin::VectorBytes

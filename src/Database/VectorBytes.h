#pragma once

#include <QByteArray>

#include <optional>
#include <span>
#include <vector>

namespace tallowpin::VectorBytes {

// The stored form of a vector (the `embedding` and `feature_print` columns): the floats in order,
// each 4 bytes of IEEE 754 single precision, little-endian, with no header. An empty vector gives
// empty bytes. The same form as EmbeddingService::encode.
QByteArray encode(std::span<const float> vector);

// As many floats as whole 4-byte groups the bytes hold; a trailing remainder is dropped, so fewer
// than 4 bytes read as an empty vector.
std::vector<float> decode(const QByteArray& bytes);

// A column read as a vector: nothing for NULL or a zero-length blob (columnBlob gives nothing for both).
inline std::optional<std::vector<float>> decode(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return std::nullopt;
    return decode(*bytes);
}

}   // namespace tallowpin::VectorBytes

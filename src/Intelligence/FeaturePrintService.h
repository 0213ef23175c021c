#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tallowpin {

// Two descriptions of an image file, both computed synchronously on the caller's thread and both
// nothing when the file cannot be read as an image (every image goes through the guarded decoder, with
// its orientation applied):
//
// - The feature print: a fixed-length vector of 32-bit floats, the same length for every image, whose
//   Euclidean distance grows as two images differ in layout, colour and texture. It is built from a
//   64 × 64 reduction of the image (transparent parts count as black): an 8 × 8 grid of mean colours in
//   an opponent colour space, a softly binned 4 × 4 × 4 colour histogram (square roots of the shares),
//   and a 4 × 4 grid of 8-direction gradient histograms. Prints of a different recipe are not comparable.
// - The luminance: the mean of 0.299 R + 0.587 G + 0.114 B over 255 on a thumbnail whose longer side is
//   at most 32 pixels, with premultiplied alpha, so transparent pixels count as dark.
namespace FeaturePrintService {

// Number of floats in every feature print.
constexpr int printLength = 192 + 64 + 128;

std::optional<std::vector<float>> vector(const QString& imagePath);
std::optional<float> luminance(const QString& imagePath);

// The Euclidean distance of two prints; infinity when their lengths differ.
float distance(const std::vector<float>& a, const std::vector<float>& b);

}   // namespace FeaturePrintService

}   // namespace tallowpin

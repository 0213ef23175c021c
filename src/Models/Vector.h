#pragma once

#include <vector>

namespace tallowpin {

// A stored or computed vector (a sentence embedding, an image feature print): 32-bit floats.
using Vector = std::vector<float>;

}   // namespace tallowpin

#pragma once

#include <QRandomGenerator>

#include <cmath>
#include <vector>

namespace tallowpin::bench {

// A random vector of unit length, components drawn evenly from -1...1 before scaling.
inline std::vector<float> unitVector(QRandomGenerator& random, int length)
{
    std::vector<float> v(static_cast<size_t>(length));
    double norm = 0;
    for (float& x : v) {
        x = float(random.generateDouble() * 2 - 1);
        norm += double(x) * x;
    }
    const float scale = float(1.0 / std::sqrt(norm));
    for (float& x : v)
        x *= scale;
    return v;
}

}   // namespace tallowpin::bench

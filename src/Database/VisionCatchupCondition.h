#pragma once

#include <QString>

namespace tallowpin {

// The vision catch-up's candidates: posts the language model filed alone, with an image or a video,
// not filed by hand and done. Shared, word for word, by the catch-up's read and its partial index, so
// that the read can use the index.
const QString& visionCatchupCondition();

}   // namespace tallowpin

#pragma once

#include "Models/Vector.h"

#include <QString>

namespace tallowpin::Learning {

// One post filed by hand, as the classifier learns from it: its id, the first 200 characters of its
// text (or of its recognised text when the text is empty), the category it was filed in and its
// sentence embedding.
struct Exemplar {
    QString id;
    QString text;
    QString categoryId;
    Vector vector;

    bool operator==(const Exemplar&) const = default;
};

}   // namespace tallowpin::Learning

#pragma once

#include <QString>

namespace tallowpin {

// The text of a post filed by hand, with its category.
struct ManualExample {
    QString text;
    QString categoryId;

    bool operator==(const ManualExample&) const = default;
};

}   // namespace tallowpin

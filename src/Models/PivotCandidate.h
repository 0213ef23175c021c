#pragma once

#include <QString>

namespace tallowpin {

// A post that still needs its English pivot text.
struct PivotCandidate {
    QString id;
    QString text;
    QString lang;

    bool operator==(const PivotCandidate&) const = default;
};

}   // namespace tallowpin

#pragma once

#include "App/ViewerTarget.h"

#include <QList>
#include <QString>

#include <optional>

namespace tallowpin::ViewerGeometry {

// Where the target stands among the items: its index, or nothing when it is not there.
std::optional<qsizetype> position(const QList<ViewerTarget>& items, const std::optional<ViewerTarget>& target);
// The counter's text: "3 / 42" for the third of 42 items; empty when the target is not there.
QString counterText(const QList<ViewerTarget>& items, const std::optional<ViewerTarget>& target);
// Whether a step of `delta` from the target stays among the items.
bool canStep(const QList<ViewerTarget>& items, const std::optional<ViewerTarget>& target, int delta);

}   // namespace tallowpin::ViewerGeometry

#pragma once

#include "Views/Components/Divider.h"

namespace tallowpin {

// A hairline between panes in Theme::border: 1 point wide and as high as its place (vertical), or
// 1 point high and as wide as its place (horizontal).
using PaneDivider = Divider;

}   // namespace tallowpin

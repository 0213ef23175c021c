#pragma once

#include "Views/Theme.h"

namespace tallowpin::Theme {

// The accent as the colour of text (links, inline buttons, tokens): the accent itself in the light
// appearance, a lighter indigo in the dark one, where the accent reads too dark on the dark surfaces.
const DynamicColor& accentText();

// The title of a button that destroys (erasing the library): a red that reads on the button's face in
// either appearance.
const DynamicColor& destructiveText();

// A category's colour as the ink of its own chip, whose fill is that colour at 12% opacity: moved only
// as far as needed (darker in light, lighter in dark) to read at 4.5:1 on that fill over any surface
// of the appearance.
QColor chipInk(const QColor& colour, bool dark);
// The fill of that chip.
QColor chipFill(const QColor& colour);

}   // namespace tallowpin::Theme

#pragma once

#include "Models/Bookmark.h"

#include <Qt>

class QPainter;

namespace tallowpin {

class AppState;

// What the gallery's cards and the list's rows share.
namespace CardParts {

// Whether the post shows the spinner in place of a category chip: it is not filed into a loaded
// category and its enrichment is not done.
bool showsSpinner(const AppState& state, const Bookmark& bookmark);

// The step of the spinners of the cards and rows, in degrees: a screen of posts being enriched is
// asked to repaint 24 times a turn, not at every frame of the animation.
inline constexpr double spinnerStepDegrees = 15;

// The status at the trailing end of a card's footer or a row's header, right-aligned to `right` and
// centred on `centreY`: the compact category chip (at most `maxChipWidth` wide), the spinner turned
// by `spinnerAngle` degrees, or nothing. Returns the left edge of what it drew (`right` for nothing).
double paintStatus(QPainter& painter, const AppState& state, const Bookmark& bookmark, double right, double centreY,
                   double maxChipWidth, double spinnerAngle);

// A click on a post's media (the card's media box, the row's thumbnail): the viewer opens on the
// first item while nothing is selected and neither Control nor Shift is held; otherwise the click
// selects, as a click on the card does.
void mediaClicked(AppState& state, const Bookmark& bookmark, Qt::KeyboardModifiers modifiers);

}   // namespace CardParts

}   // namespace tallowpin

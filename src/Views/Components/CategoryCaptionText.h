#pragma once

#include "Models/Bookmark.h"

#include <QString>

#include <optional>

namespace tallowpin {

// The line under a post's category that says who filed it and how sure the filing was.
namespace CategoryCaptionText {

// Who decided, for a stored decision code (compared exactly); "Categorized on-device" for none or
// any code without a label of its own.
QString decisionLabel(const std::optional<QString>& decidedBy);

// The caption for the post, or nothing when it gets none. A confidence that is not a finite number
// counts as absent; one outside 0...1 is clamped.
std::optional<QString> caption(const Bookmark& bookmark);

}   // namespace CategoryCaptionText

}   // namespace tallowpin

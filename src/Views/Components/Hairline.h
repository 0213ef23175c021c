#pragma once

#include "Views/Components/Divider.h"

namespace tallowpin {

// The name the post details still build their rules with.
using Hairline = Divider;

}   // namespace tallowpin

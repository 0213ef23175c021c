#pragma once

#include "Models/Category.h"

namespace tallowpin::test {

// A category for tree fixtures: grey, folder icon, not a default; `parent` null for the top level.
inline Category cat(const char* id, const char* name, int sortOrder = 0, const char* parent = nullptr)
{
    Category c{QString::fromUtf8(id), QString::fromUtf8(name), "folder", "#9CA3AF", false, sortOrder, std::nullopt};
    if (parent)
        c.parentId = QString::fromUtf8(parent);
    return c;
}

} // namespace tallowpin::test

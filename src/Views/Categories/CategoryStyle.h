#pragma once

#include <QStringList>

namespace tallowpin {

// The icons and colours a category can be given in the editor, in the order the pickers show them.
namespace CategoryStyle {

// 125 symbol names.
const QStringList& symbols();
// 16 colours, "#" and six upper-case hexadecimal digits.
const QStringList& palette();

// What a new category gets.
inline constexpr const char* newSymbol = "folder.fill";
inline constexpr const char* newColor = "#4F46E5";

}   // namespace CategoryStyle

}   // namespace tallowpin

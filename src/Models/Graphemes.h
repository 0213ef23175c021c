#pragma once

#include <QString>

namespace tallowpin::Graphemes {

// Number of user-perceived characters (grapheme clusters) in `text`.
qsizetype count(const QString& text);

// The first `n` user-perceived characters of `text` (all of it when it is shorter).
QString prefix(const QString& text, qsizetype n);

} // namespace tallowpin::Graphemes

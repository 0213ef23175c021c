#pragma once

#include <QString>
#include <QStringList>

namespace tallowpin::Graphemes {

// Number of user-perceived characters (grapheme clusters) in `text`.
qsizetype count(const QString& text);

// The first `n` user-perceived characters of `text` (all of it when it is shorter).
QString prefix(const QString& text, qsizetype n);

// The user-perceived characters of `text`, in order, each as its own text.
QStringList split(const QString& text);

}   // namespace tallowpin::Graphemes

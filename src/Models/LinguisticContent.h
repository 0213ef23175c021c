#pragma once

#include <QSet>
#include <QString>

namespace tallowpin {

// Whether a post's text carries language at all: the language codes that mark posts without
// linguistic content, and the letter count that decides whether a text is worth translating.
namespace LinguisticContent {

// "qme", "zxx", "qam", "qct", "qht", "qst": built once, read from any thread. Members are compared as
// whole, case-sensitive codes; "und" (undetermined) is not one of them.
const QSet<QString>& nonLinguisticCodes();
bool isNonLinguistic(const QString& code);

// Whether `text` holds at least two Unicode scalars that are letters or combining marks (general
// categories L and M), of any script, adjacent or not. Stops at the second one.
bool hasEnoughLetters(const QString& text);

}   // namespace LinguisticContent

}   // namespace tallowpin

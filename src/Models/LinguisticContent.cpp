/*
 * Tells whether a post carries language by two independent tests: looking its code up in a fixed
 * set, and counting letters in its text until there are enough.
 */
#include "Models/LinguisticContent.h"

#include <QChar>

namespace tallowpin::LinguisticContent {

namespace {

// Marks count by themselves, so "e" followed by U+0301 already makes two.
bool isLetterOrMark(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

}   // namespace

const QSet<QString>& nonLinguisticCodes()
{
    static const QSet<QString> codes{QStringLiteral("qme"), QStringLiteral("zxx"), QStringLiteral("qam"),
                                     QStringLiteral("qct"), QStringLiteral("qht"), QStringLiteral("qst")};
    return codes;
}

bool isNonLinguistic(const QString& code)
{
    return nonLinguisticCodes().contains(code);
}

bool hasEnoughLetters(const QString& text)
{
    int letters = 0;
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t scalar = p[i];
        // A surrogate pair is one scalar, so its second unit is skipped: U+20000 alone counts 1,
        // not 2. An unpaired surrogate stays as it is and, being neither letter nor mark, adds
        // nothing.
        if (QChar::isHighSurrogate(scalar) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            scalar = QChar::surrogateToUcs4(p[i], p[i + 1]);
            ++i;
        }
        if (isLetterOrMark(scalar) && ++letters >= 2)
            return true;
    }
    return false;
}

}   // namespace tallowpin::LinguisticContent

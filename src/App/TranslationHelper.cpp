/*
 * Decides from a post's stored fields which translation is shown and which text still needs one;
 * both questions share the language prefix test, so a post already in the target language gets
 * neither.
 */
#include "App/TranslationHelper.h"

#include "Models/LinguisticContent.h"

namespace tallowpin::TranslationHelper {

namespace {

bool languageBeginsWith(const Bookmark& bookmark, const QString& target)
{
    return bookmark.lang.value_or(QStringLiteral("und")).startsWith(target);
}

}   // namespace

bool hasTranslatableText(const Bookmark& bookmark)
{
    // A post without a language code goes straight to the letter count.
    if (bookmark.lang && LinguisticContent::isNonLinguistic(*bookmark.lang))
        return false;
    return LinguisticContent::hasEnoughLetters(bookmark.cleanText());
}

std::optional<QString> activeTranslation(const Bookmark& bookmark, bool enabled, const QString& target)
{
    if (!enabled || !bookmark.translatedText || !bookmark.translatedLang || *bookmark.translatedLang != target)
        return std::nullopt;
    if (*bookmark.translatedText == bookmark.cleanText() || languageBeginsWith(bookmark, target))
        return std::nullopt;
    return bookmark.translatedText;
}

std::optional<QString> pendingText(const Bookmark& bookmark, bool enabled, const QString& target)
{
    if (!enabled || !hasTranslatableText(bookmark) || languageBeginsWith(bookmark, target))
        return std::nullopt;
    // A translation stored for another language does not count: with "de" stored and "fr" as
    // target, the text is pending again.
    if (bookmark.translatedLang && *bookmark.translatedLang == target && bookmark.translatedText)
        return std::nullopt;
    return bookmark.cleanText();
}

}   // namespace tallowpin::TranslationHelper

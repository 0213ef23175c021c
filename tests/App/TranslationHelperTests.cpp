/*
 * Two table-driven tests run TranslationHelper's static functions over small posts and compare the
 * answers exactly. Each row holds a Post, which bookmark() turns into a Bookmark with a fixed id,
 * so a row states only the fields its answer depends on. The first test asks whether a text has
 * anything to translate; the second asks for the active translation and the pending text of one
 * and the same bookmark, so each row pins both answers together.
 */
#include "App/TranslationHelper.h"

#include <gtest/gtest.h>

namespace tallowpin {
namespace {

// The stored translation defaults to no value, so a row with just a text and a language stands for
// a post that was not translated yet.
struct Post {
    QString text;
    std::optional<QString> lang;
    std::optional<QString> translatedText = std::nullopt;
    std::optional<QString> translatedLang = std::nullopt;
};

Bookmark bookmark(const Post& p)
{
    Bookmark b;
    b.id = QStringLiteral("1");
    b.text = p.text;
    b.lang = p.lang;
    b.translatedText = p.translatedText;
    b.translatedLang = p.translatedLang;
    return b;
}

// Both show as the same letter, but this one is two code points (e and a combining accent) and the
// next is one. The escapes keep the two forms apart in the source.
const QString eDecomposed = QStringLiteral("e\u0301");
const QString ePrecomposed = QStringLiteral("\u00e9");

TEST(TranslationHelper, TranslatableTextCountsLetterScalarsAndSkipsNonLinguisticCodes)
{
    struct Case {
        const char* name;
        Post post;
        bool expected;
    };
    const Case cases[] = {
        {"one letter", {"a", "de"}, false},
        {"two letters", {"ab", "de"}, true},
        {"letters apart", {"a 1 b", "de"}, true},
        {"digits, blanks and punctuation", {"12 34 !? ...", "de"}, false},
        {"empty", {"", "de"}, false},
        {"decomposed e-acute: a letter and a mark", {eDecomposed, "fr"}, true},
        {"precomposed e-acute alone", {ePrecomposed, "fr"}, false},
        {"a letter and a trailing short link", {"a https://t.co/abcdef", "de"}, false},
        {"zxx with a long text", {"Lots of words here", "zxx"}, false},
        {"qme", {"hello there", "qme"}, false},
        {"codes compare case-sensitively", {"hello there", "ZXX"}, true},
        {"und is translatable", {"hi", "und"}, true},
        {"no language", {"hi", std::nullopt}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranslationHelper::hasTranslatableText(bookmark(c.post)), c.expected);
    }
}

TEST(TranslationHelper, ActiveAndPendingFollowTheSwitchTheTargetAndTheStoredPair)
{
    const QString german = QStringLiteral("Guten Tag zusammen");
    struct Case {
        const char* name;
        Post post;
        bool enabled;
        QString target;
        std::optional<QString> active;
        std::optional<QString> pending;
    };
    // A post counts as already in the target language when its code begins with the target:
    // "en-GB" begins with "en", but "zh" does not begin with "zh-Hans", so that post is pending. A
    // stored text equal to the post's clean text, under the target's code, is the failure mark and
    // yields neither answer.
    const Case cases[] = {
        {"de pending into en", {german, "de"}, true, "en", std::nullopt, german},
        {"de with its English stored", {german, "de", "Good day all", "en"}, true, "en", "Good day all", std::nullopt},
        {"en into en", {"Good morning", "en"}, true, "en", std::nullopt, std::nullopt},
        {"en-GB into en", {"Good morning", "en-GB", "Morning", "en"}, true, "en", std::nullopt, std::nullopt},
        {"zh into zh-Hans", {"你好世界", "zh"}, true, "zh-Hans", std::nullopt, "你好世界"},
        {"pt-BR into pt", {"Bom dia a todos", "pt-BR"}, true, "pt", std::nullopt, std::nullopt},
        {"zxx: never pending, a stored translation still shows",
         {"Lots of words", "zxx", "Çok kelime", "tr"},
         true,
         "tr",
         "Çok kelime",
         std::nullopt},
        {"und is pending", {"Hello there", "und"}, true, "tr", std::nullopt, "Hello there"},
        {"no language reads as und", {"Hello there", std::nullopt}, true, "tr", std::nullopt, "Hello there"},
        {"no language, target u: und begins with it",
         {"Hello there", std::nullopt},
         true,
         "u",
         std::nullopt,
         std::nullopt},
        {"a German translation of an earlier target",
         {"Bonjour à tous", "fr", "Hallo zusammen", "de"},
         true,
         "tr",
         std::nullopt,
         "Bonjour à tous"},
        {"the failure mark for the target", {german, "de", german, "tr"}, true, "tr", std::nullopt, std::nullopt},
        {"the failure mark compares with the clean text",
         {german + " https://t.co/x1", "de", german, "tr"},
         true,
         "tr",
         std::nullopt,
         std::nullopt},
        {"TR is not tr", {german, "de", "Merhaba", "TR"}, true, "tr", std::nullopt, german},
        {"a stored text without its language",
         {german, "de", "Merhaba", std::nullopt},
         true,
         "tr",
         std::nullopt,
         german},
        {"switch off", {german, "de", "Merhaba", "tr"}, false, "tr", std::nullopt, std::nullopt},
        {"empty target", {german, "de", "Merhaba", ""}, true, "", std::nullopt, std::nullopt},
        {"one letter is not pending", {"a", "de"}, true, "tr", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bookmark b = bookmark(c.post);
        // No row expects a value from both calls: a text that is shown as translated is not
        // offered for translation again.
        EXPECT_EQ(TranslationHelper::activeTranslation(b, c.enabled, c.target), c.active);
        EXPECT_EQ(TranslationHelper::pendingText(b, c.enabled, c.target), c.pending);
    }
}

}   // namespace
}   // namespace tallowpin

#pragma once

#include "Models/Bookmark.h"

#include <QString>

#include <optional>

namespace tallowpin {

// Whether a post is worth translating for the user, which stored translation is shown in place of
// its text, and which text still waits to be translated into the user's target language. Pure; safe
// from any thread. The switch and the target come from the caller (AppState::translateEnabled() and
// translateTarget()).
//
// A post's language is its `lang`, or "und" without one. It "begins with the target" when its code
// starts with the whole target code (so a post in pt-BR begins with pt, one in zh not with zh-Hans;
// the empty target begins every code). A stored translation equal to the post's clean text is the
// mark a failed attempt leaves: it is never shown and still counts as done for its language.
namespace TranslationHelper {

// False for a post whose `lang` is one of LinguisticContent's non-linguistic codes; otherwise whether
// its clean text holds at least two letters or marks.
bool hasTranslatableText(const Bookmark& bookmark);

// The stored translation to show instead of the post's own text: only with the switch on, a stored
// pair for exactly the target, a text other than the clean text, and a post language that does not
// begin with the target.
std::optional<QString> activeTranslation(const Bookmark& bookmark, bool enabled, const QString& target);

// The clean text still to be translated into the target; nothing with the switch off, without
// translatable text, for a post language that begins with the target, or once anything is stored for
// exactly that target.
std::optional<QString> pendingText(const Bookmark& bookmark, bool enabled, const QString& target);

}   // namespace TranslationHelper

}   // namespace tallowpin

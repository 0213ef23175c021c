#pragma once

#include "Models/BookmarkQuery.h"
#include "Models/Category.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace tallowpin {

// The search field's language: words and quoted phrases for full-text search, and filters written as a
// key, a colon and a value ("from:alice", "in:design/ui", "has:video", "after:2024-05-01", ...). Nothing
// in it is an error: what is not understood is searched for as text or ignored.
class SearchQueryParser {
public:
    SearchQueryParser() = delete;

    struct ParseContext {
        QList<Category> categories;   // the current category list, in the store's order
    };

    // One lexical unit of the search text.
    struct Token {
        enum class Kind { term, phrase, filter };
        Kind kind = Kind::term;
        QString text;    // term: the word as typed; phrase: the text between the quotes
        QString key;     // filter: the key, lower-cased
        QString value;   // filter: the value as typed

        bool operator==(const Token&) const = default;

        static Token term(const QString& word) { return {Kind::term, word, {}, {}}; }
        static Token phrase(const QString& text) { return {Kind::phrase, text, {}, {}}; }
        static Token filter(const QString& key, const QString& value) { return {Kind::filter, {}, key, value}; }
    };

    // "from", "in", "cat", "category", "has", "before", "until", "after", "since", "lang", "is".
    static const QSet<QString>& filterKeys();

    // Sets only ftsQuery, authorHandle, categoryIds, uncategorizedOnly, mediaFilter, after, before and
    // lang; the other fields keep their defaults for the caller to set.
    static BookmarkQuery parse(const QString& text, const ParseContext& context);

    // The tokens of the text, read over user-perceived characters.
    static QList<Token> tokenize(const QString& text);

    // The category a filter value names, by path ("design/ui"), exact name or part of a name, ignoring case;
    // a "-" stands for a space.
    static std::optional<Category> matchCategory(const QString& value, const QList<Category>& categories);

    // The start of the day a "yyyy-MM-dd" value names, in the current time zone (as UTC); nothing for a
    // text that is not such a day.
    static std::optional<QDateTime> parseDate(const QString& value);
};

}   // namespace tallowpin

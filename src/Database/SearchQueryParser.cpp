/*
 * Turns the text of a search box into a BookmarkQuery. tokenize cuts the text into words, quoted
 * phrases and key:value filters; parse then makes a full-text expression of the words and phrases
 * and sets one field of the query for each filter it understands. Category filters are looked up
 * by matchCategory in the list the caller passes in and widened to the whole subtree, and dates
 * become UTC moments. Unknown keys are searched for as ordinary words, while a known key with a
 * category or media value that matches nothing changes nothing.
 */
#include "Database/SearchQueryParser.h"

#include "Models/CategoryTree.h"
#include "Models/Graphemes.h"

#include <QRegularExpression>

namespace tallowpin {

namespace {

const QString quoteMark = QStringLiteral("\"");

// The whole cluster is compared, so a line break, or a space joined to a combining mark, is not
// trimmed.
bool isSpaceOrTab(const QString& cluster)
{
    return cluster == QLatin1String(" ") || cluster == QLatin1String("\t");
}

// Whitespace is judged by a cluster's first code point, so a line break (even "\r\n") counts. Every
// whitespace code point lies in the Basic Multilingual Plane, so the first code unit tells.
bool isWhitespace(const QString& cluster)
{
    return !cluster.isEmpty() && cluster.at(0).isSpace();
}

// Drops spaces and tabs at both ends of a run of clusters.
QString trimmedSpacesAndTabs(const QStringList& clusters)
{
    qsizetype first = 0;
    qsizetype last = clusters.size();
    while (first < last && isSpaceOrTab(clusters[first]))
        ++first;
    while (last > first && isSpaceOrTab(clusters[last - 1]))
        --last;
    return clusters.mid(first, last - first).join(QString());
}

QString trimmedSpacesAndTabs(const QString& text)
{
    return trimmedSpacesAndTabs(Graphemes::split(text));
}

// Folding used for every name comparison: lower case, "-" as a space, composed form (so an accented
// letter typed decomposed still equals the stored one).
QString folded(const QString& text)
{
    // A value outside quotes cannot hold a space, so the hyphen stands in for one: "sci-fi" and
    // "Sci Fi" both become "sci fi".
    return text.toLower().replace(QLatin1Char('-'), QLatin1Char(' ')).normalized(QString::NormalizationForm_C);
}

// Several spellings share a filter, and "gif" counts as video. An unknown value gives nothing, and
// parse then leaves the media filter as it was.
std::optional<MediaFilter> mediaFilterNamed(const QString& value)
{
    const QString v = value.toLower();
    if (v == QLatin1String("image") || v == QLatin1String("photo") || v == QLatin1String("img"))
        return MediaFilter::image;
    if (v == QLatin1String("video") || v == QLatin1String("gif"))
        return MediaFilter::video;
    if (v == QLatin1String("media"))
        return MediaFilter::anyMedia;
    if (v == QLatin1String("link") || v == QLatin1String("url"))
        return MediaFilter::link;
    if (v == QLatin1String("text"))
        return MediaFilter::textOnly;
    return std::nullopt;
}

}   // namespace

// tokenize makes a filter only of a key listed here, in lower case, and parse needs a branch for
// it: a key listed without one would vanish from the search with no effect.
const QSet<QString>& SearchQueryParser::filterKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("from"),  QStringLiteral("in"),     QStringLiteral("cat"),   QStringLiteral("category"),
        QStringLiteral("has"),   QStringLiteral("before"), QStringLiteral("until"), QStringLiteral("after"),
        QStringLiteral("since"), QStringLiteral("lang"),   QStringLiteral("is"),
    };
    return keys;
}

// Works on grapheme clusters, so a letter and its accents are never separated. For example,
// from:@ann "red fox" cat gives the filter from with @ann, the phrase red fox and the term cat, in
// that order.
QList<SearchQueryParser::Token> SearchQueryParser::tokenize(const QString& text)
{
    QList<Token> tokens;
    QStringList buffer;
    bool inQuote = false;

    // Ends the word gathered outside quotes, as a filter if it has a known key and a value,
    // otherwise as a term.
    const auto flush = [&] {
        if (buffer.isEmpty())
            return;
        const QString whole = buffer.join(QString());
        const qsizetype colon = buffer.indexOf(QStringLiteral(":"));
        // Only the first colon divides, so "from:a:b" has the value "a:b". A colon at position 0
        // leaves no key, and -1 means there is none; both make a term.
        if (colon > 0) {
            const QString key = buffer.mid(0, colon).join(QString()).toLower();
            const QString value = buffer.mid(colon + 1).join(QString());
            if (filterKeys().contains(key) && !value.isEmpty()) {
                tokens.append(Token::filter(key, value));
                buffer.clear();
                return;
            }
        }
        tokens.append(Token::term(whole));
        buffer.clear();
    };

    for (const QString& cluster : Graphemes::split(text)) {
        if (cluster == quoteMark) {
            if (!inQuote) {
                // An opening quote also ends the word before it: ab"cd" gives the term ab and the
                // phrase cd.
                flush();
            } else {
                const QString phrase = trimmedSpacesAndTabs(buffer);
                if (!phrase.isEmpty())
                    tokens.append(Token::phrase(phrase));
                buffer.clear();
            }
            inQuote = !inQuote;
        } else if (!inQuote && isWhitespace(cluster)) {
            flush();
        } else {
            // Inside quotes whitespace lands here as well, which keeps a phrase's inner spacing.
            buffer.append(cluster);
        }
    }
    // A quote that is never closed runs to the end of the text, and what follows it is still a
    // phrase.
    if (inQuote) {
        const QString phrase = trimmedSpacesAndTabs(buffer);
        if (!phrase.isEmpty())
            tokens.append(Token::phrase(phrase));
    } else {
        flush();
    }
    return tokens;
}

// Tries the end of a path, then a whole name, then part of a name, and takes the first category in
// list order that fits. The value must not be empty, as an empty one is part of every name; parse
// drops those beforehand.
std::optional<Category> SearchQueryParser::matchCategory(const QString& value, const QList<Category>& categories)
{
    const QString needle = folded(value);

    if (needle.contains(QLatin1Char('/'))) {
        QStringList pieces;
        for (const QString& piece : needle.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            pieces.append(trimmedSpacesAndTabs(piece));
        // A value of slashes only names no path.
        if (!pieces.isEmpty()) {
            for (const Category& c : categories) {
                QStringList path = CategoryTree::pathName(categories, c.id).toLower().split(QStringLiteral(" / "));
                for (QString& part : path)
                    part = folded(part);
                // Compares the last parts of the path: "tech/ai" has two pieces and fits "Work /
                // Tech / AI" from index 3 - 2 = 1. The size check comes first so that this index
                // cannot be negative.
                if (path.size() >= pieces.size() && path.mid(path.size() - pieces.size()) == pieces)
                    return c;
            }
        }
    }
    // The whole list is searched for an equal name before any partial one, so "art" finds "Art"
    // even when "Party" comes earlier.
    for (const Category& c : categories)
        if (folded(c.name) == needle)
            return c;
    for (const Category& c : categories)
        if (folded(c.name).contains(needle))
            return c;
    return std::nullopt;
}

std::optional<QDateTime> SearchQueryParser::parseDate(const QString& value)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
    const QRegularExpressionMatch m = form.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks only the digits; a day such as 2024-2-30 passes it and is refused by the
    // calendar check.
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!day.isValid())
        return std::nullopt;
    // The first moment of the day, also on a day whose midnight a clock change skips.
    const QDateTime start = day.startOfDay(Qt::LocalTime);
    if (!start.isValid())
        return std::nullopt;
    // The day is the user's local one: at two hours ahead of UTC, 2024-03-01 becomes 2024-02-29
    // 22:00 UTC.
    return start.toUTC();
}

BookmarkQuery SearchQueryParser::parse(const QString& text, const ParseContext& context)
{
    BookmarkQuery query;
    QStringList items;

    for (const Token& token : tokenize(text)) {
        switch (token.kind) {
        case Token::Kind::term: {
            QString word = token.text;
            // A quote left inside a word would end the quoted string built below too early.
            word.remove(quoteMark);
            if (word.isEmpty())
                continue;
            // The word fox becomes "fox"*, which also finds foxes. The quotes keep words such as
            // OR or NEAR from being read as operators.
            items.append(quoteMark + word + quoteMark + QLatin1Char('*'));
            break;
        }
        case Token::Kind::phrase: {
            QString phrase = token.text;
            // Within a quoted full-text string, a doubled quote stands for a single one.
            phrase.replace(quoteMark, QStringLiteral("\"\""));
            items.append(quoteMark + phrase + quoteMark);
            break;
        }
        case Token::Kind::filter: {
            const QString value = trimmedSpacesAndTabs(token.value);
            if (value.isEmpty())
                continue;
            const QString& key = token.key;
            if (key == QLatin1String("from")) {
                query.authorHandle = value.startsWith(QLatin1Char('@')) ? value.mid(1) : value;
            } else if (key == QLatin1String("in") || key == QLatin1String("cat") || key == QLatin1String("category")) {
                // The category's descendants are included, so a search in a parent also finds
                // posts filed further down.
                if (const std::optional<Category> match = matchCategory(value, context.categories))
                    query.categoryIds = CategoryTree::subtreeIds(context.categories, match->id);
            } else if (key == QLatin1String("has")) {
                if (const std::optional<MediaFilter> filter = mediaFilterNamed(value))
                    query.mediaFilter = filter;
            } else if (key == QLatin1String("before") || key == QLatin1String("until")) {
                query.before = parseDate(value);
            } else if (key == QLatin1String("after") || key == QLatin1String("since")) {
                query.after = parseDate(value);
            } else if (key == QLatin1String("lang")) {
                query.lang = value.toLower();
            } else if (key == QLatin1String("is")) {
                const QString v = value.toLower();
                if (v == QLatin1String("untagged") || v == QLatin1String("uncategorized"))
                    query.uncategorizedOnly = true;
            }
            break;
        }
        }
    }
    // The space between items means that all of them must match. With filters alone the text query
    // is left unset.
    if (!items.isEmpty())
        query.ftsQuery = items.join(QLatin1Char(' '));
    return query;
}

}   // namespace tallowpin

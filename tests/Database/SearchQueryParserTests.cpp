#include "Database/SearchQueryParser.h"
#include "support/TestRecords.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

using namespace tallowpin;
using Token = SearchQueryParser::Token;

namespace {

using test::cat;

const SearchQueryParser::ParseContext context{{
    cat("design", "Design", 0),
    cat("ui", "UI", 0, "design"),
    cat("icons", "Icons", 0, "ui"),
    cat("ml", "Machine Learning", 1),
    cat("indesign", "Indesign Tips", 2),
    cat("ecommerce", "E-Commerce", 3),
    cat("ab", "A/B Tests", 4),
    cat("mobile", "Mobile", 5),
    cat("mui", "UI", 0, "mobile"),
}};

std::string describe(const BookmarkQuery& q)
{
    QStringList parts;
    const auto opt = [&](const char* name, const std::optional<QString>& v) {
        if (v)
            parts.append(QStringLiteral("%1=[%2]").arg(QLatin1String(name), *v));
    };
    opt("board", q.boardId);
    opt("fts", q.ftsQuery);
    opt("from", q.authorHandle);
    if (q.categoryIds)
        parts.append(QStringLiteral("categories=[%1]").arg(q.categoryIds->join(',')));
    if (q.uncategorizedOnly)
        parts.append(QStringLiteral("uncategorized"));
    if (q.mediaFilter)
        parts.append(QStringLiteral("media=%1").arg(int(*q.mediaFilter)));
    if (q.after)
        parts.append(QStringLiteral("after=%1").arg(q.after->toString(Qt::ISODate)));
    if (q.before)
        parts.append(QStringLiteral("before=%1").arg(q.before->toString(Qt::ISODate)));
    opt("lang", q.lang);
    parts.append(QStringLiteral("sort=%1 limit=%2 offset=%3").arg(toString(q.sort)).arg(q.limit).arg(q.offset));
    return parts.join(' ').toStdString();
}

std::string describe(const QList<Token>& tokens)
{
    QStringList parts;
    for (const Token& t : tokens) {
        switch (t.kind) {
        case Token::Kind::term:
            parts.append(QStringLiteral("term[%1]").arg(t.text));
            break;
        case Token::Kind::phrase:
            parts.append(QStringLiteral("phrase[%1]").arg(t.text));
            break;
        case Token::Kind::filter:
            parts.append(QStringLiteral("filter[%1|%2]").arg(t.key, t.value));
            break;
        }
    }
    return parts.join(' ').toStdString();
}

BookmarkQuery parse(const QString& text)
{
    return SearchQueryParser::parse(text, context);
}

// The local time zone for one test; the previous one comes back afterwards.
class LocalTimeZone {
public:
    explicit LocalTimeZone(const char* zone) : previous_(qgetenv("TZ")), hadPrevious_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalTimeZone()
    {
        if (hadPrevious_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray previous_;
    bool hadPrevious_;
};

QDateTime utc(int y, int m, int d, int h = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC);
}

}   // namespace

TEST(SearchQueryParser, Tokenize)
{
    struct Case {
        QString text;
        QList<Token> expected;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"design \"user interface\"", {Token::term("design"), Token::phrase("user interface")}},
        {"FROM:@Alice", {Token::filter("from", "@Alice")}},
        // The value is everything after the first colon.
        {"in:a:b", {Token::filter("in", "a:b")}},
        // Empty value, colon first, another key: ordinary words.
        {"from: :colon https://x.com/a", {Token::term("from:"), Token::term(":colon"), Token::term("https://x.com/a")}},
        // A quote right after the colon: the word, then the phrase.
        {"from:\"Alice Smith\"", {Token::term("from:"), Token::phrase("Alice Smith")}},
        // A quoted part inside a word splits it.
        {"abc\"def\"ghi", {Token::term("abc"), Token::phrase("def"), Token::term("ghi")}},
        // An unclosed quote runs to the end; only spaces and tabs are trimmed from a phrase.
        {"x \"  two words  ", {Token::term("x"), Token::phrase("two words")}},
        {"\"\n a \"", {Token::phrase("\n a")}},
        {"\"   \" \"", {}},
        {"\"in:design\"", {Token::phrase("in:design")}},
        // Any Unicode whitespace separates words; other quote marks are ordinary characters.
        {QString::fromUtf8("a\u00A0b\u3000c\u2028d\r\ne"),
         {Token::term("a"), Token::term("b"), Token::term("c"), Token::term("d"), Token::term("e")}},
        {QString::fromUtf8("\u201Cdesign\u201D"), {Token::term(QString::fromUtf8("\u201Cdesign\u201D"))}},
        // A quote carrying a combining mark is one character, and not a quote.
        {QString::fromUtf8("a\"\u0301b c"), {Token::term(QString::fromUtf8("a\"\u0301b")), Token::term("c")}},
        {QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467:x"),
         {Token::term(QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467:x"))}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchQueryParser::tokenize(c.text), c.expected)
            << c.text.toStdString() << " -> " << describe(SearchQueryParser::tokenize(c.text));
}

TEST(SearchQueryParser, TextItems)
{
    struct Case {
        QString text;
        std::optional<QString> fts;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"design", "\"design\"*"},
        {"design \"user interface\"", "\"design\"* \"user interface\""},
        {"\"say \"\"hi\"\"\"", "\"say\" \"hi\""},   // quotes pair up before words are read
        {"from: :x", "\"from:\"* \":x\"*"},
        {"unknown:value", "\"unknown:value\"*"},
        // A quote inside a character is removed from a word and doubled in a phrase, so no item is unbalanced.
        {QString::fromUtf8("a\"\u0301b"), QString::fromUtf8("\"a\u0301b\"*")},
        {QString::fromUtf8("x \"p\"\u0301q"), QString::fromUtf8("\"x\"* \"p\"\"\u0301q\"")},
        {"in:nomatch word", "\"word\"*"},
    };
    for (const Case& c : cases) {
        const BookmarkQuery q = parse(c.text);
        EXPECT_EQ(q.ftsQuery, c.fts) << c.text.toStdString() << " -> " << describe(q);
    }
}

TEST(SearchQueryParser, EmptyTextGivesTheDefaultQuery)
{
    EXPECT_EQ(parse(QString()), BookmarkQuery());
    EXPECT_EQ(parse(" \t "), BookmarkQuery());
    const BookmarkQuery q;
    EXPECT_EQ(q.sort, SortOrder::recent);
    EXPECT_EQ(q.limit, 120);
    EXPECT_EQ(q.offset, 0);
}

TEST(SearchQueryParser, Filters)
{
    const auto with = [](auto change) {
        BookmarkQuery q;
        change(q);
        return q;
    };
    struct Case {
        QString text;
        BookmarkQuery expected;
    };
    const Case cases[] = {
        {"FROM:@Alice", with([](BookmarkQuery& q) { q.authorHandle = "Alice"; })},
        {"from:@@bob", with([](BookmarkQuery& q) { q.authorHandle = "@bob"; })},
        {"from:a from:b", with([](BookmarkQuery& q) { q.authorHandle = "b"; })},
        {"has:PHOTO", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::image; })},
        {"has:img", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::image; })},
        {"has:gif", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::video; })},
        {"has:media", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::anyMedia; })},
        {"has:url", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::link; })},
        {"has:Text", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::textOnly; })},
        {"has:image has:video", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::video; })},
        {"has:image has:audio", with([](BookmarkQuery& q) { q.mediaFilter = MediaFilter::image; })},
        {"has:audio", BookmarkQuery()},
        {"is:untagged", with([](BookmarkQuery& q) { q.uncategorizedOnly = true; })},
        {"IS:Uncategorized", with([](BookmarkQuery& q) { q.uncategorizedOnly = true; })},
        {"is:starred", BookmarkQuery()},
        {"lang:EN", with([](BookmarkQuery& q) { q.lang = "en"; })},
        {"lang:de lang:FR", with([](BookmarkQuery& q) { q.lang = "fr"; })},
        {"before:2024-13-01", BookmarkQuery()},
        {"after:yesterday", BookmarkQuery()},
        // Filters and words mix in any order; the words keep their order.
        {"ui from:carol kit has:link", with([](BookmarkQuery& q) {
             q.ftsQuery = "\"ui\"* \"kit\"*";
             q.authorHandle = "carol";
             q.mediaFilter = MediaFilter::link;
         })},
    };
    for (const Case& c : cases) {
        const BookmarkQuery q = parse(c.text);
        EXPECT_EQ(q, c.expected) << c.text.toStdString() << " -> " << describe(q);
    }
}

TEST(SearchQueryParser, CategoryFilters)
{
    struct Case {
        QString text;
        std::optional<QStringList> ids;
    };
    const Case cases[] = {
        {"in:design", QStringList{"design", "ui", "icons"}},   // the category and its subtree
        {"cat:DESIGN", QStringList{"design", "ui", "icons"}},
        {"category:icons", QStringList{"icons"}},
        {"in:machine-learning", QStringList{"ml"}},         // a hyphen stands for a space
        {"in:des", QStringList{"design", "ui", "icons"}},   // the first name containing it, in list order
        {"in:tips", QStringList{"indesign"}},
        {"in:e-commerce", QStringList{"ecommerce"}},   // a hyphen in the name matches too
        {"in:commerce", QStringList{"ecommerce"}},
        {"in:ui", QStringList{"ui", "icons"}},          // exact name, first in list order
        {"in:design/ui", QStringList{"ui", "icons"}},   // by path, ignoring case
        {"in:Mobile/UI", QStringList{"mui"}},
        {"in:design/ui/icons", QStringList{"icons"}},
        {"in:/ui/", QStringList{"ui", "icons"}},   // empty pieces are left out
        {"in:a/b", QStringList{"ab"}},             // no such path: the name with a slash
        {"in:other/ui", std::nullopt},
        {"in:/", QStringList{"ab"}},   // slashes only: no path, but a name holds one
        {"in:nothing", std::nullopt},
        {"in:design in:nothing", QStringList{"design", "ui", "icons"}},   // an unmatched filter is ignored
        {"in:design in:machine", QStringList{"ml"}},                      // the last one that matches wins
        {"in:design-", QStringList{"indesign"}},                          // "design " is only in "Indesign Tips"
    };
    for (const Case& c : cases) {
        const BookmarkQuery q = parse(c.text);
        EXPECT_EQ(q.categoryIds, c.ids) << c.text.toStdString() << " -> " << describe(q);
        EXPECT_FALSE(q.ftsQuery.has_value()) << c.text.toStdString();
    }
    // Names are compared in composed form, so a decomposed accent finds the stored one.
    const SearchQueryParser::ParseContext accents{{cat("cafe", "Caf\u00E9")}};
    EXPECT_EQ(SearchQueryParser::parse(QString::fromUtf8("in:CAFE\u0301"), accents).categoryIds, QStringList{"cafe"});
    EXPECT_FALSE(SearchQueryParser::parse("in:design", {}).categoryIds.has_value());
    // A value of slashes only matches no path (not simply the first category of the list).
    const SearchQueryParser::ParseContext plain{{cat("design", "Design"), cat("ui", "UI", 0, "design")}};
    EXPECT_FALSE(SearchQueryParser::parse("in:/", plain).categoryIds.has_value());
    EXPECT_FALSE(SearchQueryParser::parse("in:///", plain).categoryIds.has_value());
}

TEST(SearchQueryParser, DatesAreLocalDaysAfterInclusiveBeforeExclusive)
{
    LocalTimeZone zone("America/New_York");
    struct Case {
        QString text;
        std::optional<QDateTime> after;
        std::optional<QDateTime> before;
    };
    const Case cases[] = {
        // A month in the local time zone: from its first day up to the first day of the next.
        {"after:2024-05-01 before:2024-06-01", utc(2024, 5, 1, 4), utc(2024, 6, 1, 4)},
        {"since:2024-01-15 until:2024-01-16", utc(2024, 1, 15, 5), utc(2024, 1, 16, 5)},
        {"after:2024-2-3", utc(2024, 2, 3, 5), std::nullopt},
        // A date that is no date clears its bound, even after a valid one.
        {"before:2024-06-01 before:2024-13-01", std::nullopt, std::nullopt},
        {"after:2024-06-01 before:2024-02-30", utc(2024, 6, 1, 4), std::nullopt},
        {"after:2024-06-01x", std::nullopt, std::nullopt},
        {"after:24-06-01", std::nullopt, std::nullopt},
        {"after:2024/06/01", std::nullopt, std::nullopt},
        {"after:2024-06-01 after:2023-01-01", utc(2023, 1, 1, 5), std::nullopt},
    };
    for (const Case& c : cases) {
        const BookmarkQuery q = parse(c.text);
        EXPECT_EQ(q.after, c.after) << c.text.toStdString() << " -> " << describe(q);
        EXPECT_EQ(q.before, c.before) << c.text.toStdString() << " -> " << describe(q);
    }
}

TEST(SearchQueryParser, DayWhoseMidnightIsSkippedStartsAtItsFirstMoment)
{
    // Clocks in Sao Paulo went from 00:00 to 01:00 on 2018-11-04 (UTC-3 to UTC-2).
    LocalTimeZone zone("America/Sao_Paulo");
    EXPECT_EQ(SearchQueryParser::parseDate("2018-11-04"), utc(2018, 11, 4, 3));
    EXPECT_EQ(SearchQueryParser::parseDate("2018-11-05"), utc(2018, 11, 5, 2));
}

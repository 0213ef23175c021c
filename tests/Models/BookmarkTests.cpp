/*
 * Checks what a post derives from its fields: the text without trailing short links, the learning
 * text, the image and video flags, and optional parts that may be absent, empty or filled. Small
 * helpers build posts and media items, and tables pair inputs with expected results. The learning
 * text is followed through its stages: a base from the pivot or cleaned text, recognised text and
 * transcript while it is short, then labels, then a cut to 600 characters. The optional quote and
 * texts are measured against a std::optional given the same value.
 */
#include "Models/Bookmark.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>

using namespace tallowpin;

namespace {

Bookmark withText(const QString& text)
{
    Bookmark b;
    b.text = text;
    return b;
}

MediaItem item(const QString& type)
{
    MediaItem m;
    m.type = type;
    m.url = QStringLiteral("https://pbs/") + type;
    return m;
}

// Counts units, not code units: 59 flags of four code units each give a QString of size 236. An n
// of zero or less gives a null text.
QString repeat(const QString& unit, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

}   // namespace

TEST(Bookmark, CleanTextDropsOnlyTrailingShortLinks)
{
    struct Case {
        QString text;
        QString clean;
    };
    const Case cases[] = {
        {"Hello https://t.co/abc https://t.co/DEF9 ", "Hello"},
        {"https://t.co/abc", ""},
        {"see https://t.co/abc here", "see https://t.co/abc here"},
        {"caps HTTPS://t.co/abc", "caps HTTPS://t.co/abc"},
        {"other host https://example.com/abc", "other host https://example.com/abc"},
        {"no path https://t.co/", "no path https://t.co/"},
        {"dot is literal https://tXco/abc", "dot is literal https://tXco/abc"},
        {"query https://t.co/abc?x=1", "query https://t.co/abc?x=1"},
        {"line\nhttps://t.co/a1\n", "line"},
        {"glued texthttps://t.co/a1", "glued text"},
        {"  padded \n\t", "padded"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withText(c.text).cleanText(), c.clean) << c.text.toStdString();
}

// The trailing short links as a search of the whole text for the pattern finds them, whatever white
// space, letters or links come before.
TEST(Bookmark, CleanTextFindsWhatASearchOfTheWholeTextFinds)
{
    // The yardstick for withoutTrailingLinks: it runs the pattern over the whole text, cuts at the
    // start of the match and searches again, because the cut may bring another link to the end.
    // Trimming comes last, once nothing matches.
    const auto wholeTextSearch = [](QString current) {
        for (;;) {
            const QRegularExpressionMatch m = Bookmark::trailingShortLink().match(current);
            if (!m.hasMatch())
                break;
            current.truncate(m.capturedStart());
        }
        return current.trimmed();
    };
    // White space from ASCII and beyond, and a mixed run. The zero width characters 0x200b and
    // 0xfeff do not count as white space in Unicode, so they check that both ways of searching
    // draw the line at the same place.
    const QStringList spaces{" ",
                             "\t",
                             "\n",
                             "\v",
                             "\f",
                             "\r",
                             QString(QChar(0x85)),
                             QString(QChar(0xa0)),
                             QString(QChar(0x1680)),
                             QString(QChar(0x2003)),
                             QString(QChar(0x2028)),
                             QString(QChar(0x3000)),
                             QString(QChar(0x200b)),
                             QString(QChar(0xfeff)),
                             "   \t\n  "};
    const QStringList befores{
        "", "word", "caf\u00e9", "x.", "https://t.co/first", "\u4e2d\u6587", QString::fromUtf8("\xf0\x9f\x98\x80")};
    // Besides plain links, these hold accented letters, an empty path, a query, a second path part
    // and two links in a row. Whether each one is dropped is left to the pattern, so no expected
    // text is written down here.
    const QStringList links{"https://t.co/abc",  "https://t.co/a_1",   "https://t.co/\u00e9t\u00e9",
                            "https://t.co/",     "https://t.co/abc?x", "https://t.co/abc https://t.co/def",
                            "https://t.co/ab/cd"};
    // Counts the combinations where a link really went. Without it the 7 x 15 x 7 x 3 = 2205
    // comparisons would also pass if neither side ever removed anything.
    int dropped = 0;
    for (const QString& before : befores)
        for (const QString& space : spaces)
            for (const QString& link : links)
                for (const QString& after : {QString(), space, QStringLiteral("!")}) {
                    const QString text = before + space + link + after;
                    const QString expected = wholeTextSearch(text);
                    // The text is printed as hex, since many of the spaces look alike or are
                    // invisible in a failure message.
                    EXPECT_EQ(Bookmark::withoutTrailingLinks(text), expected) << text.toUtf8().toHex().toStdString();
                    // The comparison is with the trimmed text, so that losing outer white space
                    // alone does not count as a dropped link.
                    if (expected.size() < text.trimmed().size())
                        ++dropped;
                }
    EXPECT_GT(dropped, 0);
}

// The base is the pivot text when it is present and not empty, otherwise the text without its
// trailing links.
TEST(Bookmark, LearningTextBase)
{
    Bookmark b = withText("own text https://t.co/x");
    EXPECT_EQ(b.learningText(), "own text");
    b.pivotText = QString();   // the mark of an untranslatable post is ignored
    EXPECT_EQ(b.learningText(), "own text");
    b.pivotText = QStringLiteral("english");
    EXPECT_EQ(b.learningText(), "english");
}

// Recognised text, then the transcript, each go on a new line while the text so far has fewer than
// 60 characters as a reader sees them. Counting code units would fail the row of 59 flags, which
// are 236 units but still below the limit.
TEST(Bookmark, LearningTextAddsRecognisedTextOnlyBelowSixtyCharacters)
{
    const QString flag = QString::fromUtf8("\U0001F1F9\U0001F1F7");   // one character, four code units
    const QString accented = QString::fromUtf8("e\u0301");            // one character, two code units
    struct Case {
        const char* name;
        QString base;
        std::optional<QString> ocr, transcript;
        QString expected;
    };
    const QString ocr300 = repeat("o", 300);
    // The limit is tested again before the transcript: 50 letters, a line break and 10 digits make
    // 61 characters, so "heard" stays out. Recognised text is cut to its first 300 characters, and
    // an empty text adds no line break either.
    const Case cases[] = {
        {"59 characters get the text", repeat("a", 59), QString("seen"), std::nullopt, repeat("a", 59) + "\nseen"},
        {"60 characters do not", repeat("a", 60), QString("seen"), std::nullopt, repeat("a", 60)},
        {"59 flags count as 59", repeat(flag, 59), QString("seen"), std::nullopt, repeat(flag, 59) + "\nseen"},
        {"60 accented letters count as 60", repeat(accented, 60), QString("seen"), std::nullopt, repeat(accented, 60)},
        {"only the first 300 characters", "short", repeat("o", 400), std::nullopt, "short\n" + ocr300},
        {"transcript after short text", "short", QString("seen"), QString("heard"), "short\nseen\nheard"},
        {"no transcript once 60 are reached", repeat("a", 50), QString("0123456789"), QString("heard"),
         repeat("a", 50) + "\n0123456789"},
        {"empty texts are skipped", "short", QString(""), QString(""), "short"},
        {"transcript alone", "short", std::nullopt, QString("heard"), "short\nheard"},
    };
    for (const auto& c : cases) {
        Bookmark b = withText(c.base);
        b.ocrText = c.ocr;
        b.transcript = c.transcript;
        EXPECT_EQ(b.learningText(), c.expected) << c.name;
    }
}

// Labels are joined by spaces on a line of their own and have no 60 character limit. The cut comes
// after they are added, so a long base can push them out.
TEST(Bookmark, LearningTextAlwaysEndsWithLabelsAndIsCutAt600Characters)
{
    Bookmark b = withText("hi");
    b.ocrText = QStringLiteral("ocr");
    b.visionLabels = {"cat", "sofa"};
    EXPECT_EQ(b.learningText(), "hi\nocr\ncat sofa");

    const QString flag = QString::fromUtf8("\U0001F1F9\U0001F1F7");
    // 598 letters and 5 flags make 603 characters, so the cut at 600 keeps two flags. The result
    // is 606 code units long, which shows that the cut counts whole characters and does not split
    // a flag.
    b = withText(repeat("a", 598) + repeat(flag, 5));
    b.visionLabels = {"cat"};
    EXPECT_EQ(b.learningText(), repeat("a", 598) + flag + flag);   // labels are what the cut removes

    // Assigning a new post also clears the labels and texts set above. Here 590 letters, a line
    // break and the 8 characters of "cat sofa" make 599, just inside the limit, so the labels stay
    // whole.
    b = withText(repeat("a", 590));
    b.visionLabels = {"cat", "sofa"};
    EXPECT_EQ(b.learningText(), repeat("a", 590) + "\ncat sofa");
}

TEST(Bookmark, MediaFlags)
{
    struct Case {
        QStringList types;
        bool image;
        bool video;
    };
    // Types are compared exactly and with their case: "Photo", "VIDEO" and "gif" set no flag,
    // while "animated_gif" counts as video. The flags are independent, so a post with both kinds
    // of media sets both, whatever their order.
    const Case cases[] = {
        {{}, false, false},
        {{"photo"}, true, false},
        {{"animated_gif"}, false, true},
        {{"video"}, false, true},
        {{"Photo"}, false, false},
        {{"VIDEO", "gif"}, false, false},
        {{"video", "photo"}, true, true},
    };
    for (const auto& c : cases) {
        Bookmark b;
        for (const QString& type : c.types)
            b.media << item(type);
        EXPECT_EQ(b.hasImage(), c.image) << c.types.join(',').toStdString();
        EXPECT_EQ(b.hasVideo(), c.video) << c.types.join(',').toStdString();
    }
}

TEST(Bookmark, AQuotedPostReadsAndCopiesAsAnOptionalValue)
{
    // The values are given by position: id, url, text, author, media. The author's own order is
    // id, name, handle, avatar.
    const QuotedTweet quote{QStringLiteral("7"), QStringLiteral("https://x.com/q/status/7"),
                            QStringLiteral("quoted words"),
                            Author{std::nullopt, QStringLiteral("Q"), QStringLiteral("q"), std::nullopt},
                            QList<MediaItem>{item(QStringLiteral("photo"))}};
    Bookmark none;
    EXPECT_FALSE(none.quoted);
    EXPECT_EQ(none.quoted, std::nullopt);

    Bookmark original;
    original.quoted = quote;
    ASSERT_TRUE(original.quoted);
    EXPECT_EQ(*original.quoted, quote);
    // The two posts differ in nothing but the quote, so this shows that equality takes it into
    // account.
    EXPECT_NE(original, none);

    // A copy holds a value of its own: editing it leaves the original as it was, and equal values compare equal.
    Bookmark copy = original;
    EXPECT_EQ(copy, original);
    copy.quoted->text = QStringLiteral("edited");
    EXPECT_EQ(original.quoted->text, QStringLiteral("quoted words"));
    EXPECT_NE(copy, original);
    // Assigns over a quote that is already held, unlike the copy construction above. The edited
    // text must be replaced.
    copy = original;
    EXPECT_EQ(copy, original);
    Bookmark moved = std::move(copy);
    EXPECT_EQ(moved, original);

    // Assigned from an optional as the store's and the ingest's reads hand it over.
    struct Case {
        std::optional<QuotedTweet> from;
        bool present;
    };
    // The last row is a quote whose fields all have their default values. It still counts as
    // present, as absence is not judged by the content.
    const Case cases[] = {{quote, true}, {std::nullopt, false}, {QuotedTweet{}, true}};
    for (const Case& c : cases) {
        // Starts from a post that has a quote, so the row with std::nullopt has to remove it and
        // not merely leave an empty one alone.
        Bookmark b = original;
        b.quoted = c.from;
        EXPECT_EQ(bool(b.quoted), c.present);
        EXPECT_EQ(b.quoted, c.from);
        EXPECT_EQ(b.quoted.optional(), c.from);
    }
    original.quoted.reset();
    EXPECT_EQ(original, none);
}

namespace tallowpin {
namespace {

// An optional text of a post (kept as a text, or packed as UTF-8) reads as an optional of a text
// given the same way: "absent" and "present but empty" stay apart (an empty pivot text says the
// language cannot be translated), also when the text given is a null one, and through copies,
// moves, comparisons and conversions.
template <typename Text>
class OptionalTextTest : public ::testing::Test {};
using TextKinds = ::testing::Types<OptionalText, PackedText>;
TYPED_TEST_SUITE(OptionalTextTest, TextKinds);

// Each row runs for both OptionalText and PackedText, so the two kinds must stay interchangeable.
// The result is checked through every way of reading it, then through copies of it.
TYPED_TEST(OptionalTextTest, ReadsAsAnOptionalTextGivenTheSameWay)
{
    using Text = TypeParam;
    // The function applies one form of assignment to a text that already has a value, and the
    // expected side is a plain std::optional. QString() stands for any empty text there, as Qt
    // compares a null and an empty QString as equal.
    struct Case {
        const char* what;
        std::function<void(Text&)> give;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"a default one", [](Text& t) { t = Text(); }, std::nullopt},
        {"nullopt", [](Text& t) { t = std::nullopt; }, std::nullopt},
        {"an absent optional", [](Text& t) { t = std::optional<QString>(); }, std::nullopt},
        {"a null text", [](Text& t) { t = QString(); }, QString()},
        {"an optional of a null text", [](Text& t) { t = std::optional<QString>(QString()); }, QString()},
        {"an empty text", [](Text& t) { t = QStringLiteral(""); }, QString()},
        {"a literal", [](Text& t) { t = "ai"; }, QStringLiteral("ai")},
        {"a view", [](Text& t) { t = QLatin1String("manual"); }, QStringLiteral("manual")},
        {"a text", [](Text& t) { t = QStringLiteral("über café"); }, QStringLiteral("über café")},
        {"beyond the basic plane", [](Text& t) { t = QStringLiteral("日本語 \U0001F600 ok"); },
         QStringLiteral("日本語 \U0001F600 ok")},
        {"emplaced", [](Text& t) { t.emplace(); }, QString()},
        {"reset",
         [](Text& t) {
             t = QStringLiteral("x");
             t.reset();
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A value is in place before each row, so an assignment that should give an absent text
        // fails if it leaves the old one behind.
        Text text = QStringLiteral("before");
        c.give(text);
        EXPECT_EQ(text.has_value(), c.expected.has_value()) << c.what;
        EXPECT_EQ(bool(text), bool(c.expected)) << c.what;
        EXPECT_EQ(text.optional(), c.expected) << c.what;
        EXPECT_TRUE(text == c.expected) << c.what;
        EXPECT_EQ(text == std::nullopt, !c.expected) << c.what;
        // The fallback may appear only for an absent text. A present but empty one must come back
        // empty.
        EXPECT_EQ(text.value_or(QStringLiteral("fallback")), c.expected.value_or(QStringLiteral("fallback"))) << c.what;
        if (c.expected) {
            EXPECT_EQ(*text, *c.expected) << c.what;
            EXPECT_EQ(text->size(), c.expected->size()) << c.what;
            EXPECT_TRUE(text == *c.expected) << c.what;
            EXPECT_FALSE(text == QStringLiteral("other")) << c.what;
        } else {
            // Reading an absent text through value() throws as std::optional does.
            EXPECT_THROW(text.value(), std::bad_optional_access) << c.what;
            // An absent text is not equal to an empty one, even though both would show as nothing.
            EXPECT_FALSE(text == QString()) << c.what;
        }
        const Text copy = text;
        Text moved = Text(text);
        Text assigned;
        assigned = copy;
        // The casts give the list one element type: the address of the const copy is already a
        // pointer to const, those of the other two are not, and mixed types could not be deduced.
        for (const Text* other : {&copy, static_cast<const Text*>(&moved), static_cast<const Text*>(&assigned)}) {
            EXPECT_EQ(other->optional(), c.expected) << c.what;
            EXPECT_TRUE(*other == text) << c.what;
        }
        // Absent, empty and a text are three different values.
        EXPECT_EQ(text == Text(), !c.expected) << c.what;
        // True for the rows that are present and empty, such as the null text and the emplaced
        // one, and false for absent ones.
        EXPECT_EQ(text == Text(QString()), c.expected && c.expected->isEmpty()) << c.what;
    }
}

// A post whose texts are present but empty is another post than one without them, and stays so
// when copied or put in a list.
TEST(PostTexts, AnEmptyTextOfAPostIsNotAnAbsentOne)
{
    // Both posts share the id, so what sets them apart is three texts that are empty in one and
    // absent in the other.
    Bookmark absent;
    absent.id = QStringLiteral("1");
    Bookmark empty = absent;
    empty.pivotText = QString();
    empty.note = QStringLiteral("");
    empty.author.avatar = QString();
    EXPECT_NE(empty, absent);
    QList<Bookmark> list{empty, absent};
    list.reserve(100);   // moved as it stands into a larger block
    EXPECT_EQ(list[0], empty);
    // Asks the pivot text directly, because the inequality above would hold even if just one of
    // the three texts kept the difference.
    EXPECT_TRUE(list[0].pivotText.has_value());
    EXPECT_TRUE(list[0].pivotText->isEmpty());
    EXPECT_FALSE(list[1].pivotText.has_value());
    EXPECT_EQ(list[1], absent);
}

}   // namespace
}   // namespace tallowpin

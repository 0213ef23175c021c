/*
 * Checks how a batch of rows in one language is chosen, on rows built in memory, so no database is
 * needed. Rows with too few letters are dropped, the others are grouped by language, and the
 * largest group is returned, or nothing if no row is left. The letter test and the removal of
 * trailing links are also checked alone, with tables of cases.
 */
#include "App/PivotBatchChoice.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace tallowpin;

namespace {

// The default text has enough letters to count, so tests that are only about languages can leave
// it out.
PivotCandidate row(const QString& id, const QString& lang, const QString& text = QStringLiteral("Hallo Welt"))
{
    return PivotCandidate{id, text, lang};
}

QStringList idsOf(const PivotBatchChoice::Group& group)
{
    QStringList ids;
    for (const auto& r : group.rows)
        ids << r.id;
    return ids;
}

}   // namespace

TEST(PivotBatchChoice, TakesTheLargestLanguageGroupInReadOrder)
{
    std::vector<PivotCandidate> rows;
    // Newest first; the languages interleave, German has more rows.
    for (int i = 0; i < 10; ++i)
        rows.push_back(row(QStringLiteral("p%1").arg(i), i % 3 == 0 ? QStringLiteral("fr") : QStringLiteral("de")));
    // Rows 0, 3, 6 and 9 are French, so six German rows beat four, although a French row is read
    // first.
    const auto group = PivotBatchChoice::choose(rows);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->language, QStringLiteral("de"));
    EXPECT_EQ(idsOf(*group), (QStringList{"p1", "p2", "p4", "p5", "p7", "p8"}));
}

TEST(PivotBatchChoice, RowsWithFewerThanTwoLettersTakeNoPart)
{
    // Three Portuguese rows without letters would outnumber the German one.
    const std::vector<PivotCandidate> rows{row("a", "pt", QStringLiteral("😀🎉")),
                                           row("b", "pt", QStringLiteral("1234 !!")),
                                           row("c", "pt", QStringLiteral("x")), row("d", "de", QStringLiteral("Gut"))};
    // "x" has one letter, one short of the two needed, so the single German row wins by 1 to 0.
    const auto group = PivotBatchChoice::choose(rows);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->language, QStringLiteral("de"));
    EXPECT_EQ(idsOf(*group), QStringList{"d"});

    EXPECT_FALSE(PivotBatchChoice::choose({row("a", "pt", QStringLiteral("😀")), row("b", "ja", QStringLiteral("1"))}));
    EXPECT_FALSE(PivotBatchChoice::choose({}));
}

TEST(PivotBatchChoice, LetterTest)
{
    struct Case {
        QString text;
        bool enough;
    };
    // Letters count per code point, not per UTF-16 unit: U+1D400 fills two QChars but is still one
    // letter.
    const Case cases[] = {
        {QStringLiteral(""), false},
        {QStringLiteral("a"), false},
        {QStringLiteral("a 1 b"), true},                  // need not be adjacent
        {QStringLiteral("日本"), true},                   // any script
        {QStringLiteral("e\u0301"), true},                // a letter and a combining mark
        {QStringLiteral("\U0001D400"), false},            // one letter outside the BMP
        {QStringLiteral("\U0001D400\U0001D401"), true},   // two of them
        {QStringLiteral("🙂🙂🙂 123"), false},
        {QStringLiteral("https://t.co/x"), true},   // the link itself has letters
    };
    for (const Case& c : cases)
        EXPECT_EQ(PivotBatchChoice::hasEnoughLetters(c.text), c.enough) << c.text.toStdString();
}

TEST(PivotBatchChoice, StripLinksRemovesOnlyTrailingShortLinks)
{
    struct Case {
        QString text;
        QString stripped;
    };
    // Links go from the end backwards until other text is met, so three in a row all vanish while
    // one in mid-sentence stays. A text that is only a link ends up empty; QString() equals any
    // empty string here, null or not.
    const Case cases[] = {
        {QStringLiteral("Guten Tag https://t.co/abc  https://t.co/D3f_9 "), QStringLiteral("Guten Tag")},
        {QStringLiteral("Guten Tag\nhttps://t.co/a\nhttps://t.co/b\nhttps://t.co/c"), QStringLiteral("Guten Tag")},
        {QStringLiteral("siehe https://t.co/abc hier"), QStringLiteral("siehe https://t.co/abc hier")},
        {QStringLiteral("https://t.co/abc"), QString()},
        {QStringLiteral("Tag https://example.com/abc"), QStringLiteral("Tag https://example.com/abc")},
        {QStringLiteral("Tag http://t.co/abc"), QStringLiteral("Tag http://t.co/abc")},
        {QStringLiteral("  Tag  "), QStringLiteral("Tag")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PivotBatchChoice::stripLinks(c.text), c.stripped) << c.text.toStdString();
}

TEST(PivotBatchChoice, EqualGroupsTakeTheOneReadFirst)
{
    // Both languages have two rows. German reaches two first, at "c", but the tie goes to French
    // because "a" was read before "b".
    const auto group = PivotBatchChoice::choose({row("a", "fr"), row("b", "de"), row("c", "de"), row("d", "fr")});
    ASSERT_TRUE(group);
    EXPECT_EQ(group->language, QStringLiteral("fr"));
    EXPECT_EQ(idsOf(*group), (QStringList{"a", "d"}));
}

/*
 * Pins down how text is counted and cut by grapheme cluster instead of by UTF-16 unit, so that a
 * character built from several code points counts once and is kept or dropped whole.
 */
#include "Models/Graphemes.h"

#include <gtest/gtest.h>

using namespace tallowpin;

TEST(Graphemes, CountsUserPerceivedCharacters)
{
    struct Case {
        QString text;
        qsizetype count;
    };
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QString::fromUtf8("e\u0301"), 1},                                      // e + combining acute
        {QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1},   // family emoji
        {QString::fromUtf8("\U0001F1F9\U0001F1F7x"), 2},                        // flag + letter
    };
    for (const auto& c : cases)
        EXPECT_EQ(Graphemes::count(c.text), c.count) << c.text.toStdString();
}

TEST(Graphemes, PrefixNeverSplitsACluster)
{
    // The flag takes two code points, four UTF-16 units, so cutting by units at 1 or 2 would tear
    // it apart.
    const QString flagThenText = QString::fromUtf8("\U0001F1F9\U0001F1F7abc");
    EXPECT_EQ(Graphemes::prefix(flagThenText, 1), QString::fromUtf8("\U0001F1F9\U0001F1F7"));
    EXPECT_EQ(Graphemes::prefix(flagThenText, 2), QString::fromUtf8("\U0001F1F9\U0001F1F7a"));
    EXPECT_EQ(Graphemes::prefix(flagThenText, 99), flagThenText);
    EXPECT_EQ(Graphemes::prefix(flagThenText, 0), QString());
}

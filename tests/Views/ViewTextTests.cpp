/*
 * Checks the short texts shown in views: ages of dates, the default name of a board and titles for
 * menus. The current time and the locale are passed in as arguments, so the expected texts do not
 * depend on the machine's clock or language.
 */
#include "Views/Components/ViewText.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace tallowpin {
namespace {

// The trailing Z in the texts makes the times UTC, so the machine's time zone does not matter.
QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

TEST(ViewTextTests, RelativeTextUsesTheLargestWholeUnit)
{
    const QDateTime now = at("2026-03-15T12:00:00Z");
    struct Case {
        const char* date;
        const char* expected;
    };
    // Months go by the calendar: 15 February to 15 March is a full month although it has only 28
    // days. One second less leaves 27 whole days, which is 3 weeks. Later dates use the form with
    // "in".
    const Case cases[] = {
        {"2026-03-15T12:00:00Z", "0 sec. ago"},  {"2026-03-15T11:59:59Z", "1 sec. ago"},
        {"2026-03-15T11:59:01Z", "59 sec. ago"}, {"2026-03-15T11:55:00Z", "5 min. ago"},
        {"2026-03-15T10:30:00Z", "1 hr. ago"},   // 90 minutes: whole hours only
        {"2026-03-14T13:00:00Z", "23 hr. ago"},  {"2026-03-14T12:00:00Z", "1 day ago"},
        {"2026-03-12T12:00:00Z", "3 days ago"},  {"2026-03-08T12:00:00Z", "1 wk. ago"},
        {"2026-02-16T12:00:00Z", "3 wk. ago"},   {"2026-02-15T12:00:00Z", "1 mo. ago"},
        {"2026-02-15T12:00:01Z", "3 wk. ago"},   // one second short of the month
        {"2025-04-15T12:00:00Z", "11 mo. ago"},  {"2025-03-15T12:00:00Z", "1 yr. ago"},
        {"2023-01-01T00:00:00Z", "3 yr. ago"},   {"2026-03-15T12:05:00Z", "in 5 min."},
        {"2026-03-17T12:00:00Z", "in 2 days"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativeText(at(c.date), now), QString::fromLatin1(c.expected)) << c.date;
}

TEST(ViewTextTests, DefaultBoardNameFollowsTheLocale)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(9, 41), QTimeZone::utc());
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The time comes from the locale and is not spelled out, because the space before AM or PM
    // differs between versions of the locale data.
    const QString expected = QStringLiteral("Board Mar 4, 2026, ") + us.toString(QTime(9, 41), QLocale::ShortFormat);
    EXPECT_EQ(defaultBoardName(when, us), expected);
    EXPECT_TRUE(expected.contains(QStringLiteral("9:41")));

    const QLocale german(QLocale::German, QLocale::Germany);
    const QString name = defaultBoardName(when, german);
    EXPECT_TRUE(name.startsWith(QStringLiteral("Board M"))) << name.toStdString();   // "März" in German
    EXPECT_TRUE(name.contains(QStringLiteral("09:41"))) << name.toStdString();
    EXPECT_NE(name, expected);
}

TEST(ViewTextTests, MenuTitlesKeepAmpersandsLiterally)
{
    // In Qt menus a single ampersand marks the shortcut letter and is not shown; a doubled one
    // shows as one.
    EXPECT_EQ(escapedMenuTitle(QStringLiteral("R&D")), QStringLiteral("R&&D"));
    EXPECT_EQ(escapedMenuTitle(QStringLiteral("&&")), QStringLiteral("&&&&"));
    EXPECT_EQ(escapedMenuTitle(QStringLiteral("Plain")), QStringLiteral("Plain"));
    EXPECT_EQ(escapedMenuTitle(QString()), QString());
    // A tab would make Qt show the rest as the shortcut column, so tabs and line breaks become
    // spaces.
    EXPECT_EQ(escapedMenuTitle(QStringLiteral("a\tb\nc\rd")), QStringLiteral("a b c d"));
}

}   // namespace
}   // namespace tallowpin

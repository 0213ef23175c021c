/*
 * Checks how date texts are read and written, with every result brought to UTC. A shared helper
 * runs tables of texts through either reader, and a text that cannot be read must give no date and
 * not a guess. The writer is then checked against the ISO reader.
 */
#include "Models/DateParsing.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tallowpin;

namespace {

struct DateCase {
    const char* text;
    const char* expectedUtc;   // ISO text with milliseconds, or nullptr for no date
};

// Turns a date into text so that a failure prints something readable and milliseconds are compared
// too. The time spec is checked separately, because a date with an offset could name the same
// moment without being in UTC.
std::optional<QString> iso(const std::optional<QDateTime>& d)
{
    if (!d)
        return std::nullopt;
    EXPECT_EQ(d->timeSpec(), Qt::UTC);
    return d->toString(Qt::ISODateWithMs);
}

// Takes the reader as a function pointer, so both readers share one loop. The table can only hold
// texts, which is why each test asks about an absent one on its own.
void expectCases(const std::vector<DateCase>& cases, std::optional<QDateTime> (*read)(const std::optional<QString>&))
{
    for (const DateCase& c : cases) {
        // Adds the text of the row to any failure below, including the one inside iso().
        SCOPED_TRACE(c.text);
        const auto result = iso(read(QString::fromUtf8(c.text)));
        if (c.expectedUtc)
            EXPECT_EQ(result, QString::fromLatin1(c.expectedUtc));
        else
            EXPECT_EQ(result, std::nullopt);
    }
}

}   // namespace

TEST(DateParsing, NetworkFormAndItsFallbackToIso)
{
    // The offset is subtracted to reach UTC: 20:19:24 at -0500 becomes 01:19:24 on the next day.
    // Month names are read without regard to case and may be written in full, but days, hours and
    // seconds out of range are refused.
    expectCases(
        {
            {"Wed Oct 10 20:19:24 +0000 2018", "2018-10-10T20:19:24.000Z"},
            {"Wed Oct 10 20:19:24 -0500 2018", "2018-10-11T01:19:24.000Z"},
            {"Thu Feb 29 23:59:59 +0130 2024", "2024-02-29T22:29:59.000Z"},
            {"wed OCT 10 20:19:24 +0000 2018", "2018-10-10T20:19:24.000Z"},
            {"Wed Oct 3 07:05:09 +0000 2018", "2018-10-03T07:05:09.000Z"},
            {"Wednesday October 10 20:19:24 +0000 2018", "2018-10-10T20:19:24.000Z"},
            // The ISO forms are read too.
            {"2018-10-10T20:19:24Z", "2018-10-10T20:19:24.000Z"},
            {"2018-10-10T20:19:24.250+02:00", "2018-10-10T18:19:24.250Z"},
            // Unreadable: no date.
            {"", nullptr},
            {"Wed Oct 10 20:19:24 2018", nullptr},
            {"Wed Okt 10 20:19:24 +0000 2018", nullptr},
            {"Xyz Oct 10 20:19:24 +0000 2018", nullptr},
            {"Wed Feb 30 20:19:24 +0000 2018", nullptr},
            {"Wed Oct 10 24:19:24 +0000 2018", nullptr},
            {"Wed Oct 10 20:19:60 +0000 2018", nullptr},
            {"Wed Oct 10 20:19:24 +0000 2018 extra", nullptr},
            {"Wed Oct 10 20:19:24 +000 2018", nullptr},
            {"Wed Oct 10 20:19:24 +0000 18", nullptr},
            {"yesterday", nullptr},
        },
        &DateParsing::twitterDate);
    EXPECT_EQ(DateParsing::twitterDate(std::nullopt), std::nullopt);
}

TEST(DateParsing, IsoWithAndWithoutFractionZoneRequired)
{
    // A fraction is read as a part of a second, so .1 gives 100 ms, and digits past the third are
    // cut off: .123456 gives 123 ms. The fallback works one way only, as the network form is
    // refused here.
    expectCases(
        {
            {"2024-03-01T12:30:45Z", "2024-03-01T12:30:45.000Z"},
            {"2024-03-01T12:30:45.123Z", "2024-03-01T12:30:45.123Z"},
            {"2024-03-01T12:30:45.1Z", "2024-03-01T12:30:45.100Z"},
            {"2024-03-01T12:30:45.123456Z", "2024-03-01T12:30:45.123Z"},
            {"2024-03-01T12:30:45+01:00", "2024-03-01T11:30:45.000Z"},
            {"2024-03-01T00:30:45-0230", "2024-03-01T03:00:45.000Z"},
            {"2024-03-01T12:30:45.999-00:00", "2024-03-01T12:30:45.999Z"},
            {"2024-03-01T12:30:45", nullptr},
            {"2024-03-01T12:30:45.123", nullptr},
            {"2024-03-01 12:30:45Z", nullptr},
            {"2024-03-01", nullptr},
            {"2024-03-01T12:30Z", nullptr},
            {"2024-03-01T12:30:45.Z", nullptr},
            {"2024-13-01T12:30:45Z", nullptr},
            {"2024-02-30T12:30:45Z", nullptr},
            {"2024-03-01T25:30:45Z", nullptr},
            {"2024-03-01T12:30:45+25:00", nullptr},
            {"2024-03-01T12:30:45Zjunk", nullptr},
            {"Wed Oct 10 20:19:24 +0000 2018", nullptr},
            {"", nullptr},
        },
        &DateParsing::isoDate);
    EXPECT_EQ(DateParsing::isoDate(std::nullopt), std::nullopt);
}

TEST(DateParsing, ExportTextIsUtcWithMillisecondsAndZ)
{
    const QDateTime date(QDate(2024, 3, 1), QTime(12, 30, 45, 7), Qt::UTC);
    EXPECT_EQ(DateParsing::isoText(date), QStringLiteral("2024-03-01T12:30:45.007Z"));
    // The same moment shown as 13:30:45 at +01:00 must be written as 12:30:45Z, so the writer
    // converts and does not merely append a Z.
    EXPECT_EQ(DateParsing::isoText(date.toOffsetFromUtc(3600)), QStringLiteral("2024-03-01T12:30:45.007Z"));
    EXPECT_EQ(DateParsing::isoDate(DateParsing::isoText(date)), date);
}

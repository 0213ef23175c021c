/*
 * Reads two textual date forms into UTC moments and writes a moment back as text. A Cursor moves
 * forward over the text, and each reader chains its steps so that the first one to fail ends the
 * attempt with nothing. The collected fields then go to moment, which checks their ranges and
 * removes the zone offset. Both readers must consume the whole text, so trailing characters make a
 * date unreadable.
 */
#include "Models/DateParsing.h"

#include <QDate>
#include <QTime>

#include <array>

namespace tallowpin::DateParsing {

namespace {

// A forward reader over the characters of one date text.
class Cursor {
public:
    // Only a view is kept, so the text must outlive the cursor and the views that word returns.
    explicit Cursor(QStringView text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    // At the end this gives a null character, which equals none of the characters the readers ask
    // for, so take and digits fail there without a bounds check of their own.
    QChar peek() const { return atEnd() ? QChar() : text_[pos_]; }

    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }

    // Exactly `count` ASCII digits.
    bool digits(int count, int& out)
    {
        // On failure `out` keeps its old value, but the position stays after the digits already
        // read, so a caller that wants to carry on must restore it.
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = peek();
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - '0');
            ++pos_;
        }
        out = value;
        return true;
    }

    // One or two ASCII digits.
    bool shortNumber(int& out)
    {
        if (!digits(1, out))
            return false;
        int second = 0;
        // The second digit is optional: "7:" gives 7 and stops at the colon, "12:" gives 1 * 10 +
        // 2 = 12. A third digit is left unread and fails the caller's next step.
        const qsizetype before = pos_;
        if (digits(1, second))
            out = out * 10 + second;
        else
            pos_ = before;
        return true;
    }

    // At least one space.
    bool spaces()
    {
        if (!take(QLatin1Char(' ')))
            return false;
        while (take(QLatin1Char(' '))) {
        }
        return true;
    }

    // A run of ASCII letters.
    QStringView word()
    {
        const qsizetype start = pos_;
        while (!atEnd()
               && ((peek() >= QLatin1Char('a') && peek() <= QLatin1Char('z'))
                   || (peek() >= QLatin1Char('A') && peek() <= QLatin1Char('Z'))))
            ++pos_;
        // Without a letter at the position this is an empty view, which nameIndex maps to 0 and
        // the zone check refuses.
        return text_.mid(start, pos_ - start);
    }

    // A numeric zone "+HHMM" or "+HH:MM" (or with "-"); the offset in seconds east of UTC.
    bool numericOffset(int& seconds)
    {
        const QChar sign = peek();
        if (sign != QLatin1Char('+') && sign != QLatin1Char('-'))
            return false;
        ++pos_;
        int hours = 0;
        int minutes = 0;
        if (!digits(2, hours))
            return false;
        // The result is ignored because the colon is optional: "+0530" and "+05:30" both give 5 *
        // 3600 + 30 * 60 = 19800.
        take(QLatin1Char(':'));
        if (!digits(2, minutes) || hours > 23 || minutes > 59)
            return false;
        seconds = (hours * 3600 + minutes * 60) * (sign == QLatin1Char('-') ? -1 : 1);
        return true;
    }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

// Index 1...n of `name` among English names (full or three-letter form, any case); 0 when none.
template <std::size_t N>
int nameIndex(QStringView name, const std::array<const char*, N>& names)
{
    // "Oct" equals the first three letters of the name at position 9 and gives 10, as "october"
    // does; "Octo" matches neither form and gives 0.
    for (std::size_t i = 0; i < N; ++i) {
        const QLatin1StringView full(names[i]);
        if (name.compare(full, Qt::CaseInsensitive) == 0
            || (name.size() == 3 && name.compare(full.left(3), Qt::CaseInsensitive) == 0))
            return int(i) + 1;
    }
    return 0;
}

constexpr std::array<const char*, 7> weekdays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 12> months{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};

// The moment given by local fields and an offset east of UTC; nothing when a field is out of range.
std::optional<QDateTime> moment(int year, int month, int day, int hour, int minute, int second, int millisecond,
                                int offsetSeconds)
{
    // The cursor only counts digits, so ranges are checked here: 30 February, hour 24 or second 60
    // make the date or time invalid.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millisecond);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Local time is UTC plus the offset, so the offset is subtracted: 20:19:24 at +0200 (7200
    // seconds) becomes 18:19:24 UTC, and the date moves along when midnight is crossed.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

std::optional<QDateTime> readNetworkForm(QStringView text)
{
    Cursor c(text);
    int day = 0, hour = 0, minute = 0, second = 0, offset = 0, year = 0;
    // The weekday has to be a known name, but it is not compared with the day that the other
    // fields give.
    if (nameIndex(c.word(), weekdays) == 0 || !c.spaces())
        return std::nullopt;
    const int month = nameIndex(c.word(), months);
    if (month == 0 || !c.spaces() || !c.shortNumber(day) || !c.spaces())
        return std::nullopt;
    if (!c.shortNumber(hour) || !c.take(QLatin1Char(':')) || !c.digits(2, minute) || !c.take(QLatin1Char(':'))
        || !c.digits(2, second) || !c.spaces())
        return std::nullopt;
    if (c.peek() == QLatin1Char('+') || c.peek() == QLatin1Char('-')) {
        if (!c.numericOffset(offset))
            return std::nullopt;
    } else {
        // A named zone leaves the offset at 0; unlike day and month names, it must be in capitals.
        const QStringView zone = c.word();
        if (zone != QLatin1StringView("Z") && zone != QLatin1StringView("GMT") && zone != QLatin1StringView("UTC"))
            return std::nullopt;
    }
    if (!c.spaces() || !c.digits(4, year) || !c.atEnd())
        return std::nullopt;
    return moment(year, month, day, hour, minute, second, 0, offset);
}

std::optional<QDateTime> readIsoForm(QStringView text)
{
    Cursor c(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0, offset = 0;
    if (!c.digits(4, year) || !c.take(QLatin1Char('-')) || !c.digits(2, month) || !c.take(QLatin1Char('-'))
        || !c.digits(2, day) || !c.take(QLatin1Char('T')) || !c.digits(2, hour) || !c.take(QLatin1Char(':'))
        || !c.digits(2, minute) || !c.take(QLatin1Char(':')) || !c.digits(2, second))
        return std::nullopt;
    if (c.take(QLatin1Char('.'))) {
        // At least one digit; the first three give the milliseconds, the rest are dropped.
        int digit = 0;
        if (!c.digits(1, digit))
            return std::nullopt;
        // The scale runs 100, 10, 1 and then 0 by integer division, so ".25" gives 200 + 50 = 250,
        // and in ".1239" the 9 is multiplied by 0.
        int scale = 100;
        millisecond = digit * scale;
        while (c.digits(1, digit)) {
            scale /= 10;
            millisecond += digit * scale;
        }
    }
    // "Z" leaves the offset at 0; a text with no zone at all is refused.
    if (!c.take(QLatin1Char('Z')) && !c.numericOffset(offset))
        return std::nullopt;
    if (!c.atEnd())
        return std::nullopt;
    return moment(year, month, day, hour, minute, second, millisecond, offset);
}

}   // namespace

std::optional<QDateTime> twitterDate(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    if (auto date = readNetworkForm(*text))
        return date;
    return isoDate(text);
}

std::optional<QDateTime> isoDate(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return readIsoForm(*text);
}

QString isoText(const QDateTime& date)
{
    // Converting to UTC first is what makes Qt write the zone as Z, a form that isoDate reads
    // back.
    return date.toUTC().toString(Qt::ISODateWithMs);
}

}   // namespace tallowpin::DateParsing

/*
 * Turns dates and names into the short texts the views show. The functions keep no state, and the
 * current time and locale come in as arguments, so the same input gives the same text.
 */
#include "Views/Components/ViewText.h"

namespace tallowpin {

namespace {

// Whole calendar months from `from` to `to` (from <= to), counting a month only once its day and time
// are reached again.
qint64 wholeMonths(const QDateTime& from, const QDateTime& to)
{
    const QDate a = from.date();
    const QDate b = to.date();
    qint64 months = qint64(b.year() - a.year()) * 12 + (b.month() - a.month());
    // The calendar difference is at most one too high. Jan 31 to Mar 1 counts 2, but Jan 31 plus
    // two months is Mar 31, past the end, so the result is 1.
    if (months > 0 && from.addMonths(int(months)) > to)
        --months;
    return months;
}

QString unitText(qint64 count, const char* singular, const char* plural)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? singular : plural);
}

}   // namespace

QString relativeText(const QDateTime& date, const QDateTime& now)
{
    const bool future = date > now;
    // Ordered so that from <= to, which wholeMonths() requires and which keeps the seconds from
    // being negative.
    const QDateTime& from = future ? now : date;
    const QDateTime& to = future ? date : now;
    const qint64 seconds = from.secsTo(to);

    QString amount;
    const qint64 months = wholeMonths(from, to);
    // Months are tested before weeks, so weeks end at 4: Jan 1 to Jan 31 is "4 wk.", Jan 1 to Feb
    // 1 is "1 mo.". Thirteen months divide down to "1 yr.".
    if (months >= 12)
        amount = unitText(months / 12, "yr.", "yr.");
    else if (months >= 1)
        amount = unitText(months, "mo.", "mo.");
    else if (seconds >= 7 * 86400)
        amount = unitText(seconds / (7 * 86400), "wk.", "wk.");
    else if (seconds >= 86400)
        amount = unitText(seconds / 86400, "day", "days");
    else if (seconds >= 3600)
        amount = unitText(seconds / 3600, "hr.", "hr.");
    else if (seconds >= 60)
        amount = unitText(seconds / 60, "min.", "min.");
    else
        amount = unitText(seconds, "sec.", "sec.");

    // A date 400 ms ahead has 0 whole seconds and reads "0 sec. ago", not "in 0 sec.".
    return future && seconds > 0 ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

QString defaultBoardName(const QDateTime& now, const QLocale& locale)
{
    return QStringLiteral("Board ") + locale.toString(now.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
        + locale.toString(now.time(), QLocale::ShortFormat);
}

QString escapedMenuTitle(const QString& title)
{
    QString escaped = title;
    // "Q&A" becomes "Q&&A". The loop below swaps one character for one, so a "\r\n" pair leaves
    // two blanks.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    for (QChar& c : escaped) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return escaped;
}

}   // namespace tallowpin

#include "App/DateText.h"

#include <QRegularExpression>

namespace tallowpin::DateText {

namespace {

// The locale's long date pattern without the weekday and with the month name abbreviated.
QString abbreviatedDatePattern(const QLocale& locale)
{
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // The weekday with the separator that follows it ("dddd, "), or the one before it when it ends
    // the pattern.
    static const QRegularExpression weekdayFirst(QStringLiteral("d{4}[,.\\s]*"));
    static const QRegularExpression weekdayLast(QStringLiteral("[,\\s]*d{4}"));
    if (pattern.contains(QLatin1String("dddd"))) {
        QString trimmed = pattern;
        trimmed.replace(weekdayFirst, QString());
        if (trimmed.trimmed().isEmpty() || trimmed == pattern)
            trimmed = pattern.replace(weekdayLast, QString());
        pattern = trimmed.trimmed();
    }
    pattern.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return pattern;
}

// The locale's short time pattern with hours and minutes only (some locales add seconds).
QString hoursAndMinutesPattern(const QLocale& locale)
{
    static const QRegularExpression seconds(QStringLiteral("[:.]?s{1,2}"));
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    pattern.replace(seconds, QString());
    return pattern.trimmed();
}

}   // namespace

QString abbreviatedDate(const QDate& date, const QLocale& locale)
{
    if (!date.isValid())
        return {};
    return locale.toString(date, abbreviatedDatePattern(locale));
}

QString abbreviatedDateTime(const QDateTime& moment, const QLocale& locale)
{
    if (!moment.isValid())
        return {};
    const QDateTime local = moment.toLocalTime();
    return abbreviatedDate(local.date(), locale) + QStringLiteral(", ")
        + locale.toString(local.time(), hoursAndMinutesPattern(locale));
}

}   // namespace tallowpin::DateText

#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tallowpin::DateText {

// A moment as the user reads it: the abbreviated month name, the day and the year, then the hours and
// minutes, in the locale's own order and in the local time zone ("Jun 1, 2024, 2:05 PM" in US
// English, "1. Juni 2024, 14:05" in German). An invalid moment gives the empty text.
QString abbreviatedDateTime(const QDateTime& moment, const QLocale& locale = QLocale());

// The date part alone ("Jun 1, 2024").
QString abbreviatedDate(const QDate& date, const QLocale& locale = QLocale());

}   // namespace tallowpin::DateText

#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tallowpin {

// How far `date` lies from `now`, in English abbreviated units: "5 min. ago", "2 hr. ago",
// "1 day ago", "3 wk. ago", "in 2 days". The largest unit that counts at least one is used, whole
// units only (90 minutes are "1 hr. ago"); less than a second is "0 sec. ago".
QString relativeText(const QDateTime& date, const QDateTime& now);

// The name a board made from the selection gets: "Board " followed by the date as "MMM d, yyyy" and
// the short time, in the given locale ("Board Mar 4, 2026, 9:41 AM").
QString defaultBoardName(const QDateTime& now = QDateTime::currentDateTime(), const QLocale& locale = QLocale());

// A name from outside as the title of a menu item: every "&" doubled, so it reads literally and makes
// no mnemonic, and tabs and line breaks become blanks (a tab would start a shortcut column).
QString escapedMenuTitle(const QString& title);

}   // namespace tallowpin

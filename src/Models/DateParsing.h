#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The date forms of the ingest format. Every date read comes back in UTC.
namespace tallowpin::DateParsing {

// The network's own form "EEE MMM dd HH:mm:ss Z yyyy" with English day and month names, such as
// "Wed Oct 10 20:19:24 +0000 2018"; any other text is read as an ISO 8601 date. Nothing for no text,
// an empty text or a text that neither form reads.
std::optional<QDateTime> twitterDate(const std::optional<QString>& text);

// ISO 8601 internet date-time with or without fractional seconds and with a zone ("Z", "+02:00" or
// "+0200"), such as "2024-03-01T12:30:45.250Z". Nothing for no text, an empty text or an unreadable one.
std::optional<QDateTime> isoDate(const std::optional<QString>& text);

// The export form: ISO 8601 in UTC with milliseconds and the zone written as Z.
QString isoText(const QDateTime& date);

}   // namespace tallowpin::DateParsing

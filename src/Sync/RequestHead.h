#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace tallowpin {

// What the sync endpoint reads of a request head: the method and target of the first line, and the
// Content-Length, Origin, Host and Sec-Fetch-Site headers. Every other header is ignored.
struct RequestHead {
    QString method;             // upper-cased; empty when the first line has fewer than two pieces
    QString path;               // the target as sent, query included
    qint64 contentLength = 0;   // the last Content-Length line; 0 when missing, unreadable or negative
    QStringList origins;        // the value of every Origin line, trimmed
    QStringList hosts;          // the value of every Host line, trimmed
    QStringList fetchSites;     // the value of every Sec-Fetch-Site line, trimmed

    bool operator==(const RequestHead&) const = default;

    // Parses the bytes before the blank line. A head that is not valid UTF-8 reads as an empty head.
    static RequestHead parse(QByteArrayView head);

    // The target up to its first "?".
    QStringView routePath() const;
};

}   // namespace tallowpin

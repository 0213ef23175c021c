/*
 * Reads the few parts of a request head that the endpoint needs. The bytes are decoded to text
 * once, split into lines and scanned through views into that text; whatever is kept is copied into
 * the result, so nothing in it depends on the input afterwards.
 */
#include "Sync/RequestHead.h"

#include <QStringDecoder>

#include <limits>

namespace tallowpin {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Trims tabs and space separators (not line breaks) from both ends.
QStringView trimmed(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

// A decimal integer with an optional sign; 0 for anything else, for a negative value and on overflow.
qint64 contentLengthValue(QStringView s)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    if (i == s.size())
        return 0;
    qint64 value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c - u'0';
        // Tests before multiplying, so the sum cannot overflow. With value 922337203685477580 a
        // digit of 7 still fits and gives the largest qint64, while a digit of 8 lowers the bound
        // to 922337203685477579 and returns 0.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return negative ? 0 : value;
}

}   // namespace

RequestHead RequestHead::parse(QByteArrayView bytes)
{
    RequestHead head;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is assigned to the QString, so hasError() is meaningful
    // only after this line.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return head;

    const QList<QStringView> lines = QStringView(text).split(u"\r\n");
    // split returns at least one piece even for empty text, so first() is valid here. Empty pieces
    // are kept: two spaces after the method give an empty path.
    const QList<QStringView> first = lines.first().split(u' ');
    if (first.size() >= 2) {
        head.method = first[0].toString().toUpper();
        head.path = first[1].toString();
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Split at the first colon, leading colons dropped; a line without both a name and a value is skipped.
        QStringView line = lines[i];
        while (!line.isEmpty() && line.front() == QLatin1Char(':'))
            line = line.mid(1);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // "Host:" is skipped here, but "Host: " passes and adds an empty string to hosts.
        if (colon < 0 || colon + 1 == line.size())
            continue;
        const QStringView name = trimmed(line.left(colon));
        const QStringView value = trimmed(line.mid(colon + 1));
        if (name.compare(QLatin1StringView("content-length"), Qt::CaseInsensitive) == 0)
            head.contentLength = contentLengthValue(value);
        else if (name.compare(QLatin1StringView("origin"), Qt::CaseInsensitive) == 0)
            head.origins.append(value.toString());
        else if (name.compare(QLatin1StringView("host"), Qt::CaseInsensitive) == 0)
            head.hosts.append(value.toString());
        else if (name.compare(QLatin1StringView("sec-fetch-site"), Qt::CaseInsensitive) == 0)
            head.fetchSites.append(value.toString());
    }
    return head;
}

QStringView RequestHead::routePath() const
{
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    // The view points into path, so it must not outlive this head or a change to path. "/a?b=1"
    // gives "/a".
    return query < 0 ? QStringView(path) : QStringView(path).left(query);
}

}   // namespace tallowpin

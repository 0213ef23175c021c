/*
 * Counts, cuts and splits text at the grapheme boundaries Qt finds, so a letter and its combining
 * accent are never separated.
 */
#include "Models/Graphemes.h"

#include <QTextBoundaryFinder>

namespace tallowpin::Graphemes {

qsizetype count(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    // The finder starts at 0, so each boundary reached closes one cluster: "e", a combining acute
    // and "a" are three code units with boundaries at 2 and 3, which counts 2.
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString prefix(const QString& text, qsizetype n)
{
    if (n <= 0)
        return QString();
    // A cluster is at least one code unit, so a text of at most n code units has at most n clusters.
    if (text.size() <= n)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < n) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before `n` clusters were seen, so all of it is the prefix.
        if (next == -1)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

QStringList split(const QString& text)
{
    QStringList clusters;
    if (text.isEmpty())
        return clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (next > start)
            clusters.append(text.mid(start, next - start));
        start = next;
    }
    return clusters;
}

}   // namespace tallowpin::Graphemes

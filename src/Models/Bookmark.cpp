#include "Models/Bookmark.h"

#include "Models/Graphemes.h"

#include <QRegularExpression>

#include <utility>

namespace tallowpin {

namespace {

bool present(const std::optional<QString>& s)
{
    return s && !s->isEmpty();
}

}   // namespace

const QRegularExpression& Bookmark::trailingShortLink()
{
    static const QRegularExpression re(QStringLiteral("\\s*https://%1/\\w+\\s*\\z")
                                           .arg(QRegularExpression::escape(QString::fromLatin1(linkShortenerHost))),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString Bookmark::withoutTrailingLinks(const QString& text)
{
    // A trailing short link begins where the link's own start ("https://", the host and "/", which the
    // pattern holds as they are) appears for the last time: nothing after it in a match can hold it
    // again. The search starts right after the last character before it that is surely no white
    // space (printable ASCII other than the space), so it finds what a search of the whole text finds
    // without walking all of it.
    static const QString linkStart = QStringLiteral("https://%1/").arg(QString::fromLatin1(linkShortenerHost));
    QString current = text;
    for (;;) {
        const qsizetype at = current.lastIndexOf(linkStart);
        if (at < 0)
            break;
        qsizetype from = at;
        while (from > 0) {
            const char16_t before = current.at(from - 1).unicode();
            if (before > 0x20 && before < 0x7f)
                break;
            --from;
        }
        const QRegularExpressionMatch m = trailingShortLink().match(current, from);
        if (!m.hasMatch())
            break;
        current.truncate(m.capturedStart());
    }
    // Trimmed in place once truncated above (then the string is its own): a text can be hundreds of MiB.
    return std::move(current).trimmed();
}

QString Bookmark::cleanText() const
{
    return withoutTrailingLinks(text);
}

QString Bookmark::learningText() const
{
    QString result = present(pivotText) ? *pivotText : cleanText();
    if (Graphemes::count(result) < 60 && present(ocrText))
        result += QLatin1Char('\n') + Graphemes::prefix(*ocrText, 300);
    if (Graphemes::count(result) < 60 && present(transcript))
        result += QLatin1Char('\n') + Graphemes::prefix(*transcript, 300);
    if (!visionLabels.isEmpty())
        result += QLatin1Char('\n') + visionLabels.join(QLatin1Char(' '));
    return Graphemes::prefix(result, 600);
}

bool Bookmark::hasImage() const
{
    for (const auto& m : media)
        if (m.type == QLatin1String("photo"))
            return true;
    return false;
}

bool Bookmark::hasVideo() const
{
    for (const auto& m : media)
        if (m.type == QLatin1String("video") || m.type == QLatin1String("animated_gif"))
            return true;
    return false;
}

}   // namespace tallowpin

#include "Models/Bookmark.h"

#include "Models/Graphemes.h"

#include <QRegularExpression>

namespace tallowpin {

namespace {

bool present(const std::optional<QString>& s)
{
    return s && !s->isEmpty();
}

} // namespace

const QRegularExpression& Bookmark::trailingShortLink()
{
    static const QRegularExpression re(
        QStringLiteral("\\s*https://%1/\\w+\\s*\\z").arg(QRegularExpression::escape(QString::fromLatin1(linkShortenerHost))),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString Bookmark::withoutTrailingLinks(const QString& text)
{
    QString current = text;
    for (;;) {
        const QRegularExpressionMatch m = trailingShortLink().match(current);
        if (!m.hasMatch())
            break;
        current.truncate(m.capturedStart());
    }
    return current.trimmed();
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

} // namespace tallowpin

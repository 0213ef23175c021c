/*
 * Turns the filing fields of a bookmark into one line of text. caption() chooses the wording by
 * whether a category is set and then by its source, and sources without wording of their own get
 * decisionLabel() and a percentage. The confidence is cleaned up once at the start, so percent()
 * sees only values from 0 to 1.
 */
#include "Views/Components/CategoryCaptionText.h"

#include <cmath>

namespace tallowpin::CategoryCaptionText {

namespace {

std::optional<double> confidence(const Bookmark& bookmark)
{
    // NaN has to stop here: std::clamp would hand it back unchanged, and converting it to an
    // integer in percent() is undefined.
    if (!bookmark.aiConfidence || !std::isfinite(*bookmark.aiConfidence))
        return std::nullopt;
    return std::clamp(*bookmark.aiConfidence, 0.0, 1.0);
}

QString percent(double value)
{
    // Cut, not rounded: 0.999 shows as 99, so 100 is kept for full confidence.
    return QString::number(qint64(std::trunc(value * 100.0)));
}

}   // namespace

QString decisionLabel(const std::optional<QString>& decidedBy)
{
    const QString code = decidedBy.value_or(QString());
    if (code == QLatin1String("vision") || code == QLatin1String("vision-full"))
        return QStringLiteral("Judged from the image");
    if (code == QLatin1String("fm+vision"))
        return QStringLiteral("Text & image models agree");
    if (code == QLatin1String("fm+knn"))
        return QStringLiteral("Text model, backed by your history");
    if (code == QLatin1String("knn") || code == QLatin1String("knn-offline"))
        return QStringLiteral("Matched your past filings");
    if (code == QLatin1String("author") || code == QLatin1String("author-weak"))
        return QStringLiteral("Based on this author's history");
    if (code == QLatin1String("semantic"))
        return QStringLiteral("Nearest category by meaning");
    return QStringLiteral("Categorized on-device");
}

std::optional<QString> caption(const Bookmark& bookmark)
{
    const std::optional<double> value = confidence(bookmark);
    if (bookmark.categoryId) {
        const QString source = bookmark.categorySource.value_or(QString());
        if (source == QLatin1String("manual"))
            return QStringLiteral("Filed by you — the AI learns from this");
        // A learned filing keeps its caption without a confidence and merely loses the match part.
        if (source == QLatin1String("learned")) {
            QString text = QStringLiteral("Learned from your corrections");
            if (value)
                text += QStringLiteral(" · ") + percent(*value) + QStringLiteral("% match");
            return text;
        }
        // For the remaining sources, a missing one included, the confidence is required: without
        // it there is no caption.
        if (!value)
            return std::nullopt;
        return decisionLabel(bookmark.decidedBy) + QStringLiteral(" · ") + percent(*value)
            + QStringLiteral("% confidence");
    }
    // An absent decidedBy compares unequal, so a post nobody has decided on yet gets no caption.
    if (bookmark.decidedBy == QStringLiteral("lowconf") && bookmark.status == EnrichmentStatus::done)
        return QStringLiteral("AI wasn't confident enough — file it to teach the system");
    return std::nullopt;
}

}   // namespace tallowpin::CategoryCaptionText

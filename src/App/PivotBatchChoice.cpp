#include "App/PivotBatchChoice.h"

#include "Models/Bookmark.h"

#include <QChar>
#include <QHash>

namespace tallowpin::PivotBatchChoice {

namespace {

bool isLetterOrMark(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

} // namespace

bool hasEnoughLetters(const QString& text)
{
    int letters = 0;
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t scalar = p[i];
        if (QChar::isHighSurrogate(scalar) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            scalar = QChar::surrogateToUcs4(p[i], p[i + 1]);
            ++i;
        }
        if (isLetterOrMark(scalar) && ++letters >= 2)
            return true;
    }
    return false;
}

QString stripLinks(const QString& text)
{
    return Bookmark::withoutTrailingLinks(text);
}

std::optional<Group> choose(const std::vector<PivotCandidate>& rows)
{
    std::vector<Group> groups;
    QHash<QString, size_t> indexOfLanguage;
    for (const PivotCandidate& row : rows) {
        if (!hasEnoughLetters(row.text))
            continue;
        auto found = indexOfLanguage.constFind(row.lang);
        if (found == indexOfLanguage.constEnd()) {
            found = indexOfLanguage.insert(row.lang, groups.size());
            groups.push_back(Group{row.lang, {}});
        }
        groups[*found].rows.push_back(row);
    }
    if (groups.empty())
        return std::nullopt;
    size_t largest = 0;
    for (size_t i = 1; i < groups.size(); ++i)
        if (groups[i].rows.size() > groups[largest].rows.size())
            largest = i;
    return std::move(groups[largest]);
}

} // namespace tallowpin::PivotBatchChoice

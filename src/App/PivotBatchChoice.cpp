/*
 * Sorts the candidate posts into one group per language in a single pass and hands back the
 * largest group. Posts with too few letters are dropped first, so they never count towards a
 * group's size.
 */
#include "App/PivotBatchChoice.h"

#include "Models/Bookmark.h"
#include "Models/LinguisticContent.h"

#include <QHash>

namespace tallowpin::PivotBatchChoice {

QString stripLinks(const QString& text)
{
    return Bookmark::withoutTrailingLinks(text);
}

std::optional<Group> choose(const std::vector<PivotCandidate>& rows)
{
    std::vector<Group> groups;
    // Holds positions in `groups`, not pointers, because push_back may move the elements.
    QHash<QString, size_t> indexOfLanguage;
    for (const PivotCandidate& row : rows) {
        if (!LinguisticContent::hasEnoughLetters(row.text))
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
    // The strict comparison keeps the earlier group on a tie: sizes 3, 5, 5 choose index 1.
    for (size_t i = 1; i < groups.size(); ++i)
        if (groups[i].rows.size() > groups[largest].rows.size())
            largest = i;
    return std::move(groups[largest]);
}

}   // namespace tallowpin::PivotBatchChoice

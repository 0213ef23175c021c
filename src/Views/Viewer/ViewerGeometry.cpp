/*
 * Finds a target's place in a list and derives the counter text and the step limits from it. Both
 * go through position, so a target that is absent or not in the list gives empty text and no step.
 */
#include "Views/Viewer/ViewerGeometry.h"

namespace tallowpin::ViewerGeometry {

std::optional<qsizetype> position(const QList<ViewerTarget>& items, const std::optional<ViewerTarget>& target)
{
    if (!target)
        return std::nullopt;
    const qsizetype index = items.indexOf(*target);
    if (index < 0)
        return std::nullopt;
    return index;
}

QString counterText(const QList<ViewerTarget>& items, const std::optional<ViewerTarget>& target)
{
    const std::optional<qsizetype> index = position(items, target);
    if (!index)
        return {};
    return QString::asprintf("%lld / %lld", static_cast<long long>(*index + 1), static_cast<long long>(items.size()));
}

bool canStep(const QList<ViewerTarget>& items, const std::optional<ViewerTarget>& target, int delta)
{
    const std::optional<qsizetype> index = position(items, target);
    if (!index)
        return false;
    // From index 2 of 42 items a delta of 1 gives 3, which is in range; a delta of -3 gives -1,
    // which is not.
    const qsizetype next = *index + delta;
    return next >= 0 && next < items.size();
}

}   // namespace tallowpin::ViewerGeometry

/*
 * Works out what a click or a movement key does to the selection, and ranks feature prints by
 * distance for picking look-alikes. Each selection rule takes the old Selection by value and
 * returns the new one, so the caller has to store the result. Clicks fall back on the toggle rule,
 * and clicks and keys share one way of building a range.
 */
#include "App/SelectionRules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tallowpin::SelectionRules {

namespace {

// Gives the first match when an id is loaded twice; the cost grows with the length of the list.
qsizetype positionOf(const QList<Bookmark>& loaded, const QString& id)
{
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        if (loaded.at(i).id == id)
            return i;
    }
    return -1;
}

// The ids of the loaded rows from `from` to `to`, both included, in either order.
QSet<QString> rangeOf(const QList<Bookmark>& loaded, qsizetype from, qsizetype to)
{
    QSet<QString> range;
    // Both ends count: rows 5 to 2 make room for 4 ids.
    range.reserve(std::abs(to - from) + 1);
    for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
        range.insert(loaded.at(i).id);
    return range;
}

}   // namespace

Selection toggled(Selection selection, const QString& id)
{
    if (selection.selectedIds.contains(id)) {
        selection.selectedIds.remove(id);
    } else {
        selection.selectedIds.insert(id);
        selection.focusedId = id;
    }
    selection.selectionAnchorId = id;
    return selection;
}

Selection clicked(Selection selection, const QList<Bookmark>& loaded, const QString& clickedId,
                  Qt::KeyboardModifiers modifiers)
{
    // The lambda holds `loaded` by reference, which is enough because it is used only during this
    // call.
    return clicked(
        std::move(selection), loaded, [&loaded](const QString& id) { return positionOf(loaded, id); }, clickedId,
        modifiers);
}

Selection clicked(Selection selection, const QList<Bookmark>& loaded, const RowOf& rowOf, const QString& clickedId,
                  Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::ControlModifier))
        return toggled(std::move(selection), clickedId);

    if (modifiers.testFlag(Qt::ShiftModifier)) {
        const std::optional<QString> anchor =
            selection.selectionAnchorId ? selection.selectionAnchorId : selection.focusedId;
        const qsizetype from = anchor ? rowOf(*anchor) : -1;
        const qsizetype to = rowOf(clickedId);
        // Rows from `rowOf` are checked against the list too, since an index beyond it would break
        // `at` in rangeOf. A failed check falls through to the plain click.
        if (from >= 0 && from < loaded.size() && to >= 0 && to < loaded.size()) {
            selection.selectedIds = rangeOf(loaded, from, to);
            return selection;
        }
    }

    if (!selection.selectedIds.isEmpty())
        return toggled(std::move(selection), clickedId);
    selection.focusedId = clickedId;
    selection.selectionAnchorId = clickedId;
    return selection;
}

Selection movedTo(Selection selection, const QList<Bookmark>& loaded, qsizetype to, qsizetype anchorRow,
                  Qt::KeyboardModifiers modifiers)
{
    // `to` must be a valid row; it is not checked here, unlike `anchorRow`.
    const QString& id = loaded.at(to).id;
    if (modifiers.testFlag(Qt::ShiftModifier) && anchorRow >= 0 && anchorRow < loaded.size()) {
        selection.selectedIds = rangeOf(loaded, anchorRow, to);
        selection.selectionAnchorId = loaded.at(anchorRow).id;
        selection.focusedId = id;
        return selection;
    }
    if (!modifiers.testFlag(Qt::ControlModifier))
        selection.selectedIds.clear();
    selection.focusedId = id;
    selection.selectionAnchorId = id;
    return selection;
}

float printDistance(std::span<const float> a, std::span<const float> b)
{
    // Unequal lengths must stop here, as the loop indexes both spans by the size of `a`.
    if (a.size() != b.size() || a.empty())
        return unusableDistance;
    float sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    // For (0, 0) and (3, 4) the sum is 25 and the distance 5. Very large differences can overflow
    // the sum to infinity, which nearestPrints handles.
    return std::sqrt(sum);
}

QStringList nearestPrints(const QString& ownId, std::span<const float> own,
                          const std::vector<FeaturePrintCandidate>& candidates, int count)
{
    struct Scored {
        float distance;
        // Points into `candidates`, which outlives the ranking, so sorting moves no strings.
        const QString* id;
    };
    std::vector<Scored> scored;
    scored.reserve(candidates.size());
    for (const FeaturePrintCandidate& candidate : candidates) {
        if (candidate.id == ownId)
            continue;
        float distance = printDistance(own, candidate.vector);
        // A pair too far apart to measure in 32 bits ranks with the pairs that cannot be compared.
        if (!std::isfinite(distance))
            distance = unusableDistance;
        scored.push_back({distance, &candidate.id});
    }
    // The comparison needs distances without NaN to be a valid ordering; the replacement above
    // ensures that.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.distance < b.distance; });
    QStringList ids;
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    // With 5 scored and a count of 12, 5 are kept.
    const size_t kept = std::min(scored.size(), size_t(std::max(0, count)));
    ids.reserve(qsizetype(kept));
    for (size_t i = 0; i < kept; ++i)
        ids.append(*scored[i].id);
    return ids;
}

}   // namespace tallowpin::SelectionRules

#pragma once

#include "Models/FeaturePrintCandidate.h"
#include "Models/Bookmark.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tallowpin {

// The selection model of the library list: which posts are selected, which one is focused (shown in
// the inspector; it need not be selected) and where the next range selection starts. Pure rules over
// the loaded rows, so the state object only stores their results.
namespace SelectionRules {

struct Selection {
    QSet<QString> selectedIds;
    std::optional<QString> focusedId;
    std::optional<QString> selectionAnchorId;

    bool operator==(const Selection&) const = default;
};

// A selected id leaves the selection and the focus stays; any other id joins it and takes the focus.
// Either way the id becomes the anchor.
Selection toggled(Selection selection, const QString& id);

// A click on the loaded row `clickedId` with the modifier keys held:
// - Control (with or without Shift) toggles the post;
// - Shift selects the loaded rows from the anchor (or, without one, the focus) to the clicked post,
//   both included, replacing the selection and keeping focus and anchor; when there is neither, or
//   either post is not loaded, it acts as a plain click;
// - a plain click toggles the post while something is selected, and otherwise focuses it and makes
//   it the anchor without selecting it.
Selection clicked(Selection selection, const QList<Bookmark>& loaded, const QString& clickedId,
                  Qt::KeyboardModifiers modifiers);
// Finds a loaded row by its post's id: the row, or -1 when the post is not loaded.
using RowOf = std::function<qsizetype(const QString& id)>;
// The same, with the rows of the anchor and the clicked post found through `rowOf` (the state's row
// index) in place of a walk of the loaded list.
Selection clicked(Selection selection, const QList<Bookmark>& loaded, const RowOf& rowOf, const QString& clickedId,
                  Qt::KeyboardModifiers modifiers);

// A key that moves to the loaded row `to` (the arrows, Home, End, Page Up and Page Down), from the
// focused post; `anchorRow` is the loaded row of the anchor (or, without one, of the focus), -1 when
// neither is loaded:
// - Shift selects the loaded rows from the anchor to `to`, both included, replacing the selection;
//   the focus moves to `to` and the anchor stays (the focus it started from becomes the anchor when
//   there was none); without an anchor row it acts as the key alone;
// - Control moves the focus and the anchor to `to` and leaves the selection as it is;
// - the key alone empties the selection and focuses `to`, making it the anchor.
Selection movedTo(Selection selection, const QList<Bookmark>& loaded, qsizetype to, qsizetype anchorRow,
                  Qt::KeyboardModifiers modifiers);

// How many look-alikes the post's context menu asks for.
constexpr int contextMenuSimilarCount = 12;
// Most feature prints compared by one visual-similarity selection.
constexpr int similarityCandidateLimit = 3000;
// The distance of a pair of prints that cannot be compared (lengths differ, or empty).
constexpr float unusableDistance = 3.4028235e38f;

// Euclidean distance in 32-bit floats; unusableDistance unless both have the same, non-zero length.
float printDistance(std::span<const float> a, std::span<const float> b);

// The ids of the `count` candidates nearest to `own`, nearest first; the post `ownId` itself is left
// out and equal distances keep the candidates' order.
QStringList nearestPrints(const QString& ownId, std::span<const float> own,
                          const std::vector<FeaturePrintCandidate>& candidates, int count);

}   // namespace SelectionRules

}   // namespace tallowpin

/*
 * Turns key presses into focus moves and post actions for the gallery and the list. A view passes
 * its key to stepFor(), gives the resulting step to galleryTarget() or listTarget() with its
 * current geometry, and hands the row to moveTo(), which alone here writes the focus and selection
 * into the state. Both target functions answer -1 for a step that leads nowhere, and moveTo()
 * ignores such a row, so the result can be passed on unchecked. The two functions about removal
 * pick the next focus and change nothing, so they must be asked while the posts are still loaded.
 */
#include "Views/Library/KeyboardNavigation.h"

#include "App/AppState.h"
#include "App/PostActions.h"
#include "App/SelectionRules.h"
#include "Views/Library/ColumnStack.h"

#include <QKeyEvent>

#include <algorithm>
#include <limits>

namespace tallowpin::KeyboardNavigation {

namespace {

double bottomOf(const ColumnStack& column, std::size_t index)
{
    return column.top(index) + column.height(index);
}

// The card of `column` whose span is nearest [top, bottom) (see galleryTarget()).
std::size_t nearestBeside(const ColumnStack& column, double top, double bottom)
{
    // The column must hold at least one card, because the fallback below subtracts one from its
    // unsigned size; galleryTarget() skips empty columns before calling.
    const std::size_t first = column.firstEndingBelow(top);
    if (first >= column.size())
        return column.size() - 1;   // the column ends above the card
    std::size_t best = first;
    double most = 0;
    for (std::size_t index = first; index < column.size(); ++index) {
        const double cardTop = column.top(index);
        if (cardTop >= bottom)
            break;
        // The strict comparison below lets the upper of two equal overlaps win. For a card
        // spanning 100 to 300, neighbours at 50 to 180 and 190 to 400 overlap it by 80 and 110, so
        // the second is chosen.
        const double overlap = std::min(bottom, bottomOf(column, index)) - std::max(top, cardTop);
        if (overlap > most) {
            most = overlap;
            best = index;
        }
    }
    // With no overlap and no card above, best is still the first card; returning here also keeps
    // first - 1 below from wrapping around.
    if (most > 0 || first == 0)
        return best;
    // Nothing beside it: the nearer of the card below and the one above (the upper one of two alike).
    const double below = column.top(first) - bottom;
    const double above = top - bottomOf(column, first - 1);
    return above <= below ? first - 1 : first;
}

}   // namespace

std::optional<Step> stepFor(int key, Qt::KeyboardModifiers modifiers)
{
    // Shift, Control and the keypad flag pass through: the first two shape the selection later, in
    // moveTo().
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    switch (key) {
    case Qt::Key_Up:
        return Step::up;
    case Qt::Key_Down:
        return Step::down;
    case Qt::Key_Left:
        return Step::left;
    case Qt::Key_Right:
        return Step::right;
    case Qt::Key_PageUp:
        return Step::pageUp;
    case Qt::Key_PageDown:
        return Step::pageDown;
    case Qt::Key_Home:
        return Step::home;
    case Qt::Key_End:
        return Step::end;
    default:
        return std::nullopt;
    }
}

int galleryTarget(std::span<const ColumnStack> columns, Place from, Step step, double page, int rows)
{
    if (rows <= 0)
        return -1;
    // Home and End are answered before the starting place is checked, so they work even when no
    // valid card has the focus.
    if (step == Step::home)
        return 0;
    if (step == Step::end)
        return rows - 1;
    // A place that no longer matches the columns, for example after they were laid out anew, leads
    // nowhere instead of reading past the end.
    if (from.column >= columns.size() || from.index >= columns[from.column].size())
        return -1;
    const ColumnStack& column = columns[from.column];
    const auto rowAt = [&](std::size_t c, std::size_t index) { return columns[c].row(index); };
    switch (step) {
    case Step::up:
        return from.index > 0 ? rowAt(from.column, from.index - 1) : -1;
    case Step::down:
        return from.index + 1 < column.size() ? rowAt(from.column, from.index + 1) : -1;
    case Step::pageUp:
    case Step::pageDown: {
        const bool down = step == Step::pageDown;
        const double y = column.top(from.index) + (down ? page : -page);
        // A height above the content gives the first card, and one past the column's end is
        // clamped to the last.
        std::size_t index = y < 0 ? 0 : std::min(column.firstEndingBelow(y), column.size() - 1);
        // At least one card, however tall the one it starts from.
        if (down && index <= from.index)
            index = from.index + 1;
        // Going up from the first card, the column's size serves as an out-of-range index, which
        // the check below turns into -1. Going down from the last card ends the same way, with its
        // index plus one.
        if (!down && index >= from.index)
            index = from.index > 0 ? from.index - 1 : column.size();
        return index < column.size() ? rowAt(from.column, index) : -1;
    }
    case Step::left:
    case Step::right: {
        const double top = column.top(from.index);
        const double bottom = bottomOf(column, from.index);
        const bool right = step == Step::right;
        // The condition is tested before c moves, so the unsigned index neither drops below zero
        // nor passes the last column.
        for (std::size_t c = from.column; right ? c + 1 < columns.size() : c > 0;) {
            c = right ? c + 1 : c - 1;
            if (!columns[c].empty())
                return rowAt(c, nearestBeside(columns[c], top, bottom));
        }
        return -1;
    }
    // Both have returned above; they are named here so that the switch covers the whole enum.
    case Step::home:
    case Step::end:
        break;
    }
    return -1;
}

int listTarget(int row, int rows, Step step, int pageRow)
{
    if (rows <= 0)
        return -1;
    int target = -1;
    switch (step) {
    case Step::up:
        target = row - 1;
        break;
    case Step::down:
        target = row + 1;
        break;
    case Step::home:
        target = 0;
        break;
    case Step::end:
        target = rows - 1;
        break;
    case Step::pageUp:
    case Step::pageDown:
        target = pageRow;
        break;
    case Step::left:
    case Step::right:
        break;
    }
    // One check covers the edges of all steps: Up from row 0 gives -1, Down from the last row
    // gives rows, and a page that ends on the starting row counts as no move.
    return target >= 0 && target < rows && target != row ? target : -1;
}

void moveTo(AppState& state, int to, Qt::KeyboardModifiers modifiers)
{
    const QList<Bookmark>& loaded = state.bookmarks();
    if (to < 0 || to >= loaded.size())
        return;
    // Without a selection anchor the focused post stands in for it, so a first Shift move extends
    // from where the focus was.
    const std::optional<QString>& anchor = state.selectionAnchorId() ? state.selectionAnchorId() : state.focusedId();
    const qsizetype anchorRow = anchor ? state.rowOfBookmark(*anchor) : -1;
    // The next selection is worked out in full from the old state before the first setter runs;
    // otherwise it would mix old and new values.
    const SelectionRules::Selection next = SelectionRules::movedTo(
        {state.selectedIds(), state.focusedId(), state.selectionAnchorId()}, loaded, to, anchorRow, modifiers);
    state.setSelectedIds(next.selectedIds);
    state.setFocusedId(next.focusedId);
    state.setSelectionAnchorId(next.selectionAnchorId);
}

bool actOnFocused(AppState& state, const QKeyEvent& event)
{
    if (state.viewer())
        return false;
    // The Enter key of the keypad carries the keypad flag, which would make the comparisons with
    // NoModifier fail.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool open = (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
    const bool preview = event.key() == Qt::Key_Space && modifiers == Qt::NoModifier;
    const bool toggle = event.key() == Qt::Key_Space && modifiers == Qt::ControlModifier;
    if (!open && !preview && !toggle)
        return false;
    const std::optional<Bookmark> post = state.selectedBookmark();
    if (!post)
        return true;
    if (open)
        state.posts().openInX(*post);
    else if (preview)
        state.openViewer(*post, 0);   // a post without media opens nothing
    else
        state.posts().toggleSelection(post->id);
    return true;
}

std::optional<QString> nextAfterRemoving(const QList<Bookmark>& loaded, const QSet<QString>& removed,
                                         qsizetype firstRemoved)
{
    // The row must be the smallest one removed, since the fallback below takes its predecessor
    // without looking it up in the set. With A, B, C, D loaded, removing B and C gives D, and
    // removing C and D gives B.
    if (firstRemoved < 0 || firstRemoved >= loaded.size())
        return std::nullopt;
    for (qsizetype row = firstRemoved + 1; row < loaded.size(); ++row) {
        if (!removed.contains(loaded.at(row).id))
            return loaded.at(row).id;
    }
    // Nothing before the first removed post is removed.
    if (firstRemoved > 0)
        return loaded.at(firstRemoved - 1).id;
    return std::nullopt;
}

std::optional<QString> nextAfterDeleting(const AppState& state)
{
    // A copy, so adding the focused post below leaves the state's own selection alone.
    QSet<QString> removed = state.selectedIds();
    if (removed.isEmpty() && state.focusedId())
        removed.insert(*state.focusedId());
    qsizetype first = std::numeric_limits<qsizetype>::max();
    // A QSet has no order, so the smallest row is searched for; posts that are not loaded have no
    // row and are passed over.
    for (const QString& id : removed) {
        const qsizetype row = state.rowOfBookmark(id);
        if (row >= 0)
            first = std::min(first, row);
    }
    if (first == std::numeric_limits<qsizetype>::max())
        return std::nullopt;
    return nextAfterRemoving(state.bookmarks(), removed, first);
}

}   // namespace tallowpin::KeyboardNavigation

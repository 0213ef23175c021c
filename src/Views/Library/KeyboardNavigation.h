#pragma once

#include "Models/Bookmark.h"

#include <QList>
#include <QSet>
#include <QString>
#include <Qt>

#include <cstddef>
#include <optional>
#include <span>

class QKeyEvent;

namespace tallowpin {

class AppState;
class ColumnStack;

// The keys of the gallery and the list, as in a file manager: the arrows, Home, End, Page Up and Page
// Down move the focus from post to post (Shift extends the selection from its anchor, Control moves
// the focus alone), Return opens the focused post's page as a double click does, Space opens its
// media in the viewer as a click on the media does, and Control+Space adds it to the selection or
// takes it out. The moves are pure functions of where the cards stand, so they are told without a
// window; each view only finds the focused card and scrolls to the one a key leads to.
namespace KeyboardNavigation {

enum class Step { up, down, left, right, pageUp, pageDown, home, end };

// The step a key press asks for; none for other keys, and for any key with Alt or Meta held.
std::optional<Step> stepFor(int key, Qt::KeyboardModifiers modifiers);

// A card of the gallery: its column and its place in the column, from the top.
struct Place {
    std::size_t column = 0;
    std::size_t index = 0;
    bool operator==(const Place&) const = default;
};

// The row of the card a step leads to from the card at `from`, among `rows` loaded rows stacked in
// `columns`; -1 where the step leads nowhere (the top or the end of a column, the first or the last
// column). Up and Down stay in the column; Left and Right go to the card of the nearest column beside
// it (an empty column is passed over) whose span is nearest the card's own: of the cards beside it,
// the one overlapping it most (the upper one of two alike), else the nearest one above or below (a
// column ending above it gives its last card). Page Up and Page Down go `page` points up or down the
// column, to the card at that height, and at least one card. Home and End go to the first and the
// last row. Each step reads a few cards of one or two columns, however long they are.
int galleryTarget(std::span<const ColumnStack> columns, Place from, Step step, double page, int rows);

// The row a step leads to from `row` among `rows` rows of the list; -1 where it leads nowhere. Page
// Up and Page Down go to `pageRow`, the row a page away that the list found; Left and Right lead
// nowhere.
int listTarget(int row, int rows, Step step, int pageRow);

// Moves the state's focus to the loaded row `to`, the selection following the modifiers held
// (SelectionRules::movedTo).
void moveTo(AppState& state, int to, Qt::KeyboardModifiers modifiers);

// Return, Space and Control+Space on the state's focused post (see above); true when the key was
// taken. Nothing is taken while the viewer is open, and without a focused post nothing happens.
bool actOnFocused(AppState& state, const QKeyEvent& event);

// The post that takes the focus once the posts `removed` are gone from `loaded`, the first of them
// standing on `firstRemoved`: the first post after it that stays, else the last one before it; none
// when no post stays. Reads only the posts from there to the first one that stays.
std::optional<QString> nextAfterRemoving(const QList<Bookmark>& loaded, const QSet<QString>& removed,
                                         qsizetype firstRemoved);

// The post that takes the focus once the Delete key has removed what it removes now (the selection,
// else the focused post), as nextAfterRemoving() tells it.
std::optional<QString> nextAfterDeleting(const AppState& state);

}   // namespace KeyboardNavigation

}   // namespace tallowpin

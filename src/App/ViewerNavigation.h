#pragma once

#include "App/ViewerTarget.h"
#include "Models/Bookmark.h"

#include <QList>

#include <optional>

namespace tallowpin {

// How the full-window media viewer moves through the media of the loaded list.
namespace ViewerNavigation {

// One target per media item of each post, in list order; posts without media give none.
QList<ViewerTarget> viewerItems(const QList<Bookmark>& bookmarks);

// The target that opening the viewer on the post's item `mediaIndex` shows: the index is kept within
// the post's media list. Nothing for a post without media.
std::optional<ViewerTarget> openingTarget(const Bookmark& bookmark, int mediaIndex);

// The target `delta` items away from `current` in viewerItems (from the first position of `current`).
// Nothing when `current` is not among them or the step would leave the list: no wrapping.
std::optional<ViewerTarget> stepped(const QList<Bookmark>& bookmarks, const ViewerTarget& current, int delta);

}   // namespace ViewerNavigation

}   // namespace tallowpin

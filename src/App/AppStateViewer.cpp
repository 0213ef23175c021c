/*
 * Opens, steps and closes the media viewer: ViewerNavigation works out a target from the
 * bookmarks, setViewer() stores it, and focus and selection anchor move to the shown post. Saving
 * media is passed on to MediaSave.
 */
#include "App/AppState.h"

#include "App/MediaSave.h"
#include "App/ViewerNavigation.h"

namespace tallowpin {

QList<ViewerTarget> AppState::viewerItems() const
{
    return ViewerNavigation::viewerItems(bookmarks_);
}

void AppState::openViewer(const Bookmark& bookmark, int mediaIndex)
{
    const std::optional<ViewerTarget> target = ViewerNavigation::openingTarget(bookmark, mediaIndex);
    // Without a target the viewer, the focus and the anchor all stay as they were.
    if (!target)
        return;
    setFocusedId(bookmark.id);
    setSelectionAnchorId(bookmark.id);
    setViewer(target);
}

void AppState::viewerStep(int delta)
{
    if (!viewer_)
        return;
    const std::optional<ViewerTarget> next = ViewerNavigation::stepped(bookmarks_, *viewer_, delta);
    if (!next)
        return;
    setViewer(next);
    setFocusedId(next->bookmarkId);
    setSelectionAnchorId(next->bookmarkId);
    // A post with no row in the loaded list asks for no further page.
    if (const qsizetype row = rowOfBookmark(next->bookmarkId); row >= 0) {
        // A copy: asking for the next page may replace the list.
        const Bookmark shown = bookmarks_.at(row);
        loadMoreIfNeeded(shown);
    }
}

QFuture<void> AppState::saveMedia(const MediaItem& item)
{
    return MediaSave::save(*this, postMedia(), item);
}

void AppState::closeViewer()
{
    setViewer(std::nullopt);
}

}   // namespace tallowpin

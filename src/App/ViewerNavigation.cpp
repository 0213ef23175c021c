/*
 * Flattens the media of all posts into one sequence, so that a step past a post's last item lands
 * on the next post with media.
 */
#include "App/ViewerNavigation.h"

#include <algorithm>

namespace tallowpin::ViewerNavigation {

QList<ViewerTarget> viewerItems(const QList<Bookmark>& bookmarks)
{
    QList<ViewerTarget> items;
    for (const Bookmark& bookmark : bookmarks) {
        for (qsizetype i = 0; i < bookmark.media.size(); ++i)
            items.append(ViewerTarget{bookmark.id, int(i)});
    }
    return items;
}

std::optional<ViewerTarget> openingTarget(const Bookmark& bookmark, int mediaIndex)
{
    if (bookmark.media.isEmpty())
        return std::nullopt;
    const int last = int(bookmark.media.size()) - 1;
    // With three items, index 5 opens item 2 and index -1 opens item 0.
    return ViewerTarget{bookmark.id, std::clamp(mediaIndex, 0, last)};
}

std::optional<ViewerTarget> stepped(const QList<Bookmark>& bookmarks, const ViewerTarget& current, int delta)
{
    const QList<ViewerTarget> items = viewerItems(bookmarks);
    const qsizetype position = items.indexOf(current);
    if (position < 0)
        return std::nullopt;
    // Added in 64 bits, so an extreme delta cannot overflow before the range check.
    const qint64 next = qint64(position) + delta;
    if (next < 0 || next >= items.size())
        return std::nullopt;
    return items.at(next);
}

}   // namespace tallowpin::ViewerNavigation

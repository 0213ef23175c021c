/*
 * Checks how the viewer moves through the media of the loaded posts. The posts are flattened into
 * one list of targets, each a post id and a media index, and a step is an offset within that list,
 * so posts without media are passed over.
 */
#include "App/ViewerNavigation.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tallowpin;
using namespace tallowpin::ViewerNavigation;

namespace {

// A count of 0 gives a post without media. Id and index go into each address, so no two items are
// alike.
Bookmark withMedia(const QString& id, int count)
{
    Bookmark b;
    b.id = id;
    for (int i = 0; i < count; ++i) {
        MediaItem m;
        m.type = QStringLiteral("photo");
        m.url = QStringLiteral("https://m.example/%1/%2.jpg").arg(id).arg(i);
        b.media.append(m);
    }
    return b;
}

TEST(ViewerNavigation, ItemsAndSteps)
{
    const QList<Bookmark> loaded = {withMedia("A", 2), withMedia("B", 0), withMedia("C", 1)};
    EXPECT_EQ(viewerItems(loaded), (QList<ViewerTarget>{{"A", 0}, {"A", 1}, {"C", 0}}));

    EXPECT_EQ(stepped(loaded, {"A", 0}, 1), (ViewerTarget{"A", 1}));
    EXPECT_EQ(stepped(loaded, {"A", 1}, 1), (ViewerTarget{"C", 0}));
    EXPECT_EQ(stepped(loaded, {"C", 0}, -1), (ViewerTarget{"A", 1}));
    // No wrapping at either end; a target outside the list goes nowhere.
    EXPECT_EQ(stepped(loaded, {"C", 0}, 1), std::nullopt);
    EXPECT_EQ(stepped(loaded, {"A", 0}, -1), std::nullopt);
    EXPECT_EQ(stepped(loaded, {"B", 0}, 1), std::nullopt);
    // The widest offsets an int can hold are past the end as well and must not come round to a
    // valid position.
    EXPECT_EQ(stepped(loaded, {"A", 0}, INT_MAX), std::nullopt);
    EXPECT_EQ(stepped(loaded, {"C", 0}, INT_MIN), std::nullopt);
}

TEST(ViewerNavigation, OpeningKeepsTheIndexInsideTheMediaList)
{
    // The index is clamped: with two items 5 becomes 1 and -3 becomes 0. Without media there is
    // nothing to clamp to, hence no target.
    EXPECT_EQ(openingTarget(withMedia("A", 2), 5), (ViewerTarget{"A", 1}));
    EXPECT_EQ(openingTarget(withMedia("A", 2), 0), (ViewerTarget{"A", 0}));
    EXPECT_EQ(openingTarget(withMedia("A", 2), -3), (ViewerTarget{"A", 0}));
    EXPECT_EQ(openingTarget(withMedia("B", 0), 0), std::nullopt);
}

}   // namespace

/*
 * Checks the media viewer, which walks through the photos of the loaded posts as one flat list and
 * skips posts without any. Each test loads posts with show(), opens the viewer on one and steps
 * from there; the focus and the selection anchor follow the viewer to another post.
 */
#include "PostOpsFixture.h"

using namespace tallowpin;
using namespace tallowpin::test;

namespace {

class AppStateViewer : public PostOpsFixture {
protected:
    void SetUp() override
    {
        PostOpsFixture::SetUp();
        makeOpsState();
    }

    static Bookmark withPhotos(Bookmark bookmark, int count)
    {
        // Each pass adds one photo to the result of the pass before; a count of 0 returns the post
        // unchanged.
        for (int i = 0; i < count; ++i)
            bookmark = withPhoto(bookmark);
        return bookmark;
    }
};

TEST_F(AppStateViewer, StepsThroughTheMediaOfTheLoadedList)
{
    show({withPhotos(post("A", 1), 2), post("B", 2), withPhotos(post("C", 3), 1)});
    EXPECT_EQ(state->viewerItems(), (QList<ViewerTarget>{{"A", 0}, {"A", 1}, {"C", 0}}));

    // A post without media opens nothing and leaves the focus alone.
    state->openViewer(*loaded("B"), 0);
    EXPECT_EQ(state->viewer(), std::nullopt);
    EXPECT_EQ(state->focusedId(), std::nullopt);

    // "A" has photos 0 and 1, so index 5 is brought down to 1.
    state->openViewer(*loaded("A"), 5);
    EXPECT_EQ(state->viewer(), (ViewerTarget{"A", 1}));
    EXPECT_EQ(state->focusedId(), QStringLiteral("A"));
    EXPECT_EQ(state->selectionAnchorId(), QStringLiteral("A"));

    state->viewerStep(1);
    EXPECT_EQ(state->viewer(), (ViewerTarget{"C", 0}));
    EXPECT_EQ(state->focusedId(), QStringLiteral("C"));
    EXPECT_EQ(state->selectionAnchorId(), QStringLiteral("C"));
    state->viewerStep(1);
    EXPECT_EQ(state->viewer(), (ViewerTarget{"C", 0}));

    state->viewerStep(-1);
    state->viewerStep(-1);
    EXPECT_EQ(state->viewer(), (ViewerTarget{"A", 0}));
    // Steps beyond either end stay where they are; there is no wrapping around.
    state->viewerStep(-1);
    EXPECT_EQ(state->viewer(), (ViewerTarget{"A", 0}));

    state->closeViewer();
    state->viewerStep(1);
    EXPECT_EQ(state->viewer(), std::nullopt);
}

TEST_F(AppStateViewer, SteppingNearTheEndLoadsTheNextPage)
{
    QList<Bookmark> posts;
    for (int i = 0; i < 170; ++i)
        posts.append(withPhoto(post(QStringLiteral("p%1").arg(i), i + 1)));
    show(posts);
    // Of the 170 posts only the first 150 are loaded, so the last 20 rows are 130 to 149.
    ASSERT_EQ(state->bookmarks().size(), AppState::pageSize);

    state->openViewer(state->bookmarks().at(128), 0);
    state->viewerStep(1);        // row 129: not yet among the last 20
    onStore([](Database&) {});   // a page asked for would have been read by now
    QCoreApplication::processEvents();
    EXPECT_EQ(state->bookmarks().size(), AppState::pageSize);

    state->viewerStep(1);   // row 130
    EXPECT_EQ(state->viewer(), (ViewerTarget{"p130", 0}));
    EXPECT_TRUE(waitUntil([&] { return state->bookmarks().size() == 170; }, 20000));
    EXPECT_EQ(state->viewerItems().size(), 170);
}

}   // namespace

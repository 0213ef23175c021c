/*
 * Drives the media viewer as a user would, with keys and clicks, and checks what it shows and what
 * it does to the shared state. makeViewer() puts the viewer in a window that records keys, with a
 * fake player factory and the fixture's loader; open() then sets the target in the state, whose
 * viewerChanged signal shows or hides the viewer. Tests load posts first, then make the viewer,
 * then open an item. The closing tests check the symbol names and the counter and step rules
 * without any viewer.
 */
#include "Views/Components/ThumbnailImage.h"
#include "support/TestImages.h"
#include "Views/IconMap.h"
#include "Views/Viewer/MediaViewer.h"
#include "Views/Viewer/PlayerLayerView.h"
#include "Views/Viewer/PlayerModel.h"
#include "Views/Viewer/VideoControlBar.h"
#include "Views/Components/SymbolButton.h"
#include "Views/Viewer/ViewerDetailsPanel.h"
#include "Views/Viewer/ViewerGeometry.h"
#include "Views/Components/Spinner.h"
#include "ViewerFixture.h"
#include "App/PostActions.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>

namespace tallowpin::test {
namespace {

// Records the keys that reach it: the window around the viewer.
class KeyRecorder : public QWidget {
public:
    // Holds key presses in order of arrival, those the viewer ignored and Qt then passed to its
    // parent.
    QList<int> keys;

protected:
    // The base class is not called, so the event stays accepted and goes no further than this
    // window.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

class MediaViewerTest : public ViewerFixture {
protected:
    // A viewer as the window holds it: a child covering the window, shown while there is a target.
    MediaViewer& makeViewer()
    {
        // The window is the viewer's parent and deletes it, so `viewer` is valid only as long as
        // `window` is. A second call would replace both.
        window = std::make_unique<KeyRecorder>();
        window->resize(1200, 800);
        viewer = new MediaViewer(*state, window.get());
        // The fakes go in before any item is opened, so that the first video already gets a fake
        // player.
        viewer->setPlayerFactory(players.factory());
        viewer->setThumbnailLoader(*loader);
        viewer->setGeometry(0, 0, 1200, 800);
        // A child hidden explicitly stays hidden when its window is shown. Without this,
        // window->show() would bring up the viewer with no target.
        viewer->hide();
        // The viewer is the context object, so the connection ends with it and the lambda cannot
        // run on a deleted viewer.
        QObject::connect(state.get(), &AppState::viewerChanged, viewer,
                         [this] { viewer->setVisible(state->viewer().has_value()); });
        window->show();
        return *viewer;
    }

    void open(const QString& id, int index)
    {
        // The post must have been loaded into the state. An unknown id opens nothing, and the
        // visibility check below then fails unless the viewer was already open.
        for (const Bookmark& bookmark : state->bookmarks()) {
            if (bookmark.id == id)
                state->openViewer(bookmark, index);
        }
        ASSERT_TRUE(viewer->isVisible());
    }

    // Sends a key press to the viewer; whether the viewer kept it.
    bool press(int key)
    {
        // A key the viewer ignores travels on to the window within the same sendEvent call, where
        // KeyRecorder accepts it. Tests that need to know who took a key therefore look at
        // window->keys.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(viewer, &event);
        return event.isAccepted();
    }

    // Declared in the derived fixture, so the window and its viewer are destroyed before the state
    // the viewer refers to, which belongs to the base.
    std::unique_ptr<KeyRecorder> window;
    MediaViewer* viewer = nullptr;
};

TEST_F(MediaViewerTest, StepsThroughEveryItemOfTheLoadedPostsAndStopsAtBothEnds)
{
    // Three photos and one more make the four items that the counter runs through across both
    // posts.
    load({photoPost(QStringLiteral("a"), 1, 3), photoPost(QStringLiteral("b"), 2, 1)});
    makeViewer();
    open(QStringLiteral("a"), 0);

    EXPECT_EQ(viewer->counter()->text(), QStringLiteral("1 / 4"));
    EXPECT_FALSE(viewer->previousArrow()->isEnabled());
    EXPECT_TRUE(viewer->nextArrow()->isEnabled());
    // Left on the first item: nothing moves, yet the key is kept.
    EXPECT_TRUE(press(Qt::Key_Left));
    EXPECT_EQ(state->viewer(), (ViewerTarget{QStringLiteral("a"), 0}));
    EXPECT_TRUE(window->keys.isEmpty());

    // Two steps lead from index 0 to index 2, still within post "a", so the focus does not move
    // yet.
    EXPECT_TRUE(press(Qt::Key_Right));
    EXPECT_TRUE(press(Qt::Key_Right));
    EXPECT_EQ(viewer->counter()->text(), QStringLiteral("3 / 4"));
    EXPECT_EQ(state->focusedId(), QStringLiteral("a"));
    // From the third item of the first post to the second post, which takes the focus.
    QTest::mouseClick(viewer->nextArrow(), Qt::LeftButton);
    EXPECT_EQ(state->viewer(), (ViewerTarget{QStringLiteral("b"), 0}));
    EXPECT_EQ(state->focusedId(), QStringLiteral("b"));
    // The selection anchor moves along with the focus when the viewer crosses into another post.
    EXPECT_EQ(state->selectionAnchorId(), QStringLiteral("b"));
    EXPECT_EQ(viewer->counter()->text(), QStringLiteral("4 / 4"));
    EXPECT_FALSE(viewer->nextArrow()->isEnabled());
    EXPECT_TRUE(press(Qt::Key_Right));
    EXPECT_EQ(state->viewer(), (ViewerTarget{QStringLiteral("b"), 0}));
    // A disabled arrow does not react.
    QTest::mouseClick(viewer->nextArrow(), Qt::LeftButton);
    EXPECT_EQ(state->viewer(), (ViewerTarget{QStringLiteral("b"), 0}));
    EXPECT_TRUE(window->keys.isEmpty());

    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(state->viewer().has_value());
    EXPECT_FALSE(viewer->isVisible());
}

TEST_F(MediaViewerTest, DeletingTheShownPostClosesTheViewer)
{
    load({photoPost(QStringLiteral("a"), 1), photoPost(QStringLiteral("b"), 2)});
    makeViewer();
    open(QStringLiteral("b"), 0);
    // The viewer closes instead of moving to post "a", although that one is still loaded.
    await(state->posts().deleteBookmarks({QStringLiteral("b")}));
    EXPECT_FALSE(state->viewer().has_value());
    EXPECT_FALSE(viewer->isVisible());
}

TEST_F(MediaViewerTest, SpaceReachesTheWindowOnAPhotoAndPlaysOrPausesAVideo)
{
    Bookmark clipPost = post(QStringLiteral("v"), 2);
    clipPost.media.append(clip(QStringLiteral("video"), server.url(QStringLiteral("/v.mp4"))));
    load({photoPost(QStringLiteral("p"), 1), clipPost});
    makeViewer();
    open(QStringLiteral("p"), 0);

    // The viewer has no use for Space on a photo and lets it through, so the window's own handling
    // of the key still works.
    press(Qt::Key_Space);
    EXPECT_EQ(window->keys, QList<int>{Qt::Key_Space});
    EXPECT_EQ(viewer->playerModel(), nullptr);
    EXPECT_EQ(viewer->controlBar(), nullptr);

    press(Qt::Key_Right);
    ASSERT_NE(viewer->playerModel(), nullptr);
    // Exactly one player was made, for the clip's address; the photo before it made none.
    EXPECT_EQ(players.urls, QList<QUrl>{QUrl(server.url(QStringLiteral("/v.mp4")))});
    EXPECT_TRUE(viewer->playerModel()->isPlaying());
    EXPECT_FALSE(viewer->playerModel()->loops());
    EXPECT_NE(viewer->controlBar(), nullptr);
    EXPECT_NE(viewer->playerView(), nullptr);
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_FALSE(viewer->playerModel()->isPlaying());
    // Still the one Space from the photo: with a video shown, the viewer keeps the key.
    EXPECT_EQ(window->keys.size(), 1);
    // A click on the picture plays again; the viewer stays open.
    QTest::mouseClick(viewer->mediaSurface(), Qt::LeftButton);
    EXPECT_TRUE(viewer->playerModel()->isPlaying());
    EXPECT_TRUE(state->viewer().has_value());
}

TEST_F(MediaViewerTest, AClickOnThePhotoDoesNothingAClickBesideItCloses)
{
    load({photoPost(QStringLiteral("p"), 1)});
    makeViewer();
    open(QStringLiteral("p"), 0);
    // The surface spans the whole media area, not just the photo fitted into it, so its corner at
    // (2, 2) is beside the picture but still does not close the viewer.
    QWidget* surface = viewer->mediaSurface();
    ASSERT_TRUE(surface->isVisible());
    // On the photo, and beside the fitted photo but inside the media area.
    QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(state->viewer().has_value());

    // On an empty part of the top bar, between the counter and the buttons.
    QTest::mouseClick(viewer->stage(), Qt::LeftButton, {}, QPoint(400, 20));
    EXPECT_FALSE(state->viewer().has_value());

    open(QStringLiteral("p"), 0);
    // In the margin beside the media area.
    QTest::mouseClick(viewer->stage(), Qt::LeftButton, {}, QPoint(30, 300));
    EXPECT_FALSE(state->viewer().has_value());
}

TEST_F(MediaViewerTest, PhotosAreLaidOutAtTheirStoredRatio)
{
    Bookmark bookmark = post(QStringLiteral("p"), 1);
    bookmark.media.append(photo(QStringLiteral("/wide"), 1200, 600));
    // A missing width or a zero size gives no usable ratio, and the layout falls back to 4:3. The
    // first photo has 1200 / 600 = 2.
    bookmark.media.append(photo(QStringLiteral("/unknown"), std::nullopt, 600));
    bookmark.media.append(photo(QStringLiteral("/zero"), 0, 0));
    load({bookmark});
    makeViewer();
    open(QStringLiteral("p"), 0);
    for (double expected : {2.0, 4.0 / 3.0, 4.0 / 3.0}) {
        SCOPED_TRACE(expected);
        const QRect frame = viewer->photo()->geometry();
        // The tolerance allows for the frame being rounded to whole pixels.
        EXPECT_NEAR(double(frame.width()) / frame.height(), expected, 0.02);
        // Inside the media area, which keeps 56 points on each side.
        EXPECT_GE(viewer->mediaSurface()->x(), 56);
        // Moves on to the photo for the next expected ratio. After the third there is nothing
        // further, and the key has no effect.
        press(Qt::Key_Right);
    }
}

// A photo whose post stored no size is drawn at the decoded picture's ratio, not stretched to 4:3.
TEST_F(MediaViewerTest, APhotoWithoutAStoredSizeTakesItsDecodedRatio)
{
    // All three addresses serve the same picture, so the test does not depend on which size the
    // viewer asks for. At 300 by 100 its ratio is 3, well away from the 4:3 fallback.
    for (const QString& path :
         {QStringLiteral("/unsized"), QStringLiteral("/unsized?name=large"), QStringLiteral("/unsized?name=orig")})
        server.setBody(path, jpegBytes(300, 100));
    Bookmark bookmark = post(QStringLiteral("p"), 1);
    bookmark.media.append(photo(QStringLiteral("/unsized"), std::nullopt, std::nullopt));
    load({bookmark});
    makeViewer();
    open(QStringLiteral("p"), 0);
    ThumbnailImage* shown = viewer->photo();
    ASSERT_NE(shown, nullptr);
    // Loading and decoding take time, so the test waits for the image, up to five seconds. The
    // event round after it lets a pending layout run before the geometry is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->image().isNull(); }, 5000));
    QCoreApplication::processEvents();
    const QRect frame = shown->geometry();
    EXPECT_NEAR(double(frame.width()) / frame.height(), 3.0, 0.03);
    // Painted at its ratio: the left half red, the right half blue, and no stretched band of either
    // reaching the other side.
    const QImage picture = shown->grab().toImage();
    // Samples the middle row at a quarter and at three quarters of the width, well inside each
    // half. The limit of 180 instead of 255 leaves room for JPEG loss.
    const int y = picture.height() / 2;
    EXPECT_GT(picture.pixelColor(picture.width() / 4, y).red(), 180);
    EXPECT_GT(picture.pixelColor(picture.width() * 3 / 4, y).blue(), 180);
}

TEST_F(MediaViewerTest, TheDetailsPanelComesBackWhenTheViewerOpensAgain)
{
    load({photoPost(QStringLiteral("p"), 1)});
    makeViewer();
    open(QStringLiteral("p"), 0);
    ASSERT_NE(viewer->detailsPanel(), nullptr);
    EXPECT_EQ(viewer->detailsPanel()->width(), 320);
    // The panel takes its width from the stage, leaving 880 points, and gives it back once it is
    // closed.
    EXPECT_EQ(viewer->stage()->width(), 1200 - 320);

    QTest::mouseClick(viewer->detailsButton(), Qt::LeftButton);
    EXPECT_FALSE(viewer->showDetails());
    EXPECT_EQ(viewer->detailsPanel(), nullptr);
    EXPECT_EQ(viewer->stage()->width(), 1200);

    QTest::mouseClick(viewer->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(state->viewer().has_value());
    // Hiding the panel lasts only until the viewer closes; opening it again starts with the panel
    // shown.
    open(QStringLiteral("p"), 0);
    EXPECT_TRUE(viewer->showDetails());
    EXPECT_NE(viewer->detailsPanel(), nullptr);
}

TEST_F(MediaViewerTest, EachItemGetsAFreshPlayerAndTheOldOneIsTornDownFirst)
{
    Bookmark bookmark = post(QStringLiteral("v"), 1);
    bookmark.media.append(clip(QStringLiteral("animated_gif"), server.url(QStringLiteral("/a.mp4"))));
    bookmark.media.append(clip(QStringLiteral("video"), server.url(QStringLiteral("/b.mp4"))));
    bookmark.media.append(photo(QStringLiteral("/c")));
    load({bookmark});
    makeViewer();
    open(QStringLiteral("v"), 0);
    ASSERT_NE(viewer->playerModel(), nullptr);
    EXPECT_TRUE(viewer->playerModel()->loops());
    // A QPointer turns null when its object is deleted, which lets the test see the release
    // without owning the player.
    QPointer<FakePlayerBackend> first = players.last;

    press(Qt::Key_Right);
    // No event loop runs between the key press and this check, so the old player has to be deleted
    // at once; a deferred delete would still be pending here.
    EXPECT_TRUE(first.isNull());   // paused, unhooked and released
    ASSERT_NE(viewer->playerModel(), nullptr);
    EXPECT_FALSE(viewer->playerModel()->loops());
    QPointer<FakePlayerBackend> second = players.last;

    press(Qt::Key_Right);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(viewer->playerModel(), nullptr);
    EXPECT_EQ(viewer->controlBar(), nullptr);
    // One player for each of the two clips, none for the photo.
    EXPECT_EQ(players.urls.size(), 2);

    // Closing drops the player too.
    press(Qt::Key_Left);
    ASSERT_NE(viewer->playerModel(), nullptr);
    // Going back to a clip makes a new player, since the earlier one for it is already gone.
    QPointer<FakePlayerBackend> third = players.last;
    press(Qt::Key_Escape);
    EXPECT_TRUE(third.isNull());
    EXPECT_EQ(viewer->playerModel(), nullptr);
}

TEST_F(MediaViewerTest, AVideoAddressThatIsNotHttpShowsTheSpinnerWithoutAPlayer)
{
    Bookmark bookmark = post(QStringLiteral("v"), 1);
    // A file address, text that is no address and an empty string are all refused in the same way.
    for (const QString& address : {QStringLiteral("file:///etc/passwd"), QStringLiteral("not a url"), QString()})
        bookmark.media.append(clip(QStringLiteral("video"), address));
    load({bookmark});
    makeViewer();
    open(QStringLiteral("v"), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(viewer->playerModel(), nullptr);
        EXPECT_EQ(viewer->controlBar(), nullptr);
        ASSERT_NE(viewer->spinner(), nullptr);
        EXPECT_TRUE(viewer->spinner()->isVisible());
        press(Qt::Key_Space);
        // The count grows by one a round, for Space alone. The Right presses between rounds stay
        // with the viewer, or the second round would find 3 keys instead of 2.
        EXPECT_EQ(window->keys.size(), i + 1);   // passed on to the window
        press(Qt::Key_Right);
    }
    EXPECT_TRUE(players.urls.isEmpty());
}

TEST_F(MediaViewerTest, APostThatLeavesTheListTakesItsButtonsAndPanelAlong)
{
    load({photoPost(QStringLiteral("p"), 1)});
    makeViewer();
    open(QStringLiteral("p"), 0);
    EXPECT_TRUE(viewer->saveButton()->isVisible());
    EXPECT_TRUE(viewer->openButton()->isVisible());
    // Emptying the list does not close the viewer, unlike deleting the post. The target stays but
    // no longer matches a post, so what depends on the post disappears.
    state->setBookmarks({});
    EXPECT_FALSE(viewer->saveButton()->isVisible());
    EXPECT_FALSE(viewer->openButton()->isVisible());
    EXPECT_EQ(viewer->detailsPanel(), nullptr);
    EXPECT_FALSE(viewer->counter()->isVisible());
    // A target that is not in the list has no neighbours to step to.
    EXPECT_FALSE(viewer->previousArrow()->isEnabled());
    EXPECT_FALSE(viewer->nextArrow()->isEnabled());
    EXPECT_TRUE(viewer->detailsButton()->isVisible());
    // The close button has to stay, so that the viewer can still be left with the mouse.
    EXPECT_TRUE(viewer->closeButton()->isVisible());
}

TEST_F(MediaViewerTest, TheOpenButtonOpensThePostsPage)
{
    load({photoPost(QStringLiteral("p"), 1)});
    makeViewer();
    open(QStringLiteral("p"), 0);
    QTest::mouseClick(viewer->openButton(), Qt::LeftButton);
    // The address ends in the post's id. The platform object only records it, so the test can
    // compare it.
    EXPECT_EQ(platform.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://x.com/someone/status/p"))});
}

TEST(ViewerSymbols, EverySymbolTheViewerDrawsHasAGlyph)
{
    // This list is kept by hand: a symbol newly drawn by the viewer has to be added here to be
    // checked.
    for (const char* symbol : {"square.and.arrow.down",
                               "arrow.up.right",
                               "sidebar.trailing",
                               "xmark",
                               "chevron.left",
                               "chevron.right",
                               "play.fill",
                               "pause.fill",
                               "speaker.slash.fill",
                               "speaker.wave.1.fill",
                               "speaker.wave.2.fill",
                               "translate",
                               "doc.on.doc",
                               "chevron.up.chevron.down",
                               "hand.point.up.left.fill",
                               "sparkles",
                               "eye",
                               "heart",
                               "arrow.2.squarepath",
                               "bubble.right",
                               "exclamationmark.triangle"}) {
        // Names the symbol in a failure message, as the check itself would only report false.
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(IconMap::isKnown(QString::fromLatin1(symbol)));
    }
}

TEST(ViewerGeometryRules, CounterAndSteps)
{
    const QList<ViewerTarget> items{{QStringLiteral("a"), 0}, {QStringLiteral("a"), 1}, {QStringLiteral("b"), 0}};
    // Positions count from 1 across all posts: the second photo of "a" is at index 1 and shows as
    // 2. A target that is absent or not in the list gives an empty text.
    EXPECT_EQ(ViewerGeometry::counterText(items, ViewerTarget{QStringLiteral("a"), 1}), QStringLiteral("2 / 3"));
    EXPECT_EQ(ViewerGeometry::counterText(items, ViewerTarget{QStringLiteral("c"), 0}), QString());
    EXPECT_EQ(ViewerGeometry::counterText(items, std::nullopt), QString());
    EXPECT_FALSE(ViewerGeometry::canStep(items, ViewerTarget{QStringLiteral("a"), 0}, -1));
    EXPECT_TRUE(ViewerGeometry::canStep(items, ViewerTarget{QStringLiteral("a"), 0}, 1));
    EXPECT_FALSE(ViewerGeometry::canStep(items, ViewerTarget{QStringLiteral("b"), 0}, 1));
    // An unknown target cannot step even though the list has items, so it is not treated as
    // standing before the first one.
    EXPECT_FALSE(ViewerGeometry::canStep(items, ViewerTarget{QStringLiteral("c"), 0}, 1));
    // No grouping in large counts.
    QList<ViewerTarget> many;
    // Each id is different, so the last target is found only at index 1499.
    for (int i = 0; i < 1500; ++i)
        many.append({QString::number(i), 0});
    // A number formatted for the locale could read "1,500" here.
    EXPECT_EQ(ViewerGeometry::counterText(many, many.last()), QStringLiteral("1500 / 1500"));
}

}   // namespace
}   // namespace tallowpin::test

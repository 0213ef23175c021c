/*
 * Drives a real viewer widget with key presses and reads the outcome from the shared state: the
 * test opens a target there, the viewer gets the keys, and the state's viewer target shows each
 * step and the close.
 */
#include "MainWindowFixture.h"

#include "Views/Viewer/MediaViewer.h"

#include <QVBoxLayout>

namespace tallowpin {
namespace {

using test::post;
using test::waitUntil;

// What the main window relies on of the viewer it hosts: it takes the keyboard when shown and answers
// Escape, Left and Right itself.
class HostsTest : public test::MainWindowFixture {
protected:
    // Takes its bookmark by value, so the photos are appended to a copy; id "a" gets a-0.jpg and
    // a-1.jpg, on loopback addresses only.
    static Bookmark twoPhotos(Bookmark bookmark)
    {
        for (int i = 0; i < 2; ++i) {
            MediaItem photo;
            photo.type = QStringLiteral("photo");
            photo.url = QStringLiteral("http://127.0.0.1:9/%1-%2.jpg").arg(bookmark.id).arg(i);
            bookmark.media.append(photo);
        }
        return bookmark;
    }
};

TEST_F(HostsTest, TheViewerTakesTheFocusAndStepsAndClosesByItsKeys)
{
    makeStateWithStore();
    const Bookmark a = twoPhotos(post(QStringLiteral("a"), 1));
    const Bookmark b = twoPhotos(post(QStringLiteral("b"), 2));
    state->setBookmarks({a, b});
    state->openViewer(a, 0);

    QWidget top;
    top.resize(800, 600);
    auto* viewer = new MediaViewer(*state, &top);
    viewer->setGeometry(top.rect());
    // An explicit hide keeps the child from appearing along with its parent, so the later show()
    // happens in an already active window, which keyboard focus needs.
    viewer->hide();
    top.show();
    QApplication::setActiveWindow(&top);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
    viewer->show();
    EXPECT_TRUE(waitUntil([&] { return viewer->hasFocus(); }, 2000));

    QTest::keyClick(viewer, Qt::Key_Right);
    ASSERT_TRUE(state->viewer());
    EXPECT_EQ(*state->viewer(), (ViewerTarget{QStringLiteral("a"), 1}));
    // Index 1 is the last photo of "a", so Right crosses to "b" at 0, and Left returns to the last
    // photo of "a", not its first.
    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(*state->viewer(), (ViewerTarget{QStringLiteral("b"), 0}));
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_EQ(*state->viewer(), (ViewerTarget{QStringLiteral("a"), 1}));

    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !state->viewer(); }, 2000));
}

}   // namespace
}   // namespace tallowpin

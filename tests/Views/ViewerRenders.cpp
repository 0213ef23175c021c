/*
 * Opens the media viewer on prepared posts and captures it as pictures, checking that the viewer
 * appears and that a picture comes out; how it looks is left to whoever opens the files. The
 * viewer's visibility is tied to the state, so a test loads posts, opens one through the state,
 * waits and captures. Where a test uses fake players, it hands over their factory before the
 * viewer opens.
 */
#include "Desktop/QtPlayerBackend.h"
#include "Views/Viewer/MediaViewer.h"
#include "Views/Viewer/PlayerModel.h"
#include "Views/Viewer/ViewerDetailsPanel.h"
#include "ViewerFixture.h"
#include "support/TestImages.h"
#include "support/TestVideos.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

namespace tallowpin::test {
namespace {

// Draws the viewer as a person sees it, for review: a photo with the details panel, and a video with
// its control bar. The pictures are written only when TALLOWPIN_RENDER_DIR names a folder; without a
// window system (offscreen) the video shows its unavailable notice.
class ViewerRender : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        viewer = std::make_unique<MediaViewer>(*state);
        viewer->setThumbnailLoader(*loader);
        viewer->resize(1280, 800);
        // Nothing else here shows the viewer, so its visibility follows the state's. The viewer is
        // also the connection's context object, which ends the connection when the viewer is
        // destroyed and keeps the lambda from using it afterwards.
        QObject::connect(state.get(), &AppState::viewerChanged, viewer.get(),
                         [this] { viewer->setVisible(state->viewer().has_value()); });
    }
    void TearDown() override
    {
        // The viewer was built on the state, which the fixture's destructor resets later, so it
        // has to go first.
        viewer.reset();
        ViewerFixture::TearDown();
    }

    void open(const Bookmark& bookmark, int index)
    {
        state->openViewer(bookmark, index);
        // Needs the state's signal to be handled before openViewer returns, as a direct connection
        // on one thread does.
        ASSERT_TRUE(viewer->isVisible());
    }

    // Waits for images (and a video's first frames), then keeps the picture.
    void snap(const QString& name, int waitMs)
    {
        QTest::qWait(waitMs);
        QImage picture;
        // Under a window system the screen holds the video's own surface; elsewhere the widgets do.
        if (QGuiApplication::platformName() == QLatin1String("xcb") && viewer->windowHandle()) {
            picture = viewer->windowHandle()->screen()->grabWindow(viewer->winId()).toImage();
        } else {
            picture = viewer->grab().toImage();
        }
        ASSERT_FALSE(picture.isNull());
        // Without the variable a picture is still taken and checked, just not kept. The folder has
        // to exist already, since saving an image creates none.
        const QByteArray dir = qgetenv("TALLOWPIN_RENDER_DIR");
        if (!dir.isEmpty()) {
            EXPECT_TRUE(picture.save(QDir(QString::fromLocal8Bit(dir)).filePath(name)));
        }
    }

    Bookmark richPost()
    {
        Bookmark bookmark = post(QStringLiteral("r1"), 1);
        bookmark.text = QStringLiteral("Morning light on the harbour. Shot on film, scanned at home — the grain is "
                                       "real. <b>not bold</b>");
        bookmark.author.name = QStringLiteral("Mara Quint");
        bookmark.author.handle = QStringLiteral("maraq");
        bookmark.tags = {QStringLiteral("photography"), QStringLiteral("film"), QStringLiteral("harbour")};
        bookmark.visionLabels = {QStringLiteral("boat"), QStringLiteral("water")};
        bookmark.summary = QStringLiteral("A film photograph of a harbour at sunrise, with notes on scanning.");
        // The 320 letters make eight runs of 40, each replaced by a phrase of 19 characters: 152
        // in all, short of the 260 beyond which the panel offers to show more.
        bookmark.ocrText =
            QString(320, QLatin1Char('x'))
                .replace(QRegularExpression(QStringLiteral("x{40}")), QStringLiteral("TEXT IN IMAGE LINE "));
        bookmark.note = QStringLiteral("Look into this scanner");
        bookmark.likes = 1520;
        bookmark.reposts = 87;
        bookmark.replies = 12;
        bookmark.views = 48000;
        bookmark.status = EnrichmentStatus::done;
        bookmark.createdAt = QDateTime::currentDateTimeUtc().addDays(-3);
        const QString image = folder.filePath(QStringLiteral("harbour.jpg"));
        writeFile(image, jpegBytes(1200, 800, QColor(0xE0, 0x8A, 0x3C), QColor(0x2B, 0x4C, 0x7E)));
        MediaItem item = photo(QStringLiteral("/harbour"), 1200, 800);
        item.localPath = image;
        bookmark.media = {item, photo(QStringLiteral("/second"), 800, 800)};
        return bookmark;
    }

    std::unique_ptr<MediaViewer> viewer;
};

TEST_F(ViewerRender, PhotoWithDetails)
{
    const Bookmark bookmark = richPost();
    load({bookmark, photoPost(QStringLiteral("r2"), 2, 2)});
    viewer->setPlayerFactory(players.factory());
    // Opens the loaded row rather than the value built above. r1 is a minute newer than r2 and is
    // expected first in the list.
    open(state->bookmarks().first(), 0);
    snap(QStringLiteral("viewer-photo.png"), 600);
    viewer->toggleDetails();
    snap(QStringLiteral("viewer-photo-no-details.png"), 100);
}

TEST_F(ViewerRender, VideoWithControlBar)
{
    const QByteArray bytes = videoClip(QSize(640, 360), 6);
    // Without clip bytes there is nothing to serve, so no response is set for the address; the
    // viewer is opened and captured all the same.
    if (!bytes.isEmpty()) {
        TestHttpServer::Response response;
        response.body = bytes;
        response.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("video/mp4")});
        server.setResponse(QStringLiteral("/clip.mp4"), response);
    }
    Bookmark bookmark = post(QStringLiteral("v1"), 1);
    bookmark.text = QStringLiteral("A short clip");
    bookmark.media = {clip(QStringLiteral("video"), server.url(QStringLiteral("/clip.mp4")))};
    load({bookmark});
    // No fake player factory is set here, unlike in the other two tests, so the viewer uses the
    // player it makes by itself.
    open(state->bookmarks().first(), 0);
    ASSERT_NE(viewer->playerModel(), nullptr);
    snap(QStringLiteral("viewer-video.png"), 2500);
}

TEST_F(ViewerRender, DetailsInOtherStates)
{
    // A translated video post filed by hand, with a transcript, still being analysed.
    Bookmark translated = post(QStringLiteral("d1"), 1);
    translated.text = QStringLiteral("Le port au petit matin, tourné sur pellicule.");
    translated.lang = QStringLiteral("fr");
    translated.translatedText = QStringLiteral("The harbour early in the morning, shot on film.");
    // The same language as the target set further down, so the stored text counts as the current
    // translation.
    translated.translatedLang = QStringLiteral("tr");
    translated.author.name = QStringLiteral("Inès Varda");
    translated.author.handle = QStringLiteral("ines");
    translated.categoryId = QStringLiteral("art");
    translated.categorySource = QStringLiteral("manual");
    translated.transcript = QStringLiteral("Good morning from the harbour. The boats are coming in.");
    translated.status = EnrichmentStatus::processing;
    translated.likes = 42;
    translated.media = {clip(QStringLiteral("video"), std::nullopt)};
    // A post with no text left, no name, no views and no date, opened past its media.
    Bookmark bare = photoPost(QStringLiteral("d2"), 2);
    bare.text = QStringLiteral("https://t.co/abc");
    bare.author.name.clear();
    bare.author.handle.clear();
    bare.views.reset();
    bare.createdAt.reset();
    bare.status = EnrichmentStatus::failed;
    state->setTranslateEnabled(true);
    state->setTranslateTarget(QStringLiteral("tr"));
    tree({make(QStringLiteral("art"), 0)});
    load({translated, bare});
    viewer->setPlayerFactory(players.factory());
    open(state->bookmarks().at(0), 0);
    snap(QStringLiteral("viewer-details-translated.png"), 400);
    // Closing hides the viewer through the state, so the check in the next open sees it shown
    // anew.
    state->closeViewer();
    // The post has a single photo, so index 5 lies well past its end.
    open(state->bookmarks().at(1), 5);
    snap(QStringLiteral("viewer-details-bare.png"), 300);
}

}   // namespace
}   // namespace tallowpin::test

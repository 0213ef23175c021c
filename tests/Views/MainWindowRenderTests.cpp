#include "MainWindowFixture.h"

#include "Media/ThumbnailLoader.h"
#include "ScreenshotLibrary.h"
#include "support/TestImages.h"
#include "Views/Library/GalleryView.h"
#include "Views/Onboarding/LibraryErrorView.h"
#include "Views/Theme.h"

#include <QDir>
#include <QImage>
#include <QStackedWidget>

#include <cmath>

namespace tallowpin {
namespace {

using test::waitUntil;

// The window rendered offscreen from the review library, probed where a fault would show: the
// background of each appearance, the sidebar's exact width with its divider, and the accent edge of
// a selected card. With TALLOWPIN_RENDER_DIR set, the renders are kept there for a person to look at.
class MainWindowRenderTest : public test::MainWindowFixture {
protected:
    QImage render(bool dark)
    {
        const QString data = folder.filePath(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        library = screenshots::writeScreenshotLibrary(data);
        if (dark)
            QApplication::setPalette(AppearancePalette::dark());
        window.reset();
        state.reset();
        makeState(fastTimings(), keptLocal(data));
        makeWindow();
        QSignalSpy reloaded(state.get(), &AppState::reloaded);
        window->show();
        EXPECT_TRUE(waitUntil([&] { return reloaded.count() > 0; }, 20000));
        state->setSelectedIds({library.postIds.first()});
        QApplication::processEvents();
        EXPECT_TRUE(waitUntil([&] { return state->processServices().thumbnails->pendingCount() == 0; }, 10000));
        QApplication::processEvents();
        QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.setDevicePixelRatio(1);
        if (const QString keep = qEnvironmentVariable("TALLOWPIN_RENDER_DIR"); !keep.isEmpty())
            image.save(
                QDir(keep).filePath(dark ? QStringLiteral("window-dark.png") : QStringLiteral("window-light.png")));
        return image;
    }

    // A point of the central widget in the window's picture.
    QPoint inPicture(QPoint contentPoint) const { return window->centralWidget()->mapTo(window.get(), contentPoint); }

    static int distance(QColor a, QColor b)
    {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    }

    // `over` drawn on `under`, as the divider's translucent colour lands on the background.
    static QColor composed(QColor over, QColor under)
    {
        const double a = over.alphaF();
        return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                                over.blueF() * a + under.blueF() * (1 - a));
    }

    screenshots::ScreenshotLibrary library;
};

TEST_F(MainWindowRenderTest, BackgroundSidebarDividerAndSelectedEdgeInBothAppearances)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QImage image = render(dark);
        ASSERT_FALSE(image.isNull());
        const QColor background = Theme::background().resolve(dark);
        const QColor divider = composed(Theme::border().resolve(dark), background);
        const int y = window->centralWidget()->height() / 2;

        // The gallery's side padding shows the window background.
        const QColor padding = image.pixelColor(inPicture(QPoint(231 + 6, y)));
        EXPECT_LE(distance(padding, background), 6) << padding.name().toStdString();

        // The sidebar is exactly 230 wide: its divider sits in the 231st column and nowhere beside it.
        EXPECT_LE(distance(image.pixelColor(inPicture(QPoint(230, y))), divider), 6);
        EXPECT_GT(distance(image.pixelColor(inPicture(QPoint(229, y))), divider), 0);
        EXPECT_GT(distance(image.pixelColor(inPicture(QPoint(231, y))), divider), 0);
        EXPECT_LE(distance(image.pixelColor(inPicture(QPoint(231, y))), background), 6);

        // The selected card (the newest post) carries the accent on its edge; the text-only card
        // beside it (third newest) does not.
        GalleryView* gallery = window->galleryView();
        ASSERT_EQ(window->listArea()->currentWidget(), gallery);
        const auto edgeNearest = [&](int row) {
            const QRect card = gallery->visualRect(gallery->model()->index(row, 0));
            const QPoint left = gallery->viewport()->mapTo(window.get(), QPoint(card.left(), card.center().y()));
            int best = 1 << 30;
            for (int dx = -1; dx <= 2; ++dx)
                best = std::min(best, distance(image.pixelColor(left + QPoint(dx, 0)), Theme::accent().resolve(dark)));
            return best;
        };
        EXPECT_LE(edgeNearest(0), 60);
        EXPECT_GT(edgeNearest(2), 150);
    }
}

TEST_F(MainWindowRenderTest, ALibraryThatCannotOpenShowsItsErrorInBothAppearances)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        window.reset();
        state.reset();
        QApplication::setPalette(dark ? AppearancePalette::dark() : AppearancePalette::light());
        const QString data = folder.filePath(dark ? QStringLiteral("broken-dark") : QStringLiteral("broken-light"));
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(test::writeFile(data + QStringLiteral("/tallowpin.sqlite"), QByteArray(8192, 'x')));
        makeState(fastTimings(), keptLocal(data));
        makeWindow();
        window->show();
        QApplication::processEvents();
        ASSERT_EQ(window->listArea()->currentWidget(), window->libraryErrorView());
        QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        image.setDevicePixelRatio(1);
        if (const QString keep = qEnvironmentVariable("TALLOWPIN_RENDER_DIR"); !keep.isEmpty())
            image.save(QDir(keep).filePath(dark ? QStringLiteral("library-error-dark.png")
                                                : QStringLiteral("library-error-light.png")));

        // The error sits on the window background, its title in the primary text colour.
        const QWidget* view = window->libraryErrorView();
        const QPoint corner = view->mapTo(window.get(), QPoint(4, 4));
        EXPECT_LT(distance(image.pixelColor(corner), Theme::background().resolve(dark)), 12);
        const QColor primary = Theme::textPrimary().resolve(dark);
        int near = 0;
        const QRect middle(view->mapTo(window.get(), QPoint(view->width() / 4, view->height() / 4)),
                           QSize(view->width() / 2, view->height() / 2));
        for (int y = middle.top(); y < middle.bottom(); y += 1)
            for (int x = middle.left(); x < middle.right(); x += 2)
                near += distance(image.pixelColor(x, y), primary) < 60 ? 1 : 0;
        EXPECT_GT(near, 40) << "the title and the path are drawn in the primary text colour";
    }
}

}   // namespace
}   // namespace tallowpin

/*
 * Draws widgets offscreen and judges the colours of the resulting pixels in both appearances. One
 * test types into single inputs inside a bare host and measures the lightness of their ink. The
 * other opens the main window on a library written for the purpose, then moves it through
 * selections, the list, the viewer and the sheets by changing the shared state. After each such
 * change settle() must run before a probe is built, so that what is measured belongs to that
 * scene. The helpers that add areas turn rows and cards into fixed rectangles for the probe.
 */
#include "ContrastProbe.h"
#include "MainWindowFixture.h"
#include "ScreenshotLibrary.h"
#include "SidebarViewsFixture.h"

#include "Media/ThumbnailLoader.h"
#include "Views/Library/BookmarkListModel.h"
#include "Views/Library/BookmarkListView.h"
#include "Views/Library/GalleryView.h"
#include "Views/Sidebar/Sidebar.h"
#include "Views/Sidebar/SidebarRow.h"
#include "Views/Viewer/MediaViewer.h"

#include "Views/Boards/NewBoardSheet.h"
#include "Views/Categories/CategoryDraftRow.h"
#include "Views/Header/SearchField.h"
#include "Views/Details/InspectorWidgets.h"
#include "Views/Details/NoteEditor.h"
#include "Views/Viewer/ViewerDetailsPanel.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>

namespace tallowpin {
namespace {

// The ink of typed text: of the field's pixels, the one farthest from its most common colour (the
// field's own background).
QColor typedInk(QWidget& field)
{
    // RGB32 makes each pixel opaque, so equal colours share one key in the count and alpha cannot
    // split them.
    const QImage image = field.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // Starting the best count at -1 lets the first entry win whatever its count. An image without
    // pixels leaves the count empty, and the function then returns black.
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    const QColor base(background);
    QColor ink = base;
    // The distance is the sum of the three channel differences. On a white field a solid stroke of
    // (30, 30, 30) scores 675 and a blended edge pixel of (140, 140, 140) scores 345, so the
    // stroke's core is taken and not its soft rim. A field of one flat colour returns that colour,
    // at distance 0.
    int farthest = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor c(it.key());
        const int d =
            std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) + std::abs(c.blue() - base.blue());
        if (d > farthest) {
            farthest = d;
            ink = c;
        }
    }
    return ink;
}

class TextInputColoursTest : public test::SidebarViewsFixture {};

// Text typed into every text input reads in the appearance it is drawn in: dark ink on light fields,
// light ink on dark ones, whether the field was made before or after the appearance changed; the media
// viewer's panel is dark in both appearances, so its note is light in both.
TEST_F(TextInputColoursTest, TypedTextFollowsTheAppearance)
{
    // One state serves all 24 renders: six fields, two appearances, and two moments of making the
    // field.
    AppStateRoot& s = makeState();
    using Make = std::function<QWidget*(QWidget & host)>;
    // The two input classes take text through different setters. A null field fails both casts and
    // comes back as null, which the assertion after the make call reports. The wide capitals leave
    // plenty of pixels in full ink.
    const auto typeInto = [](QWidget* field) {
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->setText(QStringLiteral("MMMM WWWW"));
        else if (auto* text = qobject_cast<QPlainTextEdit*>(field))
            text->setPlainText(QStringLiteral("MMMM WWWW"));
        return field;
    };
    // Each maker creates its widget as a child of the host and returns the inner input. The host
    // therefore owns everything made here and deletes it at the end of the round.
    const struct {
        const char* label;
        Make make;
        // True for a field on a surface that stays dark, which then must show light ink in the
        // light appearance too.
        bool alwaysDark;
    } fields[] = {
        {"search",
         [&](QWidget& host) {
             auto* search = new SearchField(s, &host);
             // The host has no layout to size its children, so the search field gets its width
             // here.
             search->resize(380, search->sizeHint().height());
             return typeInto(search->findChild<QLineEdit*>(QStringLiteral("searchText")));
         },
         false},
        {"inspector note", [&](QWidget& host) { return typeInto(new NoteEditor(&host)); }, false},
        {"category name", [&](QWidget& host) { return typeInto((new CategoryDraftRow(&host))->field()); }, false},
        {"board name", [&](QWidget& host) { return typeInto((new NewBoardSheet(s, &host))->nameField()); }, false},
        {"board prompt", [&](QWidget& host) { return typeInto((new NewBoardSheet(s, &host))->promptField()); }, false},
        {"viewer note", [&](QWidget& host) { return typeInto((new ViewerDetailsPanel(s, &host))->noteEditor()); },
         true},
    };
    for (const auto& f : fields) {
        for (const bool dark : {false, true}) {
            for (const bool madeBefore : {false, true}) {
                SCOPED_TRACE(std::string(f.label) + (dark ? " dark" : " light") + (madeBefore ? ", made before" : ""));
                // Made in the other appearance and switched (as at a fresh start), or made in this one.
                if (madeBefore == dark)
                    useLight();
                else
                    useDark();
                QWidget host;
                host.resize(420, 400);
                QWidget* field = f.make(host);
                ASSERT_NE(field, nullptr);
                // Shown before the final appearance is set, so a field made earlier is already
                // visible when the palette changes under it.
                host.show();
                if (dark)
                    useDark();
                else
                    useLight();
                // The first round handles the switch and the showing, the second the effects of
                // taking focus. The grab must come after both.
                QApplication::processEvents();
                field->setFocus();
                QApplication::processEvents();
                const QColor ink = typedInk(*field);
                // Lightness runs from 0 to 255, and the band from 90 to 170 fails in either case.
                // Ink that kept its dark colour on a dark field fails the upper bound.
                if (dark || f.alwaysDark)
                    EXPECT_GT(ink.lightness(), 170) << ink.name().toStdString();
                else
                    EXPECT_LT(ink.lightness(), 90) << ink.name().toStdString();
            }
        }
    }
}

// Every part of the main window, drawn offscreen from the review library in each appearance: the
// sidebar, the header, the gallery's cards, the inspector, the bulk bar, the list's rows, the media
// viewer's panel (dark in both appearances) with its category menu, and the sheets.
class ContrastTest : public test::MainWindowFixture {
protected:
    // Starts over with a new library, state and window for one appearance. A failed assertion in
    // here ends only this function, so the caller has to look for it before going on.
    void open(bool dark)
    {
        // Each appearance gets its own folder, so the second pass does not work on data the first
        // one has used.
        const QString data = folder.filePath(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        library = screenshots::writeScreenshotLibrary(data);
        // The palette is in place before the window is built. The old window is dropped before the
        // old state, since it was built on top of it.
        QApplication::setPalette(dark ? AppearancePalette::dark() : AppearancePalette::light());
        window.reset();
        state.reset();
        makeState(fastTimings(), keptLocal(data));
        makeWindow();
        // The spy listens before show(), so a reload set off by showing the window is counted even
        // if it comes at once.
        QSignalSpy reloaded(state.get(), &AppState::reloaded);
        window->show();
        ASSERT_TRUE(test::waitUntil([&] { return reloaded.count() > 0; }, 20000));
        settle();
    }

    // Painting can ask for thumbnails, so events run first, then the wait lasts until no thumbnail
    // is pending, and a last round lets the loaded pictures be drawn. The wait gives up after ten
    // seconds without failing the test.
    void settle()
    {
        QApplication::processEvents();
        test::waitUntil([&] { return state->processServices().thumbnails->pendingCount() == 0; }, 10000);
        QApplication::processEvents();
    }

    // The sidebar's rows: the label (with the count beside it) and the count alone.
    static void addSidebarRows(test::ContrastProbe& probe, Sidebar& sidebar, const std::string& scene)
    {
        for (SidebarRow* row : sidebar.rows()) {
            // Only visible top-level rows without a chevron are measured, so the fixed offsets
            // below need not allow for indentation or a chevron.
            if (!row->isVisible() || row->spec().depth > 0 || row->showsChevron())
                continue;
            const std::string name = scene + " sidebar row \"" + row->spec().label.toStdString() + "\"";
            // Past the symbol: 8 of padding, 18 of symbol, 8 of spacing.
            probe.addText(name, probe.areaOf(*row, row->rect().adjusted(34, 3, -8, -3)));
            // The count's area ends 8 short of the right edge, like the label's. In a row 240 wide
            // it covers x 200 to 231. A row without a count adds no second area.
            if (!row->countText().isEmpty())
                probe.addText(name + " count", probe.areaOf(*row, QRect(row->width() - 40, 3, 32, row->height() - 6)));
        }
    }

    // Each card in view: its text, the author's name in the footer and what sits at the footer's end.
    static void addCards(test::ContrastProbe& probe, GalleryView& gallery, const std::string& scene)
    {
        for (int row = 0; row < gallery.bookmarkModel()->rowCount(); ++row) {
            // The rectangle is in viewport coordinates, so the areas below are taken from the
            // viewport and not from the view. A card that is partly scrolled out is skipped, as
            // its footer might not be drawn.
            const QRect card = gallery.visualRect(gallery.bookmarkModel()->index(row, 0));
            if (!gallery.viewport()->rect().contains(card))
                continue;
            const Bookmark& post = gallery.bookmarkModel()->bookmark(row);
            const std::string name = scene + " card " + post.id.toStdString();
            // For a card at y 0 and 300 high, bottom() is 299, the footer starts at 267, and both
            // footer areas cover y 273 to 292.
            const int footerTop = card.bottom() - 32;
            probe.addText(name + " name",
                          probe.areaOf(*gallery.viewport(),
                                       QRect(card.left() + 40, footerTop + 6, int(card.width() * 0.4) - 40, 20)));
            // The two footer areas leave a gap and never share pixels. In a card 300 wide at x 0
            // the name covers 40 to 119 and the status 135 to 289. The name's area needs a card
            // wider than 100, or its width drops to zero or below.
            probe.addText(name + " status",
                          probe.areaOf(*gallery.viewport(),
                                       QRect(card.left() + int(card.width() * 0.45), footerTop + 6,
                                             int(card.width() * 0.55) - 10, 20)));
            // Only a post without media has its text measured. The area stops 40 above the card's
            // bottom edge and so stays clear of the footer.
            if (post.media.isEmpty() && !post.cleanText().isEmpty())
                probe.addText(name + " text", probe.areaOf(*gallery.viewport(), card.adjusted(14, 14, -14, -40)));
        }
    }

    // Each row of the list in view: its header line (name, handle, date) and its counts.
    static void addListRows(test::ContrastProbe& probe, BookmarkListView& list, const std::string& scene)
    {
        for (int row = 0; row < list.bookmarkModel()->rowCount(); ++row) {
            const QRect rect =
                list.visualRect(list.bookmarkModel()->index(row, 0)).intersected(list.viewport()->rect());
            // Unlike cards, rows cut off by the viewport still count while at least 60 by 300
            // remains. The header's area leaves 120 free at the right: in a row 600 wide it covers
            // 70 to 479.
            if (rect.height() < 60 || rect.width() < 300)
                continue;
            const std::string name = scene + " list row " + list.bookmarkModel()->bookmark(row).id.toStdString();
            // Past the avatar (inset, padding, 36 of avatar, 12 of gap), short of the thumbnail.
            probe.addText(
                name + " header",
                probe.areaOf(*list.viewport(), QRect(rect.left() + 70, rect.top() + 10, rect.width() - 190, 18)));
            probe.addText(name + " counts",
                          probe.areaOf(*list.viewport(), QRect(rect.left() + 70, rect.bottom() - 24, 90, 18)));
        }
    }

    // Holds the ids of the library written by the latest open(), so they are read only after that
    // call.
    screenshots::ScreenshotLibrary library;
};

TEST_F(ContrastTest, EveryTextAndControlEdgeOfTheMainWindowInBothAppearances)
{
    for (const bool dark : {false, true}) {
        const std::string look = dark ? "dark" : "light";
        SCOPED_TRACE(look);
        open(dark);
        // Without this check the test would go on with a window that never finished loading.
        if (HasFatalFailure())
            return;
        state->setShowInspector(true);
        state->setSelectedIds({library.manualPostId});
        settle();
        {
            // Every scene has its own block and its own probe, so no areas carry over from one
            // scene to the next. The lower bounds on check() keep a scene from passing when hardly
            // anything was there to measure.
            test::ContrastProbe probe(*window);
            probe.addWidgets(look + " window");
            addSidebarRows(probe, *window->sidebar(), look);
            addCards(probe, *window->galleryView(), look);
            EXPECT_GT(probe.check(), 40);
        }

        // Three posts selected: the bulk bar.
        state->setSelectedIds({library.postIds.at(0), library.postIds.at(1), library.postIds.at(2)});
        settle();
        {
            test::ContrastProbe probe(*window);
            probe.addWidgets(look + " with the bulk bar");
            EXPECT_GT(probe.check(), 10);
        }
        state->setSelectedIds({library.unfiledPostId});
        settle();
        {
            test::ContrastProbe probe(*window);
            probe.addWidgets(look + " unfiled post");
            probe.check();
        }

        state->setViewMode(ViewMode::list);
        settle();
        {
            test::ContrastProbe probe(*window);
            addListRows(probe, *window->listView(), look);
            EXPECT_GT(probe.check(), 4);
        }
        state->setViewMode(ViewMode::gallery);
        settle();

        // The viewer's panel and its category menu, dark in both appearances.
        const auto noted = std::find_if(state->bookmarks().begin(), state->bookmarks().end(),
                                        [&](const Bookmark& b) { return b.id == library.notedPostId; });
        // Stops here if the noted post is not loaded, because the iterator is dereferenced next.
        ASSERT_NE(noted, state->bookmarks().end());
        state->openViewer(*noted, 0);
        settle();
        ViewerDetailsPanel* panel = window->mediaViewer()->detailsPanel();
        ASSERT_NE(panel, nullptr);
        {
            test::ContrastProbe probe(*panel);
            probe.addWidgets(look + " viewer panel");
            EXPECT_GT(probe.check(), 8);
            // Good contrast alone would also pass for a light panel with dark text. The low
            // luminance of its most common colour shows that the panel itself stays dark.
            EXPECT_LT(test::ContrastProbe::luminance(probe.mostCommon(probe.picture().rect())), 0.1);
        }
        auto* menu = panel->findChild<QMenu*>(QStringLiteral("categoryMenu"));
        ASSERT_NE(menu, nullptr);
        // Emitting the signal by hand runs what is connected to it without opening a popup.
        emit menu->aboutToShow();
        test::ContrastProbe::checkMenu(*menu, look + " viewer category menu", true);
        // The viewer is closed before the sheets are opened, so they are measured without it.
        state->setViewer(std::nullopt);
        settle();

        // The sheets.
        state->setShowNewBoardSheet(true);
        settle();
        ASSERT_NE(window->newBoardSheet(), nullptr);
        {
            QDialog& sheet = *window->newBoardSheet();
            sheet.findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("Landing pages"));
            // A second settle lets the typed name be drawn before the probe is made.
            settle();
            test::ContrastProbe probe(sheet);
            probe.addWidgets(look + " new board sheet");
            for (const char* field : {"name", "prompt"}) {
                // The edge around a text field is looked for on the parent widget that holds the
                // input; the two menus below are measured on themselves.
                QWidget* panelOfField = sheet.findChild<QWidget*>(QString::fromLatin1(field))->parentWidget();
                probe.addEdge(look + " new board field " + field, probe.areaOf(*panelOfField));
            }
            for (const char* field : {"scope", "count"})
                probe.addEdge(look + " new board menu " + field,
                              probe.areaOf(*sheet.findChild<QWidget*>(QString::fromLatin1(field))));
            EXPECT_GT(probe.check(), 8);
        }
        // One sheet is closed and the other opened before a single settle, which covers both
        // changes.
        state->setShowNewBoardSheet(false);
        state->setShowCategoryManager(true);
        settle();
        ASSERT_NE(window->categoryManagerSheet(), nullptr);
        {
            test::ContrastProbe probe(*window->categoryManagerSheet());
            probe.addWidgets(look + " category manager");
            EXPECT_GT(probe.check(), 8);
        }
        state->setShowCategoryManager(false);
        settle();
    }
}

}   // namespace
}   // namespace tallowpin

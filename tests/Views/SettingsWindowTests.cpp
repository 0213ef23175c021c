/*
 * Drives a real settings window through its widgets and checks both what its panes show and what
 * reaches the application state, the store and the recorded platform calls. SetUp makes a state
 * with a store, a test then adds its data or swaps the state, and makeWindow builds the window on
 * whatever state exists at that moment. Tags and media sizes arrive some time after their tab is
 * shown, so those tests note a pane's counter, open the tab and wait for the counter to rise
 * before reading any text. Pane references belong to the window they came from and are fetched
 * again after another makeWindow.
 */
#include "Views/SettingsFixture.h"

#include "App/IngestSync.h"

#include "App/DateText.h"
#include "Views/Categories/CategoryManagerContent.h"
#include "Views/IconMap.h"
#include "Views/Settings/AboutSettingsPane.h"
#include "Views/Settings/DataSettingsPane.h"
#include "Views/Settings/GeneralSettingsPane.h"
#include "Views/Settings/SettingsForm.h"
#include "Views/Settings/SettingsText.h"
#include "Views/Settings/TagListModel.h"
#include "Views/Settings/TagsSettingsPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QToolButton>

namespace tallowpin {
namespace {

using namespace tallowpin::test;

// Starts each test with an operating state but no window, so that a test can fill the store or
// pass its own services first. Tests about a missing store replace the state with makeState.
class SettingsWindowTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        makeOperatingState();
    }

    // Posts carrying design five times and ui once.
    void tagLibrary()
    {
        // The five posts d0 to d4 all carry design and d0 alone adds ui, which gives the rows
        // #design/5 and #ui/1.
        QList<Bookmark> posts;
        for (int i = 0; i < 5; ++i) {
            Bookmark b = post(QStringLiteral("d%1").arg(i), i);
            b.tags = {QStringLiteral("design")};
            if (i == 0)
                b.tags.append(QStringLiteral("ui"));
            posts.append(b);
        }
        store(posts);
    }

    // Opens the Tags tab and returns once a read made after the call has finished. The pane must
    // not be showing already: the read comes from the tab being shown, so a caller that wants a
    // second read moves to another tab first.
    TagsSettingsPane& openTags()
    {
        TagsSettingsPane& pane = *window->tagsPane();
        // Taken before the tab opens, since a read that finished before the count was noted would
        // never be seen as new and the wait would run out.
        const int before = pane.loads();
        openTab(QStringLiteral("Tags"));
        EXPECT_TRUE(waitUntil([&] { return pane.loads() > before; }, 20000));
        return pane;
    }

    // Flattens the model into strings such as "#design/5", the display text and the count role
    // joined by a slash, so that one comparison covers names, counts and order. It reads the
    // model, so rows that the filter has removed are absent.
    QStringList shownTags(const TagsSettingsPane& pane) const
    {
        QStringList rows;
        for (int i = 0; i < pane.model()->rowCount(); ++i) {
            const QModelIndex index = pane.model()->index(i);
            rows.append(index.data().toString() + QLatin1Char('/') + index.data(TagListModel::countRole).toString());
        }
        return rows;
    }
};

// ---- the window ----

TEST_F(SettingsWindowTest, SixTabsInOrderAtAFixedSizeEachWithADrawnSymbol)
{
    makeWindow();
    EXPECT_EQ(window->size(), QSize(520, 600));
    // Equal minimum and maximum sizes are what keep the user from resizing the window; the size
    // check alone would pass for a resizable one.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    QStringList titles;
    for (int i = 0; i < window->tabs()->count(); ++i)
        titles.append(window->tabs()->tabText(i));
    EXPECT_EQ(titles, (QStringList{"General", "Categories", "Intelligence", "Tags", "Data", "About"}));
    for (const char* symbol : {"gearshape", "folder", "sparkles", "number", "externaldrive", "info.circle",
                               "play.circle", "magnifyingglass", "bookmark.fill"})
        EXPECT_TRUE(IconMap::isKnown(QString::fromLatin1(symbol))) << symbol;
    // The category editor's list has no height limit here.
    ASSERT_TRUE(window->categories());
    // Qt's default maximum height is 16777215, so any limit set on the list for use elsewhere
    // would fall far below this bound.
    EXPECT_GE(window->categories()->list()->maximumHeight(), 100000);
}

// ---- General ----

TEST_F(SettingsWindowTest, TheSyncRowsFollowTheEndpointLiveWithTheListeningPort)
{
    // The endpoint asks for a port another program holds.
    QTcpServer squatter;
    // Port 0 lets the system choose a free port, which this socket then holds. The endpoint is
    // given the same number, so its first start is bound to fail without relying on a fixed port
    // being taken.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    AppState::Services services;
    services.port = squatter.serverPort();
    makeOperatingState(std::move(services));
    makeWindow();
    GeneralSettingsPane& pane = *window->general();
    EXPECT_EQ(pane.serverLine()->text(), QStringLiteral("Offline"));
    EXPECT_EQ(pane.serverDot()->color(), QColor(0xEF4444));
    // isVisibleTo asks whether the line would show if the pane did, so the answer doesn't depend
    // on which tab is in front.
    EXPECT_FALSE(pane.serverErrorLine()->isVisibleTo(&pane));
    EXPECT_EQ(pane.lastSyncLine()->text(), QStringLiteral("Never"));

    // A port clash: offline with the endpoint's reason below, in red.
    state->ingest().startServer();
    // The failed start is reported by the time startServer returns, so no wait is needed here,
    // unlike the successful start below.
    ASSERT_TRUE(state->serverError());
    EXPECT_EQ(pane.serverLine()->text(), QStringLiteral("Offline"));
    EXPECT_EQ(pane.serverErrorLine()->text(), *state->serverError());
    EXPECT_TRUE(pane.serverErrorLine()->isVisibleTo(&pane));
    EXPECT_EQ(pane.serverErrorLine()->palette().color(QPalette::WindowText), QColor(0xEF4444));

    // Listening on the port it was given once the other program lets it go: green, the port that is
    // listened on, no error.
    squatter.close();
    state->ingest().startServer();
    ASSERT_TRUE(waitUntil([&] { return state->serverRunning(); }, 20000));
    EXPECT_EQ(pane.serverLine()->text(),
              QStringLiteral("Running on 127.0.0.1:") + QString::number(state->ingest().endpointPort()));
    // The text above is built from the same port value, so it would also match if both said 0;
    // this rules that out.
    EXPECT_NE(state->ingest().endpointPort(), 0);
    EXPECT_EQ(pane.serverDot()->color(), QColor(0x10B981));
    EXPECT_FALSE(pane.serverErrorLine()->isVisibleTo(&pane));

    const QDateTime at(QDate(2024, 6, 1), QTime(14, 5));
    state->setLastSyncAt(at);
    EXPECT_EQ(pane.lastSyncLine()->text(), DateText::abbreviatedDateTime(at));
    // Changes the state directly, without stopping the endpoint: the row follows the state's flag.
    state->setServerRunning(false);
    EXPECT_EQ(pane.serverLine()->text(), QStringLiteral("Offline"));
}

// Covers the target language in three situations: hidden by the switch, chosen from the list, and
// set to a code the list doesn't hold. The stored code must survive the first and the last,
// because hiding a row or failing to find a match is not a choice by the user.
TEST_F(SettingsWindowTest, TranslationOffHidesTheTargetAndKeepsItAndATargetOutsideTheListSelectsNothing)
{
    state->setTranslateEnabled(true);
    state->setTranslateTarget(QStringLiteral("de"));
    makeWindow();
    GeneralSettingsPane& pane = *window->general();
    EXPECT_TRUE(pane.targetRowShown());
    EXPECT_EQ(pane.targetPicker()->currentData().toString(), QStringLiteral("de"));
    EXPECT_EQ(pane.targetPicker()->count(), AppState::translationLanguages().size());

    pane.translateSwitch()->click();
    EXPECT_FALSE(state->translateEnabled());
    EXPECT_FALSE(pane.targetRowShown());
    EXPECT_EQ(state->translateTarget(), QStringLiteral("de"));
    pane.translateSwitch()->click();
    EXPECT_TRUE(pane.targetRowShown());
    EXPECT_EQ(pane.targetPicker()->currentData().toString(), QStringLiteral("de"));

    // Choosing a row stores its code.
    const int french = pane.targetPicker()->findData(QStringLiteral("fr"));
    ASSERT_GE(french, 0);
    pane.targetPicker()->setCurrentIndex(french);
    // setCurrentIndex alone doesn't emit activated, which Qt keeps for a choice made by the user,
    // so the test sends the signal itself. The sound picker below needs the same.
    emit pane.targetPicker()->activated(french);
    EXPECT_EQ(state->translateTarget(), QStringLiteral("fr"));

    // A code stored from outside: no row marked, the code stays in use.
    state->setTranslateTarget(QStringLiteral("xx"));
    makeWindow();
    // An index of -1 is a combo box with no current row. Falling back to row 0 would show a
    // language that isn't the one in use.
    EXPECT_EQ(window->general()->targetPicker()->currentIndex(), -1);
    EXPECT_EQ(state->translateTarget(), QStringLiteral("xx"));
}

TEST_F(SettingsWindowTest, ThePreviewPlaysTheStoredSoundAndThemeSegmentsApplyAtOnce)
{
    makeWindow();
    GeneralSettingsPane& pane = *window->general();
    EXPECT_TRUE(pane.soundRowShown());
    EXPECT_EQ(pane.soundPicker()->currentText(), QStringLiteral("Pop"));
    pane.previewButton()->click();
    // Comparing the whole list also proves that one click plays one sound and that building the
    // window played none.
    EXPECT_EQ(platform.soundsPlayed, QStringList{QStringLiteral("Pop")});
    EXPECT_EQ(pane.previewButton()->toolTip(), QStringLiteral("Preview"));

    const int glass = pane.soundPicker()->findText(QStringLiteral("Glass"));
    ASSERT_GE(glass, 0);
    pane.soundPicker()->setCurrentIndex(glass);
    emit pane.soundPicker()->activated(glass);
    pane.previewButton()->click();
    EXPECT_EQ(platform.soundsPlayed.last(), QStringLiteral("Glass"));
    pane.soundSwitch()->click();
    EXPECT_FALSE(state->soundEnabled());
    EXPECT_FALSE(pane.soundRowShown());

    EXPECT_TRUE(pane.themeSegment(0)->isChecked());
    pane.themeSegment(2)->click();
    // The state, the platform call and the checked segment are tested separately, since any one of
    // them could change without the others. Segment 0 must also let go, as the segments exclude
    // one another.
    EXPECT_EQ(state->appearance(), AppearanceSetting::dark);
    EXPECT_EQ(platform.appliedAppearances.last(), AppearanceSetting::dark);
    EXPECT_TRUE(pane.themeSegment(2)->isChecked());
    EXPECT_FALSE(pane.themeSegment(0)->isChecked());
}

// ---- Tags ----

TEST_F(SettingsWindowTest, TagsAreCountedMostFrequentFirstAndFilteredWithoutTrimming)
{
    tagLibrary();
    makeWindow();
    TagsSettingsPane& pane = openTags();
    EXPECT_EQ(pane.countLine()->text(), QStringLiteral("2 tags"));
    EXPECT_EQ(shownTags(pane), (QStringList{"#design/5", "#ui/1"}));
    EXPECT_TRUE(pane.listShown());
    EXPECT_EQ(pane.filterField()->placeholderText(), QStringLiteral("Search tags\u2026"));

    struct Case {
        const char* filter;
        QStringList rows;
    };
    // Matching ignores case and looks anywhere in the name: "DES" finds design, and "i" finds both
    // design and ui. The last case clears the filter after two that match nothing, so it also
    // shows that the list comes back in place of the notice.
    const Case cases[] = {
        {"DES", {"#design/5"}},
        {"i", {"#design/5", "#ui/1"}},
        {" design", {}},   // spaces count
        {"zzz", {}},
        {"", {"#design/5", "#ui/1"}},
    };
    for (const Case& c : cases) {
        pane.filterField()->setText(QString::fromUtf8(c.filter));
        EXPECT_EQ(shownTags(pane), c.rows) << c.filter;
        EXPECT_EQ(pane.listShown(), !c.rows.isEmpty()) << c.filter;
        if (c.rows.isEmpty()) {
            EXPECT_EQ(pane.emptyNotice()->text(), QStringLiteral("No tags match.")) << c.filter;
        }
        // The count line stays at the number of tags in the library: "DES" leaves one row and the
        // line still says 2.
        EXPECT_EQ(pane.countLine()->text(), QStringLiteral("2 tags")) << c.filter;
    }
}

// A list longer than the pane scrolls up and down only: its rows are as wide as the view, so no
// horizontal bar shows, and each row is drawn across the whole width.
TEST_F(SettingsWindowTest, ALongTagListHasNoHorizontalScrollBar)
{
    QList<Bookmark> posts;
    for (int i = 0; i < 40; ++i) {
        Bookmark b = post(QStringLiteral("t%1").arg(i), i);
        b.tags = {QStringLiteral("tag%1").arg(i)};
        posts.append(b);
    }
    store(posts);
    makeWindow();
    TagsSettingsPane& pane = openTags();
    settle(120);
    QListView& list = *pane.list();
    EXPECT_TRUE(list.verticalScrollBar()->isVisible());
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
    // A hidden bar could still have a range to scroll through; a maximum of 0 means the content is
    // no wider than the view.
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(list.visualRect(pane.model()->index(0)).width(), list.viewport()->width());
}

TEST_F(SettingsWindowTest, TagsAreReadAgainAtEveryShowAndNoStoreShowsTheEmptyText)
{
    tagLibrary();
    makeWindow();
    TagsSettingsPane& pane = openTags();
    EXPECT_EQ(pane.countLine()->text(), QStringLiteral("2 tags"));
    Bookmark more = post(QStringLiteral("m"), 9);
    more.tags = {QStringLiteral("motion")};
    store({more});
    EXPECT_EQ(pane.countLine()->text(), QStringLiteral("2 tags"));   // not while it stays on screen
    openTab(QStringLiteral("General"));
    // The same pane is shown again, so the reference taken earlier is still good and the result
    // isn't needed.
    openTags();
    EXPECT_EQ(pane.countLine()->text(), QStringLiteral("3 tags"));
    EXPECT_EQ(shownTags(pane), (QStringList{"#design/5", "#motion/1", "#ui/1"}));   // ties by name

    makeState();   // no store
    makeWindow();
    TagsSettingsPane& empty = openTags();
    EXPECT_EQ(empty.countLine()->text(), QStringLiteral("0 tags"));
    EXPECT_FALSE(empty.listShown());
    EXPECT_EQ(empty.emptyNotice()->text(),
              QStringLiteral("Tags appear here once the AI has processed your bookmarks."));
}

// The window closed must be the one holding the pane, whichever window is active. A second window
// is activated first, so code that closed the active window would hide the wrong one and fail.
TEST_F(SettingsWindowTest, TheMagnifierSearchesForTheTagAndClosesThisWindowWhileAnotherIsActive)
{
    tagLibrary();
    makeWindow();
    TagsSettingsPane& pane = openTags();
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    settle();

    QListView* list = pane.list();
    const QRect row = list->visualRect(pane.model()->index(0));
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
    // list. Row 0 is design, the most frequent tag, and the search gets its name without the
    // leading #.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, TagsSettingsPane::magnifierRect(row).center());
    EXPECT_EQ(state->searchText(), QStringLiteral("design"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(other.isVisible());

    // A click beside the magnifier does nothing.
    const int loads = pane.loads();
    window->show();   // on the Tags tab still: read again
    ASSERT_TRUE(waitUntil([&] { return pane.loads() > loads; }, 20000));
    state->setSearchText(QString());
    // A third of the width left of the centre is a sixth of the way in: in a row 480 wide, 240 -
    // 160 = 80. The search was emptied just before, so a stray search would show.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center() - QPoint(row.width() / 3, 0));
    EXPECT_EQ(state->searchText(), QString());
    EXPECT_TRUE(window->isVisible());
}

// ---- Data ----

TEST_F(SettingsWindowTest, TheEraseMessageCountsTheWholeLibraryAndEraseEverythingErases)
{
    store({post(QStringLiteral("a"), 1, QStringLiteral("chairs")),
           post(QStringLiteral("b"), 2, QStringLiteral("tables")),
           post(QStringLiteral("c"), 3, QStringLiteral("lamps"))});
    // The search leaves one of three posts loaded, so a message built from the loaded list would
    // say 1 where the library holds 3.
    state->setSearchText(QStringLiteral("chairs"));
    await(state->reload());
    ASSERT_EQ(state->bookmarks().size(), 1);
    makeWindow();
    openTab(QStringLiteral("Data"));
    DataSettingsPane& pane = *window->data();

    pane.eraseButton()->click();
    // The click returns while the question is still open, which lets the test reach the box and
    // press its buttons.
    QMessageBox* box = pane.eraseConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Erase the entire library?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("3 bookmarks and all downloaded media will be deleted from this computer."));
    QPushButton* erase = box->findChild<QPushButton*>(QStringLiteral("settings.eraseEverything"));
    ASSERT_TRUE(erase);
    EXPECT_EQ(box->buttonRole(erase), QMessageBox::DestructiveRole);

    // Cancel erases nothing.
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::RejectRole)
            button->click();
    }
    settle();
    EXPECT_FALSE(pane.eraseConfirmation());
    EXPECT_EQ(onStore([](Database& db) { return db.sidebarCounts().total; }), 3);

    pane.eraseButton()->click();
    ASSERT_TRUE(pane.eraseConfirmation());
    pane.eraseConfirmation()->findChild<QPushButton*>(QStringLiteral("settings.eraseEverything"))->click();
    // Erasing goes on after the click returns, so the store is asked repeatedly until its total is
    // 0.
    ASSERT_TRUE(waitUntil([&] { return onStore([](Database& db) { return db.sidebarCounts().total; }) == 0; }, 20000));

    EXPECT_EQ(DataSettingsPane::eraseMessage(0),
              QStringLiteral("0 bookmarks and all downloaded media will be deleted from this computer."));
}

// The question still appears and counts 0. Confirming it must close the box and leave no toast,
// neither a success nor an error.
TEST_F(SettingsWindowTest, WithoutAStoreEraseEverythingDoesNothing)
{
    makeState();
    makeWindow();
    openTab(QStringLiteral("Data"));
    DataSettingsPane& pane = *window->data();
    pane.eraseButton()->click();
    ASSERT_TRUE(pane.eraseConfirmation());
    EXPECT_EQ(pane.eraseConfirmation()->informativeText(),
              QStringLiteral("0 bookmarks and all downloaded media will be deleted from this computer."));
    pane.eraseConfirmation()->findChild<QPushButton*>(QStringLiteral("settings.eraseEverything"))->click();
    settle();
    EXPECT_FALSE(pane.eraseConfirmation());
    EXPECT_TRUE(state->toasts().isEmpty());
}

TEST_F(SettingsWindowTest, TheMediaCacheIsMeasuredAtEveryShowAndTheFolderIsRevealed)
{
    makeWindow();
    DataSettingsPane& pane = *window->data();
    openTab(QStringLiteral("Data"));
    ASSERT_TRUE(waitUntil([&] { return pane.measurements() >= 1; }, 20000));
    EXPECT_EQ(pane.mediaCacheLine()->text(), SettingsText::dataSize(0));

    QDir().mkpath(media->basePath() + QStringLiteral("/p1"));
    QFile file(media->basePath() + QStringLiteral("/p1/a.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1500, 'x'));
    // Closing writes out what QFile still buffers; measured earlier, the file could count as
    // smaller than 1500 bytes.
    file.close();
    const int before = pane.measurements();
    openTab(QStringLiteral("About"));
    openTab(QStringLiteral("Data"));
    ASSERT_TRUE(waitUntil([&] { return pane.measurements() > before; }, 20000));
    // The pane follows the user's locale, so the expected text is built with the default one. The
    // English check below pins the form: SI units divide by 1000, so 1500 bytes with one decimal
    // is 1.5 kB.
    EXPECT_EQ(pane.mediaCacheLine()->text(), QLocale().formattedDataSize(1500, 1, QLocale::DataSizeSIFormat));
    EXPECT_EQ(QLocale(QLocale::English).formattedDataSize(1500, 1, QLocale::DataSizeSIFormat),
              QStringLiteral("1.5 kB"));

    pane.revealButton()->click();
    EXPECT_EQ(platform.revealedPaths, QStringList{media->basePath()});
    pane.importButton()->click();   // a cancelled panel
    EXPECT_EQ(platform.openFileRequests.size(), 1);
}

// ---- About ----

TEST_F(SettingsWindowTest, TheVersionLineStandsInForMissingEntries)
{
    makeWindow();
    // No version or build was set for this window, so 1.0 and 1 stand in. Each part falls back
    // alone: 2.3 with an empty build keeps 2.3 and gets (1).
    EXPECT_EQ(window->about()->versionLine()->text(), QStringLiteral("v1.0 (1)"));
    EXPECT_EQ(SettingsText::versionLine(QStringLiteral("0.1.0"), QStringLiteral("42")), QStringLiteral("v0.1.0 (42)"));
    EXPECT_EQ(SettingsText::versionLine(QStringLiteral("2.3"), QString()), QStringLiteral("v2.3 (1)"));
    EXPECT_FALSE(SettingsServices::builtVersion().isEmpty());
}

// The sync line names the port the endpoint uses, not a fixed one.
TEST_F(SettingsWindowTest, TheSyncLineNamesTheEndpointsPort)
{
    AppState::Services moved;
    moved.port = 23917;
    // The endpoint isn't started in this test, so the line has to take the port from the services
    // and not from a listening socket.
    makeOperatingState(std::move(moved));
    makeWindow();
    EXPECT_EQ(window->about()->syncLine()->text(), QStringLiteral("Chrome extension \u2192 127.0.0.1:23917"));
}

}   // namespace
}   // namespace tallowpin
